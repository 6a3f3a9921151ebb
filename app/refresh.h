#pragma once
// The ticker's refresh, the one way a page reaches the ticker: the main
// window runs it for every completed page and quoteprobe for every file.
// The page's body markup goes through the splitter, the table keyed by the
// key into the quote grid, the ticker is blanked and redrawn from the grid,
// and the last lower text is appended to the quote log.
//
// Contract:
// - markup is in the ANSI code page and is the one item of the splitter's
//   source list, line breaks and all.
// - The grid, the ticker and lastquote are the caller's and live on from
//   page to page: texts an earlier page stored and a later one did not blank
//   show through, and lastquote keeps its value while no row is shown.
// - shown, when set, runs once the ticker holds its new texts and before the
//   line is appended, so a line that cannot be written (QuoteLog throws
//   FileError) still leaves the new texts on the screen. Without a quote log
//   no line is written.
// - No Qt.

#include "app/quotelog.h"
#include "app/ticker.h"
#include "platform/codepage.h"
#include "platform/stringgrid.h"

#include <cstddef>
#include <functional>
#include <string>

// What a refresh works on, kept by its caller across refreshes.
struct TickerTarget {
    StringGrid& grid;
    Ticker& ticker;
    std::string& lastquote;
    QuoteLog* log = nullptr;
    std::function<void()> shown;
};

// A completed page, for a watchlist of entries entries.
void refreshTicker(std::string markup, const std::string& key, std::size_t entries,
                   const TickerTarget& target, const CodePage& codePage);

// The redraw and its line alone, from the grid as the last page left it: what
// the refresh timer does before its page has come.
void redrawTicker(std::size_t entries, const TickerTarget& target, const CodePage& codePage);
