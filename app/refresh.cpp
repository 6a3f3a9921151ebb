#include "app/refresh.h"

#include "quotes/splittags.h"
#include "quotes/tabletogrid.h"

#include <utility>
#include <vector>

void refreshTicker(std::string markup, const std::string& key, std::size_t entries,
                   const TickerTarget& target, const CodePage& codePage) {
    {
        // Both lists go before the redraw: the tokens of a quote page take
        // two to four times its size.
        std::vector<std::string> source(1);
        source[0] = std::move(markup);
        TokenList tokens;
        SplitTags(source, tokens, codePage);
        TableToGrid(tokens, key, target.grid);
    }
    target.ticker.clear();
    redrawTicker(entries, target, codePage);
}

void redrawTicker(std::size_t entries, const TickerTarget& target, const CodePage& codePage) {
    target.ticker.show(target.grid, entries, target.lastquote, codePage);
    if (target.shown) target.shown();
    if (target.log) target.log->append(target.lastquote);
}
