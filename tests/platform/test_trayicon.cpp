#include "platform/trayicon.h"

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace {

QList<QIcon> coloredIcons(int n) {
    QList<QIcon> icons;
    for (int i = 0; i < n; ++i) {
        QPixmap pm(16, 16);
        pm.fill(QColor::fromHsv(i * 40, 255, 255));
        icons << QIcon(pm);
    }
    return icons;
}

// Counts how often a window was shown, to tell "never mapped" from "hidden".
class ShowCounter : public QObject {
public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) ++shows;
        return false;
    }
};

struct Fixture {
    QWidget window;
    TrayIcon* tray;
    explicit Fixture(bool desktopHasTray) {
        window.setWindowTitle("main");
        window.resize(200, 100);
        window.move(89, 149);
        tray = new TrayIcon(&window);
        tray->setTrayProbe([desktopHasTray] { return desktopHasTray; });
    }
    QSystemTrayIcon* shownIcon() { return tray->findChild<QSystemTrayIcon*>(); }
    QTimer* cycleTimer() { return tray->findChild<QTimer*>("cycleTimer"); }
};

}  // namespace

class TrayIconTest : public QObject {
    Q_OBJECT
private slots:
    void defaults() {
        Fixture f(true);
        QCOMPARE(f.tray->CycleInterval(), 400);
        QCOMPARE(f.tray->IconIndex(), 0);
        QVERIFY(!f.tray->CycleIcons());
        QVERIFY(!f.tray->MinimizeToTray());
        QVERIFY(!f.tray->IconVisible());
        // The toolkit's icon is not made before it is shown: which kind of
        // tray it takes is fixed when it is made.
        QVERIFY(!f.shownIcon());
        f.tray->setIconVisible(true);
        // No tooltip, no menu.
        QVERIFY(f.shownIcon());
        QCOMPARE(f.shownIcon()->toolTip(), QString());
        QVERIFY(!f.shownIcon()->contextMenu());
    }

    void cyclesThroughTheListAndWraps() {
        Fixture f(true);
        f.tray->setIconVisible(true);
        const QList<QIcon> icons = coloredIcons(3);
        f.tray->setIconList(icons);
        QCOMPARE(f.shownIcon()->icon().cacheKey(), icons[0].cacheKey());  // image 0 first

        QList<int> indexes;
        bool iconMatches = true;
        // Connected after the tray's own handler, so it sees each step's result.
        connect(f.cycleTimer(), &QTimer::timeout, this, [&] {
            indexes << f.tray->IconIndex();
            iconMatches = iconMatches &&
                          f.shownIcon()->icon().cacheKey() == icons[f.tray->IconIndex()].cacheKey();
        });
        f.tray->setCycleInterval(5);
        f.tray->setCycleIcons(true);
        QTRY_VERIFY(indexes.size() >= 7);
        f.tray->setCycleIcons(false);
        QCOMPARE(indexes.mid(0, 7), (QList<int>{1, 2, 0, 1, 2, 0, 1}));
        QVERIFY(iconMatches);

        // Off: the index stands still.
        const int stopped = f.tray->IconIndex();
        QTest::qWait(40);
        QCOMPARE(f.tray->IconIndex(), stopped);
    }

    void indexOutsideTheListGoesBackToTheStart() {
        struct Case {
            const char* name;
            int listBefore;
            int index;
            int listAfter;
        };
        const QList<Case> cases = {
            {"index past the end", 3, 7, 3},
            {"list shrank under the index", 5, 4, 2},
            {"negative index", 3, -2, 3},
        };
        for (const Case& c : cases) {
            Fixture f(true);
            f.tray->setIconVisible(true);
            const QList<QIcon> before = coloredIcons(c.listBefore);
            f.tray->setIconList(before);
            f.tray->setIconIndex(c.index);
            const qint64 shown = f.shownIcon()->icon().cacheKey();
            const QList<QIcon> after =
                c.listBefore == c.listAfter ? before : coloredIcons(c.listAfter);
            f.tray->setIconList(after);
            QVERIFY2(f.shownIcon()->icon().cacheKey() == shown, c.name);  // the last icon stays

            f.tray->setCycleInterval(5);
            f.tray->setCycleIcons(true);
            QTRY_VERIFY2(f.tray->IconIndex() == 0, c.name);
            QCOMPARE(f.shownIcon()->icon().cacheKey(), after[0].cacheKey());
        }
    }

