// The tray watch against a real X server, with this test acting as the tray:
// it takes the manager selection and announces it as a tray does, and gives
// it up by destroying its window, as a panel that dies does. On a session bus
// of its own, a double of the desktop's StatusNotifierWatcher plays the other
// kind of tray.
#include "platform/traywatch.h"
#include "tests/support/xcbclient.h"

#include <QGuiApplication>
#include <QProcess>
#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A stand-in tray manager on an X connection of its own.
class FakeTray {
public:
    FakeTray() {
        m_c = xcb_connect(nullptr, &m_screenNumber);
        if (xcb_connection_has_error(m_c)) qFatal("no X connection");
        m_root = screenRoot(m_c, m_screenNumber);
        m_selection = internAtom(m_c, "_NET_SYSTEM_TRAY_S" + std::to_string(m_screenNumber));
        m_manager = internAtom(m_c, "MANAGER");
    }
    ~FakeTray() { xcb_disconnect(m_c); }

    // Takes the selection and tells the root window, as a tray does.
    void appear(bool announce = true) {
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_c, m_window, m_selection, XCB_CURRENT_TIME);
        if (announce)
            sendClientMessage(m_c, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, m_root, m_manager,
                              XCB_CURRENT_TIME, m_selection, m_window);
        xcb_flush(m_c);
    }
    void vanish() {
        xcb_destroy_window(m_c, m_window);
        xcb_flush(m_c);
    }
    // A MANAGER message for some other selection.
    void announceOther() {
        sendClientMessage(m_c, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, m_root, m_manager, 0,
                          internAtom(m_c, "SOMETHING_ELSE_S0"), 0);
        xcb_flush(m_c);
    }

private:
    xcb_connection_t* m_c = nullptr;
    int m_screenNumber = 0;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_selection = 0;
    xcb_atom_t m_manager = 0;
};

// The StatusNotifierWatcher double (tests/e2e/sni_watcher.py) with or without a host.
class FakeWatcher {
public:
    ~FakeWatcher() { stop(); }
    void start(bool withHost) {
        m_log = m_dir.filePath(QStringLiteral("watcher%1.log").arg(++m_starts));
        QStringList args{kDouble, QStringLiteral("serve"), m_log};
        if (!withHost) args << QStringLiteral("--no-host");
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        QVERIFY(m_process.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 10000);
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    void host(bool on) {
        QProcess control;
        control.start(QStringLiteral("/usr/bin/python3"),
                      {kDouble, QStringLiteral("host"), on ? QStringLiteral("on") : "off"});
        QVERIFY(control.waitForFinished(10000));
        QCOMPARE(control.exitCode(), 0);
    }

private:
    bool ready() const {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) && log.readAll().startsWith("ready");
    }

    inline static const QString kDouble = QStringLiteral(QD_SOURCE_DIR "/tests/e2e/sni_watcher.py");
    QTemporaryDir m_dir;
    QString m_log;
    int m_starts = 0;
    QProcess m_process;
};

QList<bool> answers(const QSignalSpy& spy) {
    QList<bool> out;
    for (const QList<QVariant>& args : spy) out << args.at(0).toBool();
    return out;
}

}  // namespace

class TrayWatchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(QGuiApplication::platformName() == QLatin1String("xcb")); }

    void followsTheTrayComingGoingAndComingBack() {
        FakeTray tray;
        TrayWatch watch;
        QVERIFY(watch.watchesSelection());
        QVERIFY(!watch.available());
        QSignalSpy spy(&watch, &TrayWatch::changed);

        tray.appear();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 5000);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QVERIFY(watch.available());

        tray.vanish();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 5000);
        QCOMPARE(spy.at(1).at(0).toBool(), false);

        tray.appear();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, 5000);
        QCOMPARE(spy.at(2).at(0).toBool(), true);
        tray.vanish();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 4, 5000);
    }

    void aTrayAlreadyThereIsSeenAtOnce() {
        FakeTray tray;
        tray.appear(false);
        TrayWatch watch;
        QVERIFY(watch.available());
        QSignalSpy spy(&watch, &TrayWatch::changed);
        tray.vanish();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 5000);
        QVERIFY(!watch.available());
    }

    void otherManagersAreNoTray() {
        FakeTray tray;
        TrayWatch watch;
        QSignalSpy spy(&watch, &TrayWatch::changed);
        tray.announceOther();
        QTest::qWait(300);
        QCOMPARE(spy.size(), 0);
        QVERIFY(!watch.available());
    }

    void followsTheItemHostAndItsWatcher() {
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "no session bus");
        FakeWatcher watcher;
        TrayWatch watch;
        QVERIFY(!watch.available());
        QSignalSpy spy(&watch, &TrayWatch::changed);

        watcher.start(true);  // a new owner of the watcher's name, with a host
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 5000);
        watcher.host(false);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 5000);
        watcher.host(true);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, 5000);
        watcher.stop();  // the name loses its owner
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 4, 5000);
        watcher.start(false);  // a watcher, but no host yet
        QTest::qWait(300);
        QCOMPARE(spy.size(), 4);
        watcher.host(true);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 5, 5000);
        QCOMPARE(answers(spy), (QList<bool>{true, false, true, false, true}));

        // Already there when the watch is made: seen at once.
        TrayWatch later;
        QVERIFY(later.available());
        QVERIFY(later.itemHostAvailable());
    }

    void seesTheToolkitsItemOnTheBus() {
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "no session bus");
        FakeWatcher watcher;
        watcher.start(true);
        TrayWatch watch;
        QVERIFY(!watch.ownItemRegistered());
        QPixmap eyes(16, 16);
        eyes.fill(Qt::white);
        auto icon = std::make_unique<QSystemTrayIcon>(QIcon(eyes));
        icon->setVisible(true);
        QVERIFY(watch.ownItemRegistered());
    }

    void eitherKindCountsUntilOneIsFollowed() {
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "no session bus");
        struct Case {
            const char* name;
            TrayWatch::Kind kind;
            QList<bool> seen;  // after: XEmbed tray in, host in, XEmbed tray out, host out
        };
        const QList<Case> cases = {
            {"either", TrayWatch::Kind::Either, {true, true, true, false}},
            {"XEmbed only", TrayWatch::Kind::Embedded, {true, true, false, false}},
            {"items only", TrayWatch::Kind::Items, {false, true, true, false}},
        };
        for (const Case& c : cases) {
            FakeTray tray;
            FakeWatcher watcher;
            watcher.start(false);
            TrayWatch watch;
            watch.follow(c.kind);
            QSignalSpy spy(&watch, &TrayWatch::changed);
            QList<bool> seen;  // the answer after each step
            const auto settle = [&] {
                QTest::qWait(400);
                seen << watch.available();
            };
            tray.appear();
            settle();
            watcher.host(true);
            settle();
            tray.vanish();
            settle();
            watcher.host(false);
            settle();
            QVERIFY2(seen == c.seen, c.name);
            // Only the changes are told.
            QVERIFY2(answers(spy) == (QList<bool>{true, false}), c.name);
        }
    }
};

QTEST_MAIN(TrayWatchTest)
#include "test_traywatch.moc"
