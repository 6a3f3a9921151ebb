#pragma once
// What the ticker panel shows, worked out from the quote grid without any
// widget: the five upper captions (a stock's name), the five lower captions
// (its price and change run together), the lower line's colours by the
// direction arrow the change starts with, and the last lower text, which is
// what goes into the quote log. The main window applies it to its labels.

#include "platform/codepage.h"
#include "platform/stringgrid.h"

#include <array>
#include <cstddef>
#include <string>

enum class TickerColour { Aqua, Lime, Red, White };

// "aqua", "lime", "red" or "white".
const char* tickerColourName(TickerColour colour);

// The colour of a lower line whose change text is change: green for a fall
// ("▼" first), red for a rise ("▲" first), white for anything else. Only the
// first character is looked at, a double-byte one counted as one.
TickerColour arrowColour(const std::string& change, const CodePage& codePage);

struct Ticker {
    static constexpr int kPairs = 5;
    // Grid columns read for each watched stock's row.
    static constexpr int kNameColumn = 1;
    static constexpr int kPriceColumn = 5;
    static constexpr int kChangeColumn = 7;

    std::array<std::string, kPairs> upper;  // p0 ... p4
    std::array<std::string, kPairs> lower;  // l0 ... l4
    // The lower labels start in aqua; only a shown row changes its colour.
    std::array<TickerColour, kPairs> colour{TickerColour::Aqua, TickerColour::Aqua,
                                            TickerColour::Aqua, TickerColour::Aqua,
                                            TickerColour::Aqua};

    // Blanks all ten captions; the colours stay.
    void clear();

    // Shows grid rows 1 ... min(entries, 5) in pairs 0 ... and sets lastquote
    // to the last lower caption written. Pairs beyond keep what they show,
    // and with no entries nothing changes, lastquote included.
    void show(const StringGrid& grid, std::size_t entries, std::string& lastquote,
              const CodePage& codePage);
};
