// quoteprobe ticker: what the ticker panel shows after a run of completed
// pages, each through the main window's refresh (app/refresh.h) with one grid
// that persists across the pages, for a watchlist of a given length, and,
// with a quote log, one line appended per page.
#include "tools/probe.h"

#include "app/quotelog.h"
#include "app/refresh.h"
#include "app/ticker.h"
#include "platform/codepage.h"
#include "platform/stringgrid.h"
#include "platform/textfile.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

int probeTicker(std::size_t entries, const std::vector<std::string>& files, bool raw,
                const std::string& logPath) {
    bool logFailed = false;
    const int rc = printWork("ticker", [&] {
        const CodePage& codePage = ansiCodePage();
        std::vector<std::string> pages = readFiles(files);

        const std::string key = codePage.fromUtf16(u"交易");
        std::unique_ptr<QuoteLog> log;
        if (!logPath.empty()) log = std::make_unique<QuoteLog>(logPath);
        StringGrid grid;
        Ticker ticker;
        std::string lastquote;
        const TickerTarget target{grid, ticker, lastquote, log.get(), {}};
        for (std::string& page : pages) {
            try {
                refreshTicker(std::move(page), key, entries, target, codePage);
            } catch (const FileError& e) {
                // As in the program: reported, and the next page goes on.
                std::fprintf(stderr, "quoteprobe: %s\n", e.what());
                logFailed = true;
            }
        }

        const auto text = [&](const std::string& bytes) {
            return raw ? bytes : utf16ToUtf8(codePage.toUtf16(bytes));
        };
        std::string out;
        for (int i = 0; i < Ticker::kPairs; ++i)
            out += "p" + std::to_string(i) + "\t" + text(ticker.upper[std::size_t(i)]) + "\n";
        for (int i = 0; i < Ticker::kPairs; ++i)
            out += "l" + std::to_string(i) + "\t" + text(ticker.lower[std::size_t(i)]) + "\t" +
                   tickerColourName(ticker.colour[std::size_t(i)]) + "\n";
        return out + "lastquote\t" + text(lastquote) + "\n";
    });
    return rc != 0 || logFailed ? 1 : 0;
}
