// The page loader's hand-off of a page to a pool thread and back, two ways:
// QtConcurrent::run, which the loader uses, and the QPromise it replaced
// (a promise shared with a lambda given to the global pool). Each round
// trip starts from the GUI thread's event loop, parses a small quote page
// on the pool and delivers the document through a QFutureWatcher, as the
// loader does; the next starts once the last has come back. Also a burst:
// many hand-offs started at once.
//
// Rounds alternate between the two ways; the median round is shown.
#include "page/htmldoc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QByteArray kPage =
    "<html><head><meta charset=utf-8></head><body><table><tr><td>\xE4\xBA\xA4\xE6\x98\x93</td>"
    "<td>2330</td><td>611.50</td></tr></table></body></html>";

HtmlDocument parse(const QByteArray& bytes) {
    return parseHtmlDocument(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                             "text/html");
}

using Start = std::function<void(QFutureWatcher<HtmlDocument>*, QByteArray)>;

void byConcurrent(QFutureWatcher<HtmlDocument>* watcher, QByteArray bytes) {
    watcher->setFuture(QtConcurrent::run(parse, std::move(bytes)));
}

void byPromise(QFutureWatcher<HtmlDocument>* watcher, QByteArray bytes) {
    auto result = std::make_shared<QPromise<HtmlDocument>>();
    watcher->setFuture(result->future());
    QThreadPool::globalInstance()->start([result, bytes = std::move(bytes)]() mutable {
        result->start();
        HtmlDocument doc = parse(bytes);
        bytes = QByteArray();
        result->addResult(std::move(doc));
        result->finish();
    });
}

// count hand-offs, `inFlight` at a time; microseconds per hand-off.
double run(const Start& start, int count, int inFlight) {
    QEventLoop loop;
    int started = 0, finished = 0;
    std::size_t bodyUnits = 0;
    std::function<void()> next = [&] {
        auto* watcher = new QFutureWatcher<HtmlDocument>;
        QObject::connect(watcher, &QFutureWatcher<HtmlDocument>::finished, [&, watcher] {
            watcher->deleteLater();
            bodyUnits += watcher->future().takeResult().bodyInnerHtml.size();
            if (++finished == count) loop.quit();
            if (started < count) next();
        });
        ++started;
        start(watcher, kPage);
    };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < inFlight; ++i) next();
    loop.exec();
    const double us = clock.nsecsElapsed() / 1e3 / count;
    if (bodyUnits == 0) std::printf("no document came back\n");
    return us;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = 20000;
    std::printf("%d hand-offs a round, 7 rounds each, median (us per hand-off)\n", count);
    std::printf("%-28s %14s %14s\n", "", "QPromise+pool", "QtConcurrent");
    for (const int inFlight : {1, 64}) {
        std::vector<double> promise, concurrent;
        run(byPromise, 2000, inFlight);  // warm up the pool and the parser
        run(byConcurrent, 2000, inFlight);
        for (int round = 0; round < 7; ++round) {
            promise.push_back(run(byPromise, count, inFlight));
            concurrent.push_back(run(byConcurrent, count, inFlight));
        }
        std::printf("%-28s %14.2f %14.2f\n", inFlight == 1 ? "one at a time" : "64 in flight",
                    median(promise), median(concurrent));
    }
    return 0;
}