    void noCyclingWithoutImagesOrInterval() {
        Fixture f(true);
        f.tray->setCycleInterval(5);
        f.tray->setCycleIcons(true);
        QVERIFY(!f.cycleTimer()->isActive());  // empty list
        f.tray->setIconList(coloredIcons(2));
        QVERIFY(f.cycleTimer()->isActive());
        QCOMPARE(f.cycleTimer()->interval(), 5);
        f.tray->setCycleInterval(0);
        QVERIFY(!f.cycleTimer()->isActive());
        f.tray->setCycleInterval(400);
        QCOMPARE(f.cycleTimer()->interval(), 400);
        f.tray->setIconList({});
        QVERIFY(!f.cycleTimer()->isActive());
    }

    void minimisingGoesIntoTheTrayAndStaysThere() {
        Fixture f(true);
        f.tray->setMinimizeToTray(true);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QVERIFY(!f.tray->applicationMinimized());

        for (int round = 0; round < 2; ++round) {
            f.window.setWindowState(Qt::WindowMinimized);  // as the window manager reports it
            QTRY_VERIFY(!f.window.isVisible());
            QVERIFY(f.tray->IconVisible());
            QVERIFY(f.shownIcon()->isVisible());
            QVERIFY(f.tray->applicationMinimized());

            f.tray->restoreApplication();
            QVERIFY(f.window.isVisible());
            QVERIFY(!f.window.isMinimized());
            QVERIFY(!f.tray->applicationMinimized());
            QVERIFY(f.tray->IconVisible());  // stays while the window is open
        }
    }

    void aPassingMinimiseDoesNotHide() {
        // A window first mapped after starting minimised is reported minimised
        // for a moment on its way to normal; that must not send it back.
        Fixture f(true);
        f.tray->setMinimizeToTray(true);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.window.setWindowState(Qt::WindowMinimized);
        QTest::qWait(5);
        f.window.setWindowState(Qt::WindowNoState);
        QTest::qWait(400);
        QVERIFY(f.window.isVisible());
        QVERIFY(!f.tray->IconVisible());
    }

    void withoutATrayMinimisingKeepsTheTaskbarButton() {
        struct Case {
            const char* name;
            bool desktopHasTray;
            bool minimizeToTray;
        };
        const QList<Case> cases = {
            {"no tray on the desktop", false, true},
            {"minimise-to-tray off", true, false},
        };
        for (const Case& c : cases) {
            Fixture f(c.desktopHasTray);
            f.tray->setMinimizeToTray(c.minimizeToTray);
            f.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&f.window));
            f.window.setWindowState(Qt::WindowMinimized);
            QTest::qWait(30);
            QVERIFY2(f.window.isVisible(), c.name);
            QVERIFY2(f.window.isMinimized(), c.name);
            QVERIFY2(!f.tray->IconVisible(), c.name);
            QVERIFY2(f.tray->applicationMinimized(), c.name);

