// The popup's slide on X11 at the least cost the X server allows.
//
// Moved through Qt, every step of the slide costs far more than the step
// itself: Qt writes the size hints and flushes, the server answers with a
// ConfigureNotify, Qt's configure handling asks the server twice (where the
// window is, and its frame extents) before it believes it, and on the
// slide-in each step exposes a strip that is painted again. Here a step is
// one configure request and nothing comes back.
//
// What this relies on: the popup is an override-redirect window (no window
// manager, no frame, placed exactly where it is asked to be), and nothing but
// this code moves or resizes it while it slides. So the server's
// ConfigureNotify for it can only repeat what this code already told Qt, and
// it is not handed to Qt's configure handling; Qt's record of the geometry is
// written here instead, as that handling would have left it. And since
// nobody else changes the window's structure or properties then, it selects
// no structure or property events while it slides (the map that comes
// before, which Qt waits for to call the window exposed, is already done;
// Qt's own mask is back before the window is hidden).
//
// The server keeps the window's pixels (backing store when mapped, which the
// X server gives through its composite extension), so a step that brings
// more of the window onto the screen needs no repaint; the pixels are the
// ones Qt painted. Without X (another Qt platform plugin) Qt moves the window.
#include "notify/slidewindow.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <private/qhighdpiscaling_p.h>
#include <qpa/qplatformwindow.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Keeps the sliding popups' own ConfigureNotify from Qt.
class OwnConfigureFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& /*eventType*/, void* message,
                           qintptr* /*result*/) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        return configure->event == configure->window &&
               std::find(windows.begin(), windows.end(), configure->window) != windows.end();
    }
    // Touched on the GUI thread only, where Qt also runs this filter.
    std::vector<xcb_window_t> windows;
};

OwnConfigureFilter& ownConfigureFilter() {
    static OwnConfigureFilter* filter = [] {
        auto* f = new OwnConfigureFilter;
        qGuiApp->installNativeEventFilter(f);
        return f;
    }();
    return *filter;
}

// An override-redirect window has no frame, but Qt cannot know that: without
// a frame-extents property it walks the window tree to find a frame whenever
// it wants the frame margins. A property of four zeros answers it at once.
void markFrameless(xcb_connection_t* conn, xcb_window_t window) {
    static const xcb_atom_t atom = [conn] {
        static const char name[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }();
    if (atom == XCB_ATOM_NONE) return;
    const std::uint32_t extents[4] = {0, 0, 0, 0};
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_CARDINAL, 32, 4,
                        extents);
}

void forget(xcb_window_t window) {
    auto& windows = ownConfigureFilter().windows;
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

constexpr std::uint32_t kSlideQuietEvents =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

}  // namespace

SlideWindow::SlideWindow(QWidget* window) : m_window(window) {
    xcb_connection_t* conn = x11Connection();
    if (!conn || !window->testAttribute(Qt::WA_WState_Created)) return;
    const auto native = static_cast<xcb_window_t>(window->winId());
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, native), nullptr),
        &std::free);
    // Only a window that no window manager places is ours alone to move.
    if (!attributes || !attributes->override_redirect) return;
    m_native = native;
    m_qtEventMask = attributes->your_event_mask;
    markFrameless(conn, native);
    const std::uint32_t backingStore = XCB_BACKING_STORE_WHEN_MAPPED;
    xcb_change_window_attributes(conn, native, XCB_CW_BACKING_STORE, &backingStore);
}

SlideWindow::~SlideWindow() {
    // The window goes with its widget: only the filter forgets it.
    if (m_sliding) forget(m_native);
}

void SlideWindow::shown() {
    if (!m_native || m_sliding || !m_window->isVisible()) return;
    xcb_connection_t* conn = x11Connection();
    if (!conn) return;
    m_sliding = true;
    ownConfigureFilter().windows.push_back(m_native);
    const std::uint32_t quiet = m_qtEventMask & ~kSlideQuietEvents;
    xcb_change_window_attributes(conn, m_native, XCB_CW_EVENT_MASK, &quiet);
    xcb_flush(conn);
}

void SlideWindow::moveTo(const QPoint& topLeft) {
    xcb_connection_t* conn = m_sliding ? x11Connection() : nullptr;
    QWindow* window = m_window->windowHandle();
    QPlatformWindow* platform = window ? window->handle() : nullptr;
    if (!conn || !platform) {
        m_window->move(topLeft);
        return;
    }
    const QRect native = QHighDpi::toNativeWindowGeometry(QRect(topLeft, m_window->size()), window);
    // Qt's record first, as its configure handling would write it: then the
    // widget's move finds its window already there and sends nothing itself.
    platform->QPlatformWindow::setGeometry(native);
    m_window->move(topLeft);
    const std::int32_t position[2] = {native.x(), native.y()};
    xcb_configure_window(conn, m_native, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    xcb_flush(conn);
}

void SlideWindow::hiding() {
    if (!m_sliding) return;
    m_sliding = false;
    forget(m_native);
    if (xcb_connection_t* conn = x11Connection()) {
        xcb_change_window_attributes(conn, m_native, XCB_CW_EVENT_MASK, &m_qtEventMask);
        xcb_flush(conn);
    }
}
