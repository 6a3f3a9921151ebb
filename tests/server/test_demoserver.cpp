// The browser box and quoteprobe against the demo quote server, run as the
// real process on a free port: its page, its failure switches.
#include "page/browser.h"

#include "tests/support/browserload.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

namespace {

// The demo quote server binary on a free port; stopped when this goes.
class QuoteServerProcess {
public:
    // Returns once the server has reported its port, or when a wait runs out; callers check
    // running() before they use the object.
    explicit QuoteServerProcess(const QStringList& switches) {
        const QString program = QStringLiteral(QD_BINARY_DIR "/bin/quoteserver");
        m_process.setProgram(program);
        // Port 0 lets the system pick a free port, which the server then reports on its output.
        // The test's own switches come after the common ones.
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                           QStringLiteral("--seed"), QStringLiteral("7")} +
                               switches);
        m_process.start();
        // A process that does not start leaves m_port at -1, so the test stops at its check of
        // running().
        if (!m_process.waitForStarted(5000)) return;
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < 5000) m_process.waitForReadyRead(100);
        const QByteArray line = m_process.readLine().trimmed();
        const QByteArray prefix = "listening on 127.0.0.1:";
        if (line.startsWith(prefix)) m_port = line.mid(prefix.size()).toInt();
    }
    // Asks the process to end, then kills it after three seconds. The second wait lets it finish
    // before the QProcess member is destroyed.
    ~QuoteServerProcess() {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool running() const { return m_port > 0; }
    // The query lands right behind "?=", so "2330&&=2317" asks for two codes. It is filled in
    // last, so percent signs in it are not taken for place markers.
    QString quoteUrl(const QString& query) const {
        return QStringLiteral("http://127.0.0.1:%1/www/kline/blue_likea.cgi?=%2")
            .arg(m_port)
            .arg(query);
    }
    // Reading empties the buffer, so a second call gives only what came after the first.
    QString log() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    int m_port = -1;
};

}  // namespace

class DemoServerTest : public QObject {
    Q_OBJECT

private:
    QString load(WebBrowser& browser, const QString& url, int waitMs = 5000) {
        return loadBody(browser, url, waitMs);
    }

private slots:
    void demoServerPage() {
        QuoteServerProcess server({});
        QVERIFY(server.running());
        WebBrowser browser(nullptr, quickSettings());
        const QString inner = load(browser, server.quoteUrl(QStringLiteral("2330&&=2317")));
        QVERIFY2(inner.contains(QStringLiteral("交易</th>")), qPrintable(inner));
        QVERIFY2(inner.contains(QStringLiteral(">台積電</a></td><td>2330</td>")),
                 qPrintable(inner));
        QVERIFY(inner.contains(QStringLiteral("2317")));
        // The logged target equals the one asked for, which shows that the browser sent the
        // unusual "?=" and "&&=" unchanged.
        QVERIFY(
            server.log().contains(QStringLiteral("GET /www/kline/blue_likea.cgi?=2330&&=2317")));
    }

    void demoServerFailures_data() {
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("error page")
            << QStringList{QStringLiteral("--error-page")} << QStringLiteral("HTTP 500") << 500;
        QTest::newRow("503") << QStringList{QStringLiteral("--fail=503")}
                             << QStringLiteral("HTTP 503") << 500;
        QTest::newRow("closed") << QStringList{QStringLiteral("--fail=close")}
                                << QStringLiteral("Connection closed") << 500;
        // The server holds its answer for 1500 ms, so the browser's limit of 500 ms runs out
        // first.
        QTest::newRow("slow") << QStringList{QStringLiteral("--slow"), QStringLiteral("1500")}
                              << QStringLiteral("did not answer within 500 ms") << 500;
        // The time limit is 5000 ms here so that the size limit, not the clock, ends the load:
        // 200000 bytes against 65536.
        QTest::newRow("huge") << QStringList{QStringLiteral("--huge"), QStringLiteral("200000")}
                              << QStringLiteral("larger than 65536 bytes") << 5000;
    }
    void demoServerFailures() {
        QFETCH(QStringList, switches);
        QFETCH(QString, reason);
        QFETCH(int, timeoutMs);
        QuoteServerProcess server(switches);
        QVERIFY(server.running());
        BrowserSettings s = quickSettings();
        s.timeoutMs = timeoutMs;
        s.maxPageBytes = 65536;
        WebBrowser browser(nullptr, s);
        // The wait of 10 s is longer than the longest browser time-out in the table, 5 s, so the
        // browser's own error document can arrive before the test gives up.
        const QString inner = load(browser, server.quoteUrl(QStringLiteral("2330")), 10000);
        QVERIFY2(isErrorDocument(inner), qPrintable(inner));
        QVERIFY2(inner.contains(reason), qPrintable(inner));
    }

    void probeUrl() {
        QuoteServerProcess server({});
        QVERIFY(server.running());
        ProbeRun run = runProbe({QStringLiteral("page"), server.quoteUrl(QStringLiteral("2330"))});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(QString::fromUtf8(run.out).contains(QStringLiteral("交易")), run.out.constData());
    }
};

QTEST_MAIN(DemoServerTest)
#include "test_demoserver.moc"
