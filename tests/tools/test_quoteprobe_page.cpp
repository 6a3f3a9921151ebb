// quoteprobe's page mode run as a process, as a user runs it: a saved page
// in its charset, --raw, a page nested too deep, a missing file, and loads
// that fail.
#include "tests/support/browserload.h"
#include "tests/support/loopbackserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class ProbePageTest : public QObject {
    Q_OBJECT

private:
    LoopbackServer* m_server = nullptr;

private slots:
    void initTestCase() { m_server = new LoopbackServer; }
    void cleanupTestCase() { delete m_server; }

    void probeFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("page.html"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(tablePage("<meta charset=big5>", kKeyBig5)));
        file.close();

        ProbeRun run = runProbe({QStringLiteral("page"), path});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
                 QByteArray("<table><tbody><tr><td>" + QByteArray::fromStdString(kKeyUtf8) +
                            "</td><td>x</td></tr></tbody></table>\n"));
        // --raw: the ANSI code page bytes (CP950 by default), as they are.
        run = runProbe({QStringLiteral("--raw"), QStringLiteral("page"), path});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
                 QByteArray("<table><tbody><tr><td>" + QByteArray::fromStdString(kKeyBig5) +
                            "</td><td>x</td></tr></tbody></table>"));

        // A saved page nested 100,000 deep (it used to crash the probe): the
        // error document, and the reason.
        const QString deepPath = dir.filePath(QStringLiteral("deep.html"));
        QFile deep(deepPath);
        QVERIFY(deep.open(QIODevice::WriteOnly));
        for (int i = 0; i < 100000; ++i) deep.write("<table><tr><td>x");
        deep.close();
        run = runProbe({QStringLiteral("page"), deepPath});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(QString::fromUtf8(run.out).contains(QStringLiteral("無法顯示網頁")));
        QVERIFY2(run.err.contains("more than 4096 deep"), run.err.constData());

        run = runProbe({QStringLiteral("page"), dir.filePath(QStringLiteral("missing.html"))});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("missing.html"), run.err.constData());
    }

    void probeUrlFailures() {
        ProbeRun run = runProbe({QStringLiteral("page"), m_server->url("/status500")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(QString::fromUtf8(run.out).contains(QStringLiteral("無法顯示網頁")));
        QVERIFY2(run.err.contains("HTTP 500"), run.err.constData());

        run = runProbe({QStringLiteral("page"), QStringLiteral("ftp://127.0.0.1/")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains("cannot navigate"), run.err.constData());
    }
};

QTEST_MAIN(ProbePageTest)
#include "test_quoteprobe_page.moc"
