// The yardstick of the weight bench: the least a Qt 6 tray program is, one
// tray icon and one hidden window, doing nothing.
#include "bench/trayyardstick.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TrayYardstick yardstick;
    return app.exec();
}
