#pragma once
// Tells when the desktop's tray comes and goes. A program started at login
// often runs before the panel that holds the tray, and a panel can be
// restarted at any time; the tray icon follows what this reports.
//
// Contract:
// - available() says whether the desktop has a tray now; changed(bool) is
//   emitted on the GUI thread each time that answer changes, and only then.
// - On X11 a tray is the owner of the manager selection _NET_SYSTEM_TRAY_S<n>
//   of the default screen. The watch keeps an X connection of its own, so the
//   event masks it sets on the root window never disturb the toolkit's: it
//   learns of a new tray from the MANAGER message that a tray sends to the
//   root window when it takes the selection, and of a tray gone from the
//   destruction of the owner's window. Every event re-reads the owner, so a
//   missed or stray message cannot leave a wrong answer standing.
// - Elsewhere (another window system, or an X connection that fails) the
//   watch asks the toolkit once a second. On X11 the toolkit's answer is not
//   asked: it can go on naming a tray window that is long gone.

#include <QObject>

#include <functional>
#include <memory>

class TrayWatch : public QObject {
    Q_OBJECT
public:
    explicit TrayWatch(QObject* parent = nullptr);
    ~TrayWatch() override;

    bool available() const { return m_available; }
    // Whether the manager selection is watched (X11), rather than polled.
    bool watchesSelection() const;

signals:
    void changed(bool available);

private:
    void update(bool available);
    void poll();
    // Starts watching the manager selection where the window system has one
    // (traywatch_x11.cpp); false leaves the watch to polling.
    bool watchSelection();

    struct X11;
    struct X11Deleter {
        void operator()(X11* x11) const;
    };
    std::unique_ptr<X11, X11Deleter> m_x11;
    bool m_available = false;
};
