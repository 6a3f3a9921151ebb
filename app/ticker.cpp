/*
 * Maps grid rows to caption pairs and picks each lower line's colour from the change cell's first
 * character. Clearing and showing are separate steps: show() writes only the rows it is given, so
 * a caller that wants the others blank calls clear() first.
 */
#include "app/ticker.h"

#include <algorithm>

const char* tickerColourName(TickerColour colour) {
    switch (colour) {
        case TickerColour::Aqua:
            return "aqua";
        case TickerColour::Lime:
            return "lime";
        case TickerColour::Red:
            return "red";
        case TickerColour::White:
            return "white";
    }
    // Reached only by a value outside the enumerators, which a cast could produce.
    return "white";
}

TickerColour arrowColour(const std::string& change, const CodePage& codePage) {
    if (change.empty()) return TickerColour::White;
    // Only the first character is decoded: a cell's text comes from the page
    // and may be long.
    std::u16string first;
    codePage.decodeNext(change, 0, first);
    // Both sides of the comparisons are bytes of the same code page, so the arrows match whatever
    // bytes that page gives them.
    const std::string arrow = codePage.fromUtf16(std::u16string_view(first).substr(0, 1));
    if (arrow == codePage.fromUtf16(u"▼")) return TickerColour::Lime;
    if (arrow == codePage.fromUtf16(u"▲")) return TickerColour::Red;
    return TickerColour::White;
}

void Ticker::clear() {
    for (std::string& s : upper) s.clear();
    for (std::string& s : lower) s.clear();
}

void Ticker::show(const StringGrid& grid, std::size_t entries, std::string& lastquote,
                  const CodePage& codePage) {
    // Seven entries give 5 rows, three give 3.
    const int rows = static_cast<int>(std::min<std::size_t>(entries, kPairs));
    for (int i = 0; i < rows; ++i) {
        // Grid row 0 is never read; row 1 fills pair 0.
        const int r = i + 1;
        const auto at = static_cast<std::size_t>(i);
        upper[at] = grid.cell(kNameColumn, r);
        const std::string& change = grid.cell(kChangeColumn, r);
        lower[at] = grid.cell(kPriceColumn, r) + change;
        colour[at] = arrowColour(change, codePage);
        // Overwritten on each pass, so the last row shown wins.
        lastquote = lower[at];
    }
}