            f.tray->restoreApplication();
            QVERIFY2(f.window.isVisible() && !f.window.isMinimized(), c.name);
        }
    }

    void startingMinimisedIntoTheTray() {
        Fixture f(true);
        ShowCounter shows;
        f.window.installEventFilter(&shows);
        f.window.setWindowState(Qt::WindowMinimized);  // the layout's initial state
        f.tray->setMinimizeToTray(true);
        f.tray->minimizeApplication();
        QTest::qWait(20);
        QCOMPARE(shows.shows, 0);  // the window never flashes up
        QVERIFY(!f.window.isVisible());
        QVERIFY(f.tray->IconVisible());
        QVERIFY(f.tray->applicationMinimized());

        f.tray->restoreApplication();
        QVERIFY(f.window.isVisible());
        QVERIFY(!f.window.isMinimized());
        QCOMPARE(f.window.pos(), QPoint(89, 149));
        QVERIFY(!f.tray->applicationMinimized());
    }

    void aTrayThatComesLateTakesTheMinimisedWindow() {
        // Started before the panel: minimised to a taskbar button (or, with no
        // window manager, still on the screen). When the tray comes it is as
        // if it had been there: the window goes into the tray, the icon shows.
        bool desktopHasTray = false;
        Fixture f(false);
        f.tray->setTrayProbe([&desktopHasTray] { return desktopHasTray; });
        f.window.setWindowState(Qt::WindowMinimized);
        f.tray->setMinimizeToTray(true);
        f.tray->minimizeApplication();
        QVERIFY(f.window.isVisible());
        QVERIFY(!f.tray->IconVisible());

        desktopHasTray = true;
        f.tray->desktopTrayChanged(true);
        QVERIFY(!f.window.isVisible());
        QVERIFY(f.tray->IconVisible());
        QVERIFY(f.shownIcon()->isVisible());
        QVERIFY(f.tray->applicationMinimized());

        // A second start brings it up in the normal state; minimising it
        // again now goes into the tray.
        f.tray->restoreApplication();
        QVERIFY(f.window.isVisible() && !f.window.isMinimized());
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.window.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!f.window.isVisible());
        QVERIFY(f.tray->IconVisible());
    }

    void whatATrayArrivalLeavesAlone() {
        struct Case {
            const char* name;
            bool minimizeToTray;
            bool userOpenedTheWindow;  // restored by a second start before the tray came
            bool windowShouldBeVisible;
            bool iconShouldBeVisible;
        };
        const QList<Case> cases = {
            // The tray was never set up (no watchlist): keep the taskbar button.
            {"minimise-to-tray off", false, false, true, false},
            // An open window stays open; the icon shows as it would have.
            {"window open", true, true, true, true},
        };
        for (const Case& c : cases) {
            Fixture f(false);
            f.window.setWindowState(Qt::WindowMinimized);
            f.tray->setMinimizeToTray(c.minimizeToTray);
            f.tray->minimizeApplication();
            if (c.userOpenedTheWindow) f.tray->restoreApplication();
            f.tray->setTrayProbe([] { return true; });
            f.tray->desktopTrayChanged(true);
            QVERIFY2(f.window.isVisible() == c.windowShouldBeVisible, c.name);
            QVERIFY2(f.tray->IconVisible() == c.iconShouldBeVisible, c.name);
        }
    }

    void theTrayGoingAwayChangesNothing() {
        // A window in the tray stays hidden rather than pop up whenever the
        // panel restarts; the icon stays on, to be docked in the next tray.
        bool desktopHasTray = true;
        Fixture f(true);
        f.tray->setTrayProbe([&desktopHasTray] { return desktopHasTray; });
        f.window.setWindowState(Qt::WindowMinimized);
        f.tray->setMinimizeToTray(true);
        f.tray->minimizeApplication();
        QVERIFY(!f.window.isVisible());

        desktopHasTray = false;
        f.tray->desktopTrayChanged(false);
        QVERIFY(!f.window.isVisible());
        QVERIFY(f.tray->IconVisible());
        QVERIFY(f.tray->applicationMinimized());

        desktopHasTray = true;
        f.tray->desktopTrayChanged(true);
        QVERIFY(!f.window.isVisible());
        QVERIFY(f.tray->IconVisible());
        f.tray->restoreApplication();
        QVERIFY(f.window.isVisible());
    }

    void startingMinimisedWithoutATray() {
        Fixture f(false);
        f.tray->setMinimizeToTray(true);
        f.tray->minimizeApplication();
        QVERIFY(f.window.isVisible());
        QVERIFY(f.window.isMinimized());
        QVERIFY(!f.tray->IconVisible());
        QVERIFY(f.tray->applicationMinimized());

        f.tray->restoreApplication();
        QVERIFY(f.window.isVisible() && !f.window.isMinimized());
    }
};

QTEST_MAIN(TrayIconTest)
#include "test_trayicon.moc"
