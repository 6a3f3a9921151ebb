#pragma once
// Tells whether the desktop has a StatusNotifierItem host: the tray that
// Plasma and GNOME (with its AppIndicator extension) offer on the session bus,
// often with no XEmbed tray beside it.
//
// Contract:
// - available() is true while org.kde.StatusNotifierWatcher has an owner on
//   the session bus and says that a host is registered with it
//   (IsStatusNotifierHostRegistered).
// - changed(bool) is emitted on the GUI thread each time that answer changes,
//   and only then. A new owner of the watcher's name (NameOwnerChanged) and
//   the watcher's StatusNotifierHostRegistered and StatusNotifierHostUnregistered
//   make it ask again, without blocking; only the answer to the latest question
//   counts. The watcher's name losing its owner is an answer by itself.
// - The first answer is waited for while the watch is made (at most half a
//   second), so a program that starts into the tray knows it at once.
// - hasOwnItem() is true once the toolkit has put a tray icon of this
//   process's on the bus: it looks for the connection of its own that the
//   toolkit opens for each item, named org.kde.StatusNotifierItem-PID-N.
// - Without a session bus, or where the system has no D-Bus, available() and
//   hasOwnItem() stay false.

#include <QObject>

#include <memory>

class StatusNotifierWatch : public QObject {
    Q_OBJECT
public:
    explicit StatusNotifierWatch(QObject* parent = nullptr);
    ~StatusNotifierWatch() override;

    bool available() const { return m_available; }
    // Whether this process has a StatusNotifierItem on the bus: the toolkit's
    // tray icon, when it chose this kind of tray.
    bool hasOwnItem() const;

signals:
    void changed(bool available);

private slots:
    // The watcher's own signals come here (the bus connects them by name).
    void ask();

private:
    void update(bool available) {
        if (available == m_available) return;
        m_available = available;
        emit changed(available);
    }

    struct Bus;
    std::unique_ptr<Bus> m_bus;
    bool m_available = false;
};
