#pragma once
// The ticker's refresh, the one way a page reaches the ticker, run by the
// main window for every completed page and by quoteprobe for every file:
// the markup through the splitter, the table keyed by key into the quote
// grid, the ticker blanked and redrawn, the last lower text to the quote log.
//
// Contract:
// - markup is in the ANSI code page, the one item of the splitter's source.
// - The grid, the ticker and lastquote are the caller's and live on from
//   page to page (texts a later page did not blank show through; lastquote
//   keeps its value while no row is shown).
// - shown, when set, runs once the ticker holds its new texts and before the
//   line is appended, so a line that cannot be written (QuoteLog throws
//   FileError) leaves the new texts on the screen. No log, no line.

#include "app/quotelog.h"
#include "app/ticker.h"

#include <cstddef>
#include <functional>
#include <string>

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

// The redraw and its line alone, from the grid as the last page left it, as
// the refresh timer does before its page has come.
void redrawTicker(std::size_t entries, const TickerTarget& target, const CodePage& codePage);
