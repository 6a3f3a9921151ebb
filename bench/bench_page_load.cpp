// How long the browser box holds up the GUI thread while it loads a page:
// a quote page at the default page cap, one just small enough to be shown in
// the box, and pages that nest far deeper than any real one.
//
// A 1 ms timer runs on the GUI thread during each load; the longest gap
// between two of its ticks, less the 1 ms, is how long the thread was
// blocked. "parse here" is what the same parse takes when called directly,
// which is how long the window froze when the parse ran on the GUI thread.
//
// Pages come from an in-process server on 127.0.0.1; each is loaded three
// times and the worst run is shown.
#include "page/browser.h"
#include "page/htmldoc.h"

#include "bench/timergap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string quotePage(std::size_t bytes) {
    std::string page =
        "<html><head><meta charset=utf-8><title>q</title></head><body><table border=1>"
        "<tr><th>交易</th><th>名稱</th><th>代號</th><th>成交</th><th>漲跌</th></tr>";
    const std::string tail = "</table></body></html>";
    for (int i = 0; page.size() + tail.size() + 200 < bytes; ++i) {
        page += "<tr><td><a href=\"/q?c=" + std::to_string(2330 + i % 500) +
                "\">台積電</a></td><td>2330</td><td><font color=red>▲</font>" +
                std::to_string(500 + i % 97) + ".00</td><td>1.50</td><td>12,345</td></tr>\n";
    }
    page += tail;
    page.append(bytes - std::min(bytes, page.size()), ' ');
    return page;
}

std::string nested(const std::string& piece, int levels) {
    std::string page = "<html><body>";
    for (int i = 0; i < levels; ++i) page += piece;
    return page;
}

struct Result {
    double blockedMs = 0;
    double loadMs = 0;
};

Result loadOnce(WebBrowser& browser, const QString& url) {
    QSignalSpy spy(&browser, &WebBrowser::DocumentComplete);
    TimerGap gap;
    browser.Navigate(url);
    spy.wait(30000);
    const double loadMs = gap.elapsedMs();
    // A few more turns of the loop: what the completion does runs there.
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    gap.stop();
    return {gap.blockedMs(), loadMs};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    struct Page {
        const char* name;
        std::string bytes;
    };
    const BrowserSettings defaults;
    std::vector<Page> pages = {
        {"quote page at the cap (2 MiB)", quotePage(std::size_t(defaults.maxPageBytes))},
        {"quote page of 480 KB", quotePage(480 * 1000)},
        {"quote page of 16 KB (shown in the box)", quotePage(16 * 1000)},
        {"30 nested tables (0.5 KB)", nested("<table><tr><td>x", 30)},
        {"6 nested tables (shown in the box)", nested("<table><tr><td>x", 6)},
        {"100,000 nested tables (1.6 MB)", nested("<table><tr><td>x", 100000)},
        {"100,000 nested divs (0.5 MB)", nested("<div>", 100000)},
        {"40,000 nested divs", nested("<div>", 40000)},
        {"4,000 nested divs (under the bound)", nested("<div>", 4000)},
        {"1,400 nested divs (shown in the box)", nested("<div>", 1400)},
    };

    httplib::Server server;
    server.Get(R"(/(\d+))", [&pages](const httplib::Request& req, httplib::Response& res) {
        res.set_content(pages.at(std::stoul(req.matches[1])).bytes, "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });

    WebBrowser browser(nullptr, defaults);
    browser.resize(200, 100);
    browser.show();
    std::printf("%-42s %12s %12s %12s\n", "page", "blocked ms", "load ms", "parse here");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QString url = QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(i);
        Result worst;
        for (int run = 0; run < 3; ++run) {
            const Result r = loadOnce(browser, url);
            worst.blockedMs = std::max(worst.blockedMs, r.blockedMs);
            worst.loadMs = std::max(worst.loadMs, r.loadMs);
        }
        QElapsedTimer parse;
        parse.start();
        const HtmlDocument doc = parseHtmlDocument(pages[i].bytes, "text/html");
        const double parseMs = parse.nsecsElapsed() / 1e6;
        std::printf("%-42s %12.1f %12.1f %12.1f%s\n", pages[i].name, worst.blockedMs, worst.loadMs,
                    parseMs, doc.error.empty() ? "" : "  (error document)");
    }
    server.stop();
    serving.join();
    return 0;
}
