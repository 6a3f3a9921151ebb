#pragma once
// Contract:
// - A SlideWindow carries one popup's top-level window to the screen while it
//   slides. Made once the window exists (it has a native window) and before
//   it is shown; shown() once it has been shown; moveTo() for every position
//   of the slide; hiding() before it is hidden for good.
// - moveTo(p) leaves the window where QWidget::move(p) would, on the screen and
//   in Qt's own record (pos(), geometry(), a move event to the widget).
// - What the user sees is the same on every window system. Where it can
//   (X11: slidewindow_x11.cpp, chosen by CMake), a step of the slide costs
//   one request to the display server and no event back; elsewhere
//   (slidewindow_generic.cpp) it is QWidget::move.

#include <cstdint>

class QPoint;
class QWidget;

class SlideWindow {
public:
    explicit SlideWindow(QWidget* window);
    ~SlideWindow();
    SlideWindow(const SlideWindow&) = delete;
    SlideWindow& operator=(const SlideWindow&) = delete;

    void shown();
    void moveTo(const QPoint& topLeft);
    void hiding();

private:
    QWidget* m_window;
    // The X11 half's: the native window while the cheap slide is on (0 when
    // Qt moves the window), and the event mask Qt gave it.
    std::uint32_t m_native = 0;
    std::uint32_t m_qtEventMask = 0;
    bool m_sliding = false;
};
