// The tray watch against a real X server, with this test acting as the tray:
// it takes the manager selection and announces it as a tray does, and gives
// it up by destroying its window, as a panel that dies does.
#include "platform/traywatch.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace {

// A stand-in tray manager on an X connection of its own.
class FakeTray {
public:
    // A separate connection makes the tray another client to the watch, so what the watch learns
    // comes through the X server, as with a real tray.
    FakeTray() {
        m_c = xcb_connect(nullptr, &m_screenNumber);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for.
        if (xcb_connection_has_error(m_c)) qFatal("no X connection");
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        // The iterator starts at screen 0 and is stepped on to the screen the display name
        // selects.
        for (int i = 0; i < m_screenNumber; ++i) xcb_screen_next(&it);
        m_root = it.data->root;
        // Each screen has its own tray selection: screen 0 gives _NET_SYSTEM_TRAY_S0.
        m_selection = atom("_NET_SYSTEM_TRAY_S" + std::to_string(m_screenNumber));
        m_manager = atom("MANAGER");
    }
    // Closing the connection also destroys its windows and so frees the selection, leaving no tray
    // for the next test.
    ~FakeTray() { xcb_disconnect(m_c); }

    // Takes the selection and tells the root window, as a tray does.
    void appear(bool announce = true) {
        // A new window each time, since vanish() destroys the last one. It is never mapped and
        // serves only to own the selection.
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_c, m_window, m_selection, XCB_CURRENT_TIME);
        if (announce) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = m_root;
            event.type = m_manager;
            event.data.data32[0] = XCB_CURRENT_TIME;
            event.data.data32[1] = m_selection;
            event.data.data32[2] = m_window;
            // The message goes to clients that listen for structure events on the root window,
            // which is how they hear of a new tray.
            xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        }
        // xcb buffers requests, and without the flush the server might not see them while the test
        // waits.
        xcb_flush(m_c);
    }
    // The server clears a selection whose owner window is destroyed. No message announces the
    // loss, so the watch has to notice it by itself.
    void vanish() {
        xcb_destroy_window(m_c, m_window);
        xcb_flush(m_c);
    }
    // A MANAGER message for some other selection.
    void announceOther() {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_root;
        event.type = m_manager;
        // Only the selection atom tells this message from a tray's, as the type and the root
        // window are the same.
        event.data.data32[1] = atom("SOMETHING_ELSE_S0");
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_c);
    }

private:
    xcb_atom_t atom(const std::string& name) {
        // The 0 asks the server to create the atom if no client has used the name yet.
        auto cookie = xcb_intern_atom(m_c, 0, static_cast<uint16_t>(name.size()), name.data());
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_c, cookie, nullptr);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    }

    xcb_connection_t* m_c = nullptr;
    int m_screenNumber = 0;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_selection = 0;
    xcb_atom_t m_manager = 0;
};

}  // namespace

class TrayWatchTest : public QObject {
    Q_OBJECT
private slots:
    // The watch needs an X server; a failure here skips all the tests below.
    void initTestCase() { QVERIFY(QGuiApplication::platformName() == QLatin1String("xcb")); }

    void followsTheTrayComingGoingAndComingBack() {
        FakeTray tray;
        TrayWatch watch;
        QVERIFY(watch.watchesSelection());
        // Holds only on a server where no other tray is running.
        QVERIFY(!watch.available());
        QSignalSpy spy(&watch, &TrayWatch::changed);

        tray.appear();
        // The news arrives through the event loop, which this macro keeps running for up to five
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 5000);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QVERIFY(watch.available());

        tray.vanish();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 5000);
        QCOMPARE(spy.at(1).at(0).toBool(), false);

        // The second round shows that the watch goes on listening after a loss.
        tray.appear();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, 5000);
        QCOMPARE(spy.at(2).at(0).toBool(), true);
        tray.vanish();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 4, 5000);
    }

    void aTrayAlreadyThereIsSeenAtOnce() {
        FakeTray tray;
        // Without the announcement, the watch can find this tray only by looking up the
        // selection's owner when it is constructed.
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
        // A signal that must not come cannot be waited for, and a retrying compare with 0 would
        // pass at once, so the message gets a fixed time to arrive.
        QTest::qWait(300);
        QCOMPARE(spy.size(), 0);
        QVERIFY(!watch.available());
    }
};

QTEST_MAIN(TrayWatchTest)
#include "test_traywatch.moc"
