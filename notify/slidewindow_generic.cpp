// Window systems without a cheaper way: Qt moves the window.
#include "notify/slidewindow.h"

#include <QWidget>

SlideWindow::SlideWindow(QWidget* window) : m_window(window) {}

SlideWindow::~SlideWindow() = default;

void SlideWindow::shown() {}

void SlideWindow::moveTo(const QPoint& topLeft) {
    m_window->move(topLeft);
}

void SlideWindow::hiding() {}
