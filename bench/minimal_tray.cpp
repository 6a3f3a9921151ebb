// The yardstick of the weight bench: the least a Qt 6 tray program is, one
// tray icon and one hidden window, doing nothing.
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    window.winId();  // created, never shown

    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(Qt::white);
    painter.drawEllipse(1, 1, 14, 14);
    painter.end();
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    return app.exec();
}
