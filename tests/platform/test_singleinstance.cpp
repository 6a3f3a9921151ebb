/*
 * Checks that one running copy holds a class name and that later copies find it and post it
 * messages of three 32-bit words. Where a copy must die, be refused or answer from a process of
 * its own, a helper program plays it, and the tests read its printed lines and exit codes. Where
 * the split of the bytes matters, listener and senders sit in the test process and need its event
 * loop. A helper must have printed "listening" before a message to it can be expected to arrive.
 */
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QD_BINARY_DIR has to be a string literal set by the build, since it is joined to the path at
// compile time.
const QString kHelper = QStringLiteral(QD_BINARY_DIR "/bin/instance_helper");

// A class name of our own per case, so no running program or other test run
// is disturbed.
QString uniqueClass() {
    static int n = 0;
    return QStringLiteral("qdtest-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

using Message = QList<quint32>;

QList<Message> received(const QSignalSpy& spy) {
    QList<Message> out;
    for (const QList<QVariant>& args : spy)
        out << Message{args[0].toUInt(), args[1].toUInt(), args[2].toUInt()};
    return out;
}

// The running copy, in a process of its own.
class FirstCopy {
public:
    // Starting does not wait until the helper is ready, so read its first line before posting to
    // it.
    explicit FirstCopy(const QString& className) {
        m_process.start(kHelper, {"listen", className});
    }
    ~FirstCopy() {
        // kill() returns at once; the wait lets the process go, and with it its hold on the name,
        // before the test moves on.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The next line it prints, or "" after the time-out.
    QString nextLine(int timeoutMs = 5000) {
        QElapsedTimer t;
        t.start();
        // Waits in slices of 100 ms so that the time limit is looked at in between. A slice
        // without output ends the loop only if the process has ended too.
        while (!m_process.canReadLine() && t.elapsed() < timeoutMs)
            if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning)
                break;
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// Returns the helper's exit code; the cases below expect 0 when the message was posted and 1 when
// no copy was found. -1 means that it did not finish within 10 seconds and -2 that it crashed, so
// neither can pass for an answer.
int secondCopy(const QString& className, quint32 message, quint32 w = 0, quint32 l = 0) {
    QProcess p;
    p.start(kHelper,
            {"post", className, QString::number(message), QString::number(w), QString::number(l)});
    if (!p.waitForFinished(10000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void nameIsInThePrivateRuntimeFolderOnly() {
        // Only a folder that nobody else can enter keeps others off the name;
        // anywhere else it is the user's name in the abstract namespace.
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString open = scratch.filePath("open");
        const QString mine = scratch.filePath("mine");
        QVERIFY(QDir().mkdir(open) && QDir().mkdir(mine));
        QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
        QVERIFY(
            QFile::setPermissions(mine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::link(mine, scratch.filePath("link")));
        // 120 characters alone exceed the 108 bytes that Linux gives a socket's path. The folder
        // is made private like the one above, so only its length can rule it out.
        const QString deep = mine + "/" + QString(120, QLatin1Char('d'));
        QVERIFY(
            QDir().mkdir(deep) &&
            QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        struct Case {
            const char* name;
            QByteArray runtimeDir;
            bool inFolder;
        };
        const QList<Case> cases = {
            {"a private folder", mine.toLocal8Bit(), true},
            {"no runtime folder", {}, false},
            {"a folder others can enter", open.toLocal8Bit(), false},
            {"a link to a private folder", scratch.filePath("link").toLocal8Bit(), false},
            {"a relative path", "run", false},
            {"a folder too deep for a socket's path", deep.toLocal8Bit(), false},
            {"no such folder", scratch.filePath("none").toLocal8Bit(), false},
        };
        // qgetenv gives an empty array both for an unset variable and for an empty one, so the
        // flag is needed to put back the right state.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const bool hadOne = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        for (const Case& c : cases) {
            if (c.runtimeDir.isEmpty())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", c.runtimeDir);
            const QString name = instanceServerName("quotedesk");
            // Two copies must arrive at the same name without talking to each other, and different
            // classes must not share one.
            QVERIFY2(name == instanceServerName("quotedesk"), c.name);
            QVERIFY2(name != instanceServerName("other"), c.name);
            if (c.inFolder) {
                QVERIFY2(name == mine + "/quotedesk", qPrintable(name));
            } else {
                QVERIFY2(name.startsWith("quotedesk-") && !name.contains('/'), qPrintable(name));
                QVERIFY2(name.size() > QStringLiteral("quotedesk-").size(), c.name);
            }
        }
        if (hadOne)
            qputenv("XDG_RUNTIME_DIR", saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    void secondCopyWakesTheFirst() {
        const QString cls = uniqueClass();
        FirstCopy first(cls);
        QCOMPARE(first.nextLine(), QStringLiteral("listening"));
        QCOMPARE(secondCopy(cls, 0x1400), 0);
        QCOMPARE(first.nextLine(), QStringLiteral("5120 0 0"));
        // Every bit of all three words gets across, in little-endian order.
        QCOMPARE(secondCopy(cls, 0xFFFFFFFFu, 0x01020304u, 0x80000000u), 0);
        // The four bytes of 0x01020304 all differ, so any other byte order would print another
        // number than 16909060. 0x80000000 has only the top bit set and would come out negative if
        // read as signed.
        QCOMPARE(first.nextLine(), QStringLiteral("4294967295 16909060 2147483648"));
    }

    void noCopyRunning() {
        QElapsedTimer t;
        t.start();
        QCOMPARE(secondCopy(uniqueClass(), 0x1400), 1);
        QVERIFY2(t.elapsed() < 5000, "the lookup must give up quickly");
    }

    void aKilledCopyLeavesNothingBehind() {
        const QString cls = uniqueClass();
        {
            FirstCopy killed(cls);
            QCOMPARE(killed.nextLine(), QStringLiteral("listening"));
            killed.process().kill();  // SIGKILL: no clean-up runs
            // Until the process is gone it may still hold the name, and the post below could reach
            // it.
            QVERIFY(killed.process().waitForFinished(5000));
        }
        QCOMPARE(secondCopy(cls, 0x1400), 1);  // nobody answers for the dead copy
        FirstCopy next(cls);
        QCOMPARE(next.nextLine(), QStringLiteral("listening"));
        QCOMPARE(secondCopy(cls, 0x1400), 0);
        QCOMPARE(next.nextLine(), QStringLiteral("5120 0 0"));
    }

    void nameInUseRefusesToListen() {
        const QString cls = uniqueClass();
        FirstCopy first(cls);
        QCOMPARE(first.nextLine(), QStringLiteral("listening"));
        FirstCopy second(cls);
        QCOMPARE(second.nextLine(), QStringLiteral("busy"));
        QVERIFY(second.process().waitForFinished(5000));
        QCOMPARE(second.process().exitCode(), 3);

        InstanceListener here(cls);
        QVERIFY(!here.listen());
        QVERIFY(!here.isListening());
    }

    void piecesAndSeveralSenders() {
        const QString cls = uniqueClass();
        InstanceListener listener(cls);
        QVERIFY(listener.listen());
        QSignalSpy spy(&listener, &InstanceListener::messagePosted);

        // A raw sender that splits its messages anywhere.
        WindowHandle raw = FindWindowA(cls);
        QVERIFY(raw);
        // 0x1400, 0, 0 and 0x1401, 7, 0xFFFFFFFF as they travel.
        const QByteArray two = QByteArray::fromHex(
            "001400000000000000000000"
            "0114000007000000ffffffff");
        // A message is 12 bytes. The cuts at 5 and 15 send first a piece of one message, then the
        // rest of it with 3 bytes of the next, and at last the remaining 9.
        raw.socket()->write(two.left(5));
        QVERIFY(raw.socket()->waitForBytesWritten(1000));
        // The listener reads when this thread's event loop runs, which qWait and QTRY_COMPARE see
        // to; without the wait, a count of 0 would prove nothing.
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0);  // a partial message is not a message

        // A second sender between the pieces of the first.
        WindowHandle other = FindWindowA(cls);
        // These 12 bytes must not be joined to the 5 already there from the first sender, so
        // pieces have to be kept apart by connection.
        QVERIFY(PostMessageA(other, 0x1400));
        QTRY_COMPARE(spy.count(), 1);

        raw.socket()->write(two.mid(5, 10));
        QVERIFY(raw.socket()->waitForBytesWritten(1000));
        QTRY_COMPARE(spy.count(), 2);
        raw.socket()->write(two.mid(15));
        QVERIFY(raw.socket()->waitForBytesWritten(1000));
        QTRY_COMPARE(spy.count(), 3);

        QCOMPARE(received(spy),
                 (QList<Message>{{0x1400, 0, 0}, {0x1400, 0, 0}, {0x1401, 7, 0xFFFFFFFFu}}));

        // A sender that gives up mid-message costs nothing.
        WindowHandle quitter = FindWindowA(cls);
        quitter.socket()->write("\x01\x02\x03", 3);
        quitter.socket()->waitForBytesWritten(1000);
        quitter = WindowHandle();
        QTest::qWait(50);
        QCOMPARE(spy.count(), 3);
    }

    void postToNothing() {
        WindowHandle none;
        QVERIFY(!none);
        QVERIFY(!PostMessageA(none, 0x1400));
    }
};

// The event loop that the sockets need comes from a QCoreApplication, so these tests run without a
// display.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_singleinstance.moc"
