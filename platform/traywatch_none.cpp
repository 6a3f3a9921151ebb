// The tray watch where there is no X: the toolkit is asked.
#include "platform/traywatch.h"

struct TrayWatch::X11 {};

void TrayWatch::X11Deleter::operator()(X11* x11) const {
    delete x11;
}

bool TrayWatch::watchSelection() {
    return false;
}
