#include "platform/trayicon.h"

#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

TrayIcon::TrayIcon(QWidget* mainWindow)
    : QObject(mainWindow), m_window(mainWindow), m_tray(new QSystemTrayIcon(this)),
      m_cycleTimer(new QTimer(this)) {}
TrayIcon::~TrayIcon() = default;
void TrayIcon::setIconList(const QList<QIcon>& icons) { m_icons = icons; }
void TrayIcon::setIconIndex(int index) { m_index = index; }
void TrayIcon::setCycleInterval(int ms) { m_interval = ms; }
void TrayIcon::setCycleIcons(bool on) { m_cycle = on; }
void TrayIcon::setMinimizeToTray(bool on) { m_minimizeToTray = on; }
void TrayIcon::setIconVisible(bool on) { m_visible = on; }
void TrayIcon::minimizeApplication() { m_window->showMinimized(); }
void TrayIcon::restoreApplication() { m_window->showNormal(); }
bool TrayIcon::applicationMinimized() const { return m_window->isMinimized(); }
bool TrayIcon::trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }
bool TrayIcon::eventFilter(QObject* watched, QEvent* event) { return QObject::eventFilter(watched, event); }
void TrayIcon::advance() {}
void TrayIcon::applyIcon() {}
