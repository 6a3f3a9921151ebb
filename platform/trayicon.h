#pragma once
// The notification-area icon of the program: shows an icon in the tray,
// cycles it through an image list, and with MinimizeToTray hides the main
// window (and so its taskbar button) whenever it is minimised. Where the
// desktop has no tray, minimising keeps the taskbar button instead, so the
// user is never left without a way back.

#include <QIcon>
#include <QList>
#include <QObject>

class QSystemTrayIcon;
class QTimer;
class QWidget;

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

    static bool trayAvailable();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void advance();
    void applyIcon();

    QWidget* m_window;
    QSystemTrayIcon* m_tray;
    QTimer* m_cycleTimer;
    QList<QIcon> m_icons;
    int m_index = 0;
    int m_interval = 400;
    bool m_cycle = false;
    bool m_minimizeToTray = false;
    bool m_visible = false;
};
