#pragma once
// What both yardstick programs of the weight bench hold at the least: one
// hidden window (created, never shown) and one tray icon.

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

class TrayYardstick {
public:
    TrayYardstick() {
        m_window.winId();
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setBrush(Qt::white);
        painter.drawEllipse(1, 1, 14, 14);
        painter.end();
        m_tray.setIcon(QIcon(pixmap));
        m_tray.show();
    }

private:
    QWidget m_window;
    QSystemTrayIcon m_tray;
};
