// quoteprobe grid: the quote grid that a run of completed pages leaves behind,
// each through the main window's refresh (app/refresh.h). Every file is read
// before the first page, so a missing file prints nothing but its error. The
// grid is one grid for all pages, as the main window keeps it, so texts that
// an earlier page stored and a later one did not blank show through exactly
// as they would in the program.
#include "tools/probe.h"

#include "app/refresh.h"
#include "platform/codepage.h"
#include "platform/stringgrid.h"

#include <string>
#include <utility>
#include <vector>

int probeGrid(const std::vector<std::string>& files, bool raw) {
    return printWork("grid", [&] {
        const CodePage& codePage = ansiCodePage();
        std::vector<std::string> pages = readFiles(files);

        const std::string key = codePage.fromUtf16(u"交易");
        StringGrid grid;
        // The grid does not depend on the watchlist; with none, the ticker
        // shows nothing and no line is written.
        Ticker ticker;
        std::string lastquote;
        const TickerTarget target{grid, ticker, lastquote, nullptr, {}};
        for (std::string& page : pages) refreshTicker(std::move(page), key, 0, target, codePage);

        std::string out =
            std::to_string(grid.ColCount()) + " " + std::to_string(grid.RowCount()) + "\n";
        for (int r = 0; r < grid.RowCount(); ++r) {
            for (int c = 0; c < grid.ColCount(); ++c) {
                if (c > 0) out += '\t';
                const std::string& text = grid.cell(c, r);
                out += raw ? text : utf16ToUtf8(codePage.toUtf16(text));
            }
            out += '\n';
        }
        return out;
    });
}
