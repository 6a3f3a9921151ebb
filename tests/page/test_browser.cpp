// The browser box against servers on the loopback: charsets, failed loads
// that must still complete an error document, time-out, size cap, redirects
// and abandoned navigations. Every wait is bounded.
#include "page/browser.h"

#include "tests/support/browserload.h"
#include "tests/support/loopbackserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

class BrowserTest : public QObject {
    Q_OBJECT

private:
    LoopbackServer* m_server = nullptr;

    QString load(WebBrowser& browser, const QString& url, int waitMs = 5000) {
        return loadBody(browser, url, waitMs);
    }

private slots:
    void initTestCase() { m_server = new LoopbackServer; }
    void cleanupTestCase() { delete m_server; }

    void charsetFromHeaderAndMeta_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("header big5 beats meta utf-8") << QStringLiteral("/header-big5");
        QTest::newRow("header utf-8") << QStringLiteral("/header-utf8");
        QTest::newRow("meta http-equiv utf-8") << QStringLiteral("/meta-utf8");
        QTest::newRow("redirect followed") << QStringLiteral("/redirect");
        QTest::newRow("deflate as zlib") << QStringLiteral("/coded?kind=zlib");
        QTest::newRow("deflate as raw data") << QStringLiteral("/coded?kind=raw");
        QTest::newRow("gzip named in capitals") << QStringLiteral("/coded?kind=gzip-cased");
    }
    void charsetFromHeaderAndMeta() {
        QFETCH(QString, path);
        WebBrowser browser(nullptr, quickSettings());
        const QString inner = load(browser, m_server->url(path.toLatin1().constData()));
        QCOMPARE(inner,
                 QStringLiteral("<table><tbody><tr><td>交易</td><td>x</td></tr></tbody></table>"));
        QVERIFY(browser.hasDocument());
    }

    void redirectGivesFinalUrl() {
        WebBrowser browser(nullptr, quickSettings());
        QSignalSpy spy(&browser, &WebBrowser::DocumentComplete);
        browser.Navigate(m_server->url("/redirect"));
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toString(), m_server->url("/header-utf8"));
        QCOMPARE(browser.documentUrl(), m_server->url("/header-utf8"));
    }

    void failedLoadsCompleteAnErrorDocument_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        QTest::newRow("HTTP 500") << m_server->url("/status500") << QStringLiteral("HTTP 500");
        QTest::newRow("HTTP 404") << m_server->url("/nothing-here") << QStringLiteral("HTTP 404");
        QTest::newRow("chunked page over the cap")
            << m_server->url("/huge-chunked") << QStringLiteral("larger than 1048576 bytes");
        QTest::newRow("Content-Length over the cap")
            << m_server->url("/huge-length") << QStringLiteral("larger than 1048576 bytes");
        QTest::newRow("redirect loop")
            << m_server->url("/loop") << QStringLiteral("more than 20 redirects");
        QTest::newRow("redirect to a file")
            << m_server->url("/to-file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("damaged compressed data")
            << m_server->url("/coded?kind=damaged") << QStringLiteral("compressed data is damaged");
        QTest::newRow("compressed data cut short") << m_server->url("/coded?kind=truncated")
                                                   << QStringLiteral("compressed data ends early");
        QTest::newRow("encoding not asked for")
            << m_server->url("/brotli") << QStringLiteral("encoded as \"br\"");
    }
    void failedLoadsCompleteAnErrorDocument() {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        WebBrowser browser(nullptr, quickSettings());
        QSignalSpy spy(&browser, &WebBrowser::DocumentComplete);
        browser.Navigate(url);
        QVERIFY(spy.wait(8000));
        const QString inner = QString::fromStdU16String(browser.bodyInnerHTML());
        QVERIFY2(isErrorDocument(inner), qPrintable(inner));
        QVERIFY2(inner.contains(reason), qPrintable(inner));
        QTest::qWait(100);
        QCOMPARE(spy.count(), 1);
    }

    // The cap holds to the byte, whether the length is announced, the body
    // comes in chunks, or it is compressed.
    void pageCapBoundary_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("loads");
        const int cap = int(quickSettings().maxPageBytes);
        for (const char* mode : {"length", "chunked", "gzip"}) {
            QTest::addRow("%s, exactly the cap", mode) << QString::fromLatin1(mode) << cap << true;
            QTest::addRow("%s, one byte more", mode)
                << QString::fromLatin1(mode) << cap + 1 << false;
        }
    }
    void pageCapBoundary() {
        QFETCH(QString, mode);
        QFETCH(int, bytes);
        QFETCH(bool, loads);
        WebBrowser browser(nullptr, quickSettings());
        const QString inner =
            load(browser,
                 m_server->url("/sized") + QStringLiteral("?n=%1&mode=%2").arg(bytes).arg(mode));
        if (loads) {
            QCOMPARE(inner.size(), qsizetype(bytes) + 4);  // "</p>" added
            QVERIFY(inner.startsWith(QStringLiteral("<p>xxx")));
        } else {
            QVERIFY2(isErrorDocument(inner), qPrintable(inner.left(200)));
            QVERIFY2(inner.contains(QStringLiteral("larger than 1048576 bytes")),
                     qPrintable(inner));
        }
    }

    void redirectLimit_data() {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("loads");
        QTest::newRow("20 redirects") << 20 << true;
        QTest::newRow("21 redirects") << 21 << false;
    }
    void redirectLimit() {
        QFETCH(int, hops);
        QFETCH(bool, loads);
        WebBrowser browser(nullptr, quickSettings());
        const QString inner =
            load(browser, m_server->url("/hop") + QStringLiteral("?n=%1").arg(hops));
        if (loads) {
            QVERIFY2(inner.contains(QStringLiteral("交易")), qPrintable(inner));
            QCOMPARE(browser.documentUrl(), m_server->url("/hop?n=0"));
        } else {
            QVERIFY2(isErrorDocument(inner), qPrintable(inner));
            QVERIFY2(inner.contains(QStringLiteral("more than 20 redirects")), qPrintable(inner));
        }
    }

    // A head over 64 KiB is refused and says so as soon as that much has
    // come, however large the head; it does not hold up the GUI thread, also
    // while the loader goes on to the next page.
    void largeHeadsAreRefusedWithoutHoldingTheWindow_data() {
        QTest::addColumn<int>("headBytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("40 KB") << 40000 << QString();
        QTest::newRow("70 KB") << 70000 << QStringLiteral("more than 65536");
        QTest::newRow("1 MB") << 1000000 << QStringLiteral("more than 65536");
        QTest::newRow("20 MB") << 20000000 << QStringLiteral("more than 65536");
    }
    void largeHeadsAreRefusedWithoutHoldingTheWindow() {
        QFETCH(int, headBytes);
        QFETCH(QString, reason);
        const BrowserSettings s = quickSettings();
        WebBrowser browser(nullptr, s);
        // How long the GUI thread went without serving its timers.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();
        const QString inner =
            load(browser, m_server->url("/big-head") + QStringLiteral("?n=%1").arg(headBytes),
                 s.timeoutMs + 5000);
        if (headBytes <= 65536) {
            QVERIFY2(inner.contains(QStringLiteral("交易")), qPrintable(inner.left(200)));
        } else {
            QVERIFY2(isErrorDocument(inner), qPrintable(inner.left(200)));
            if (!reason.isEmpty()) QVERIFY2(inner.contains(reason), qPrintable(inner));
        }
        // The next page comes, and the time after the failed load, while
        // Qt's thread may still read the rest of that head, is watched too.
        QVERIFY(
            load(browser, m_server->url("/header-utf8"), 30000).contains(QStringLiteral("交易")));
        QTest::qWait(500);
        qInfo("head of %d bytes: the GUI thread's longest wait for its timers %lld ms", headBytes,
              static_cast<long long>(longestGap));
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
    }

    void completedPageOutlivesItsTimeOut() {
        BrowserSettings s = quickSettings();
        s.timeoutMs = 400;
        WebBrowser browser(nullptr, s);
        QSignalSpy spy(&browser, &WebBrowser::DocumentComplete);
        browser.Navigate(m_server->url("/header-utf8"));
        QVERIFY(spy.wait(3000));
        QTest::qWait(2 * s.timeoutMs);
        QCOMPARE(spy.count(), 1);
        QVERIFY(browser.bodyInnerHTML().find(u"交易") != std::u16string::npos);
    }

    // Nesting that once crashed the program (100,000 levels of tables) or
    // held the window for many seconds (divs): each load completes with the
    // error document that says why, and the loader goes on loading.
    void deepPagesComplete_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("levels");
        QTest::newRow("100,000 nested tables") << QStringLiteral("table") << 100000;
        QTest::newRow("70,000 nested tables") << QStringLiteral("table") << 70000;
        QTest::newRow("100,000 nested divs") << QStringLiteral("div") << 100000;
        QTest::newRow("40,000 nested divs") << QStringLiteral("div") << 40000;
    }
    void deepPagesComplete() {
        QFETCH(QString, kind);
        QFETCH(int, levels);
        BrowserSettings s = quickSettings();
        s.maxPageBytes = 2 << 20;
        WebBrowser browser(nullptr, s);
        const QString inner =
            load(browser,
                 m_server->url("/deep") + QStringLiteral("?kind=%1&n=%2").arg(kind).arg(levels));
        QVERIFY2(isErrorDocument(inner), qPrintable(inner.left(200)));
        QVERIFY2(inner.contains(QStringLiteral("more than 4096 deep")), qPrintable(inner));
        QCOMPARE(load(browser, m_server->url("/header-utf8")),
                 QStringLiteral("<table><tbody><tr><td>交易</td><td>x</td></tr></tbody></table>"));
    }

    // The box may go at any point of a load: while the request runs, while
    // the body comes in, while the page is parsed on the pool thread. Nothing
    // of the load may outlive it (the sanitizer build runs this too).
    void browserDestroyedAtAnyPointOfALoad() {
        const QString url = m_server->url("/sized?n=1000000&mode=gzip");
        for (int delayMs = 0; delayMs <= 60; delayMs += 4) {
            auto browser = std::make_unique<WebBrowser>(nullptr, quickSettings());
            browser->Navigate(url);
            QTest::qWait(delayMs);
            browser.reset();
        }
        // Parses that were running end on their own; then a new box loads.
        QTest::qWait(300);
        WebBrowser browser(nullptr, quickSettings());
        QVERIFY(load(browser, m_server->url("/header-utf8")).contains(QStringLiteral("交易")));
    }

    void noConnectionCompletesAnErrorDocument() {
        // A port that was free a moment ago: nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        WebBrowser browser(nullptr, quickSettings());
        const QString inner = load(browser, QStringLiteral("http://127.0.0.1:%1/").arg(port));
        QVERIFY2(isErrorDocument(inner), qPrintable(inner));
    }

    void timeOut() {
        BrowserSettings s = quickSettings();
        s.timeoutMs = 300;
        WebBrowser browser(nullptr, s);
        const QString inner = load(browser, m_server->url("/slow"));
        QVERIFY2(isErrorDocument(inner), qPrintable(inner));
        QVERIFY2(inner.contains(QStringLiteral("300 ms")), qPrintable(inner));
    }

    void newerNavigateAbandonsOlder() {
        WebBrowser browser(nullptr, quickSettings());
        QSignalSpy spy(&browser, &WebBrowser::DocumentComplete);
        browser.Navigate(m_server->url("/slow"));
        browser.Navigate(m_server->url("/header-utf8"));
        QVERIFY(spy.wait(5000));
        // Past the time the slow answer comes: still only the newer one.
        QTest::qWait(1800);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), m_server->url("/header-utf8"));
        QVERIFY(browser.bodyInnerHTML().find(u"交易") != std::u16string::npos);
    }

    void navigateFromCompletionHandler() {
        // The refresh may navigate again from its handler (the timer's next
        // request while an error box runs its own loop): that must not lose
        // the second completion.
        WebBrowser browser(nullptr, quickSettings());
        QSignalSpy spy(&browser, &WebBrowser::DocumentComplete);
        bool again = true;
        connect(&browser, &WebBrowser::DocumentComplete, this, [&] {
            if (again) {
                again = false;
                browser.Navigate(m_server->url("/header-big5"));
            }
        });
        browser.Navigate(m_server->url("/nothing-here"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
        QCOMPARE(spy.at(1).at(0).toString(), m_server->url("/header-big5"));
        QVERIFY(browser.bodyInnerHTML().find(u"交易") != std::u16string::npos);
    }

    void pageCannotMakeTheBoxReadLocalFiles() {
        // A 300 x 200 image on disk, named by the page; shown, it would make
        // the document at least 200 px high.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("big.png"));
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path));
        WebBrowser browser(nullptr, quickSettings());
        browser.resize(120, 110);
        const QString inner = load(browser, m_server->url("/local-image") + QStringLiteral("?p=") +
                                                QString::fromLatin1(QUrl::toPercentEncoding(path)));
        QVERIFY2(inner.contains(QStringLiteral("big.png")), qPrintable(inner));
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        auto* view = browser.findChild<QTextBrowser*>();
        QVERIFY(view != nullptr);
        const qreal height = view->document()->size().height();
        QVERIFY2(height > 0 && height < 100, qPrintable(QString::number(height)));
    }

    // Qt's rich text takes twice as long for every level of tables in
    // tables (30 levels: hours on the GUI thread), and about 2 ms per
    // thousand characters: the box shows a notice for such a page, while the
    // document keeps the whole page.
    void boxShowsNoticeForWhatItCannotLayOutQuickly_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("notice");
        QTest::newRow("30 nested tables")
            << QStringLiteral("/deep?kind=table&n=30") << QStringLiteral("表格層次過深");
        QTest::newRow("17 KB page")
            << QStringLiteral("/sized?n=17000&mode=length") << QStringLiteral("網頁過大");
    }
    void boxShowsNoticeForWhatItCannotLayOutQuickly() {
        QFETCH(QString, path);
        QFETCH(QString, notice);
        WebBrowser browser(nullptr, quickSettings());
        const QString inner = load(browser, m_server->url(path.toLatin1().constData()));
        QVERIFY(!isErrorDocument(inner));
        auto* view = browser.findChild<QTextBrowser*>();
        QVERIFY(view != nullptr);
        // A hidden box lays out nothing; shown, it has the latest page.
        QVERIFY2(view->toPlainText().isEmpty(), qPrintable(view->toPlainText()));
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        QVERIFY2(view->toPlainText().contains(notice), qPrintable(view->toPlainText()));
    }

    void invalidAddressesThrow_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1/www/kline/blue_likea.cgi?=2330");
        QTest::newRow("no host") << QStringLiteral("http:///www");
        QTest::newRow("empty") << QString();
        QTest::newRow("bad port") << QStringLiteral("http://127.0.0.1:99999/");
    }
    void invalidAddressesThrow() {
        QFETCH(QString, url);
        WebBrowser browser(nullptr, quickSettings());
        QSignalSpy spy(&browser, &WebBrowser::DocumentComplete);
        bool thrown = false;
        try {
            browser.Navigate(url);
        } catch (const BrowserError& e) {
            thrown = true;
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("cannot navigate")));
        }
        QVERIFY(thrown);
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!browser.hasDocument());
    }

    void noDocumentYetThrows() {
        WebBrowser browser(nullptr, quickSettings());
        bool thrown = false;
        try {
            browser.bodyInnerHTML();
        } catch (const BrowserError&) {
            thrown = true;
        }
        QVERIFY(thrown);
    }

    void nonAsciiAddressIsSentAsUtf8PercentEncoding() {
        // A raw socket sees the request line exactly as sent.
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost, 0));
        QByteArray requestLine;
        connect(&raw, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = raw.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [&, s] {
                const QByteArray head = s->readAll();
                requestLine = head.left(head.indexOf("\r\n"));
                s->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n"
                    "Connection: close\r\n\r\nok");
                s->disconnectFromHost();
            });
        });
        WebBrowser browser(nullptr, quickSettings());
        load(browser, QStringLiteral("http://127.0.0.1:%1/www/kline/blue_likea.cgi?=台積&&=23 0")
                          .arg(raw.serverPort()));
        QCOMPARE(requestLine,
                 QByteArray("GET /www/kline/blue_likea.cgi?=%E5%8F%B0%E7%A9%8D&&=23%200 "
                            "HTTP/1.1"));
    }
};

QTEST_MAIN(BrowserTest)
#include "test_browser.moc"
