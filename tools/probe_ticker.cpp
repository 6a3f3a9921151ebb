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
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

int probeTicker(std::size_t entries, const std::vector<std::string>& files, bool raw,
                const std::string& logPath) {
    std::string out;
    bool logFailed = false;
    try {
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
        for (int i = 0; i < Ticker::kPairs; ++i)
            out += "p" + std::to_string(i) + "\t" + text(ticker.upper[std::size_t(i)]) + "\n";
        for (int i = 0; i < Ticker::kPairs; ++i)
            out += "l" + std::to_string(i) + "\t" + text(ticker.lower[std::size_t(i)]) + "\t" +
                   tickerColourName(ticker.colour[std::size_t(i)]) + "\n";
        out += "lastquote\t" + text(lastquote) + "\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quoteprobe: %s\n", e.what());
        return 1;
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::perror("quoteprobe: cannot write the ticker");
        return 1;
    }
    return logFailed ? 1 : 0;
}
