#pragma once
// The notification-area icon of the program: shows an icon in the tray,
// cycles it through an image list, and with MinimizeToTray hides the main
// window (and so its taskbar button) whenever it is minimised. Where the
// desktop has no tray, minimising keeps the taskbar button instead, so the
// user is never left without a way back.
//
// The tray may come late (the program started at login before the panel) or
// go and come back (the panel restarted). The icon watches for it, and when a
// tray appears it behaves from then on as if the tray had been there all
// along: once minimise-to-tray is on and the application has been minimised,
// the icon is shown, and a main window that is minimised goes into the tray.
// When the tray goes, the icon comes back with the next one; a window hidden
// in the tray stays hidden (a second start brings it up).
//
// Contract:
// - The icon shown is IconList[IconIndex]; with an index outside the list the
//   icon last shown stays. With CycleIcons on and a list that is not empty,
//   the index advances every CycleInterval ms (default 400) and goes back to
//   0 after the last image, or when it lies outside the list. An interval
//   below 1 ms stops the cycling.
// - When the main window becomes minimised while MinimizeToTray is on and the
//   desktop has a tray, and stays so for 0.2 s, the window is hidden (its
//   taskbar button goes with it) and IconVisible goes on; it stays on for the
//   rest of the run. The tray is looked for at every minimise, not once.
// - desktopTrayChanged(true) does what the tray's arrival asks, as above;
//   the icon's own TrayWatch calls it.
// - The toolkit's icon is made the first time IconVisible goes on, not
//   before: which kind of tray it uses (XEmbed or a StatusNotifierItem host)
//   is fixed then, and from then on only a tray of that kind counts.
// - The icon has no tooltip and no menu, and clicks on it do nothing.

#include <QIcon>
#include <QList>
#include <QObject>

#include <functional>

class QSystemTrayIcon;
class QTimer;
class QWidget;
class TrayWatch;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // mainWindow is the window that minimising puts into the tray.
    explicit TrayIcon(QWidget* mainWindow);
    ~TrayIcon() override;

    void setIconList(const QList<QIcon>& icons);  // IconList
    const QList<QIcon>& IconList() const { return m_icons; }
    void setIconIndex(int index);
    int IconIndex() const { return m_index; }
    void setCycleInterval(int ms);
    int CycleInterval() const { return m_interval; }
    void setCycleIcons(bool on);
    bool CycleIcons() const { return m_cycle; }
    void setMinimizeToTray(bool on);
    bool MinimizeToTray() const { return m_minimizeToTray; }
    void setIconVisible(bool on);
    bool IconVisible() const { return m_visible; }

    // Minimises the application: into the tray when MinimizeToTray is on and
    // the desktop has a tray, else to a taskbar button.
    void minimizeApplication();
    // Brings the main window back from the tray or the taskbar, normal state.
    void restoreApplication();
    bool applicationMinimized() const;

    // Replaces the look for a tray, for tests; an empty probe restores it.
    void setTrayProbe(std::function<bool()> probe) { m_trayProbe = std::move(probe); }

    // The desktop's tray came (true) or went (false).
    void desktopTrayChanged(bool available);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void advance();
    void applyIcon();
    void updateTimer();
    bool hasTray() const;
    void hideIntoTray();
    void intoTray();
    void makeTrayIcon();

    QWidget* m_window;
    QSystemTrayIcon* m_tray;  // made when first shown: see makeTrayIcon()
    TrayWatch* m_watch;
    QTimer* m_cycleTimer;
    QTimer* m_settleTimer;  // a minimise must last a moment before it hides
    QList<QIcon> m_icons;
    int m_index = 0;
    int m_interval = 400;
    bool m_cycle = false;
    bool m_minimizeToTray = false;
    bool m_visible = false;
    bool m_inTray = false;         // hidden by minimise-to-tray and not restored since
    bool m_minimizedOnce = false;  // the application was minimised at least once
    std::function<bool()> m_trayProbe;
};
