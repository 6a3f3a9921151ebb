#include "platform/trayicon.h"

#include "platform/traywatch.h"

#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kSettleMs = 200;

}  // namespace

TrayIcon::TrayIcon(QWidget* mainWindow)
    : QObject(mainWindow),
      m_window(mainWindow),
      m_tray(nullptr),
      m_watch(new TrayWatch(this)),
      m_cycleTimer(new QTimer(this)),
      m_settleTimer(new QTimer(this)) {
    m_cycleTimer->setObjectName(QStringLiteral("cycleTimer"));
    m_cycleTimer->setInterval(m_interval);
    connect(m_cycleTimer, &QTimer::timeout, this, &TrayIcon::advance);
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(kSettleMs);
    connect(m_settleTimer, &QTimer::timeout, this, &TrayIcon::hideIntoTray);
    m_window->installEventFilter(this);
    connect(m_watch, &TrayWatch::changed, this, &TrayIcon::desktopTrayChanged);
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setIconList(const QList<QIcon>& icons) {
    m_icons = icons;
    applyIcon();
    updateTimer();
}

void TrayIcon::setIconIndex(int index) {
    m_index = index;
    applyIcon();
}

void TrayIcon::setCycleInterval(int ms) {
    m_interval = ms;
    updateTimer();
}

void TrayIcon::setCycleIcons(bool on) {
    m_cycle = on;
    updateTimer();
}

void TrayIcon::setMinimizeToTray(bool on) {
    m_minimizeToTray = on;
}

void TrayIcon::setIconVisible(bool on) {
    m_visible = on;
    if (on && !m_tray) {
        makeTrayIcon();
        return;
    }
    if (m_tray) m_tray->setVisible(on);
}

void TrayIcon::makeTrayIcon() {
    // The toolkit picks the kind of tray its icons use once per run, when the
    // first one is made, by what the session bus offers at that moment. Made
    // no earlier than a tray is there, the icon gets a kind the desktop has;
    // from then on only that kind counts. Which one it took shows once it is
    // shown: an item of ours on the bus, or else XEmbed. Should the toolkit
    // ever hide its item from that look, a host registered as the icon was
    // made still tells: the toolkit then always takes the bus.
    const bool host = m_watch->itemHostAvailable();
    m_tray = new QSystemTrayIcon(this);
    applyIcon();
    m_tray->setVisible(true);
    m_watch->follow(m_watch->ownItemRegistered() || host ? TrayWatch::Kind::Items
                                                         : TrayWatch::Kind::Embedded);
}

void TrayIcon::minimizeApplication() {
    m_minimizedOnce = true;
    if (m_minimizeToTray && hasTray()) {
        // Straight into the tray: the window is never mapped, so it never
        // flashes up or leaves a taskbar button behind.
        m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
        intoTray();
        return;
    }
    m_window->showMinimized();
}

void TrayIcon::restoreApplication() {
    m_inTray = false;
    m_settleTimer->stop();
    // Also a window never shown since start opens in the normal state, at
    // its layout position.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool TrayIcon::applicationMinimized() const {
    return m_window->isMinimized() || (m_inTray && !m_window->isVisible());
}

bool TrayIcon::hasTray() const {
    return m_trayProbe ? m_trayProbe() : m_watch->available();
}

void TrayIcon::desktopTrayChanged(bool available) {
    // Without a tray nothing changes: a window in the tray stays hidden rather
    // than pop up whenever the panel restarts, and the icon is docked again
    // by the toolkit when the next tray comes.
    if (!available || !m_minimizeToTray || !m_minimizedOnce) return;
    if (m_window->isMinimized() && !m_inTray) {
        // Minimised to a taskbar button, or, with no window manager yet,
        // still mapped on the screen: either way it belongs in the tray now.
        m_settleTimer->stop();
        intoTray();
        return;
    }
    setIconVisible(true);
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::WindowStateChange &&
        m_window->isMinimized()) {
        m_minimizedOnce = true;
        // Hidden only once the window has stayed minimised for a moment: a
        // window first mapped after starting minimised passes through the
        // minimised state on its way to normal (the window manager honours the
        // initial hint, then our request), and hiding it then would undo a
        // restore. Waiting also keeps us out of the middle of the window
        // manager's own minimise.
        if (m_window->isVisible() && m_minimizeToTray && hasTray()) m_settleTimer->start();
    }
    return QObject::eventFilter(watched, event);
}

void TrayIcon::hideIntoTray() {
    if (m_window->isMinimized() && m_window->isVisible()) intoTray();  // else restored meanwhile
}

void TrayIcon::intoTray() {
    m_window->hide();
    m_inTray = true;
    setIconVisible(true);
}

void TrayIcon::advance() {
    if (m_icons.isEmpty()) return;
    const int next = m_index + 1;
    setIconIndex(next >= 0 && next < m_icons.size() ? next : 0);
}

void TrayIcon::applyIcon() {
    if (!m_tray) return;
    if (m_index >= 0 && m_index < m_icons.size()) m_tray->setIcon(m_icons.at(m_index));
}

void TrayIcon::updateTimer() {
    if (m_cycle && !m_icons.isEmpty() && m_interval >= 1) {
        if (m_cycleTimer->interval() != m_interval) m_cycleTimer->setInterval(m_interval);
        if (!m_cycleTimer->isActive()) m_cycleTimer->start();
    } else {
        m_cycleTimer->stop();
    }
}
