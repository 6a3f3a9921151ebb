#include "platform/traywatch.h"

#include "platform/statusnotifierwatch.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>
#include <string>

#ifdef QD_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

constexpr int kPollMs = 1000;

}  // namespace

#ifdef QD_HAVE_XCB

// The watch's own X connection and what it knows of the tray's owner.
struct TrayWatch::X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t selection = 0;
    xcb_atom_t manager = 0;
    xcb_window_t owner = 0;
    QSocketNotifier* notifier = nullptr;

    ~X11() {
        if (connection) xcb_disconnect(connection);
    }

    xcb_atom_t atom(const std::string& name) {
        auto cookie =
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t result = reply ? reply->atom : 0;
        std::free(reply);
        return result;
    }

    bool open() {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) return false;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) return false;
        root = it.data->root;
        selection = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
        manager = atom("MANAGER");
        if (!selection || !manager) return false;
        // A new tray announces itself with a MANAGER message to the root
        // window, delivered to clients that watch its structure.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        return true;
    }

    // Reads the selection's owner and watches its window for destruction.
    // The owner is looked up after the watch is set: a tray that goes in
    // between either is seen gone by the lookup or sends its destroy event.
    bool readOwner() {
        auto cookie = xcb_get_selection_owner(connection, selection);
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(connection, cookie, nullptr);
        owner = reply ? reply->owner : 0;
        std::free(reply);
        if (owner) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_void_cookie_t set =
                xcb_change_window_attributes_checked(connection, owner, XCB_CW_EVENT_MASK, &mask);
            if (xcb_generic_error_t* error = xcb_request_check(connection, set)) {
                std::free(error);  // the owner went away meanwhile
                owner = 0;
            }
        }
        return owner != 0;
    }

    // Drains the events; true when one of them can mean a change of owner.
    bool drain() {
        bool relevant = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            switch (event->response_type & 0x7f) {
                case XCB_CLIENT_MESSAGE: {
                    auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if (message->type == manager && message->data.data32[1] == selection)
                        relevant = true;
                    break;
                }
                case XCB_DESTROY_NOTIFY: {
                    auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                    if (destroyed->window == owner) relevant = true;
                    break;
                }
                default:
                    break;
            }
            std::free(event);
        }
        return relevant;
    }
};

#else

struct TrayWatch::X11 {};

#endif

TrayWatch::TrayWatch(QObject* parent) : QObject(parent), m_items(new StatusNotifierWatch(this)) {
    connect(m_items, &StatusNotifierWatch::changed, this, &TrayWatch::publish);
#ifdef QD_HAVE_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto x11 = std::make_unique<X11>();
        if (x11->open()) {
            x11->notifier = new QSocketNotifier(xcb_get_file_descriptor(x11->connection),
                                                QSocketNotifier::Read, this);
            connect(x11->notifier, &QSocketNotifier::activated, this, [this] {
                if (xcb_connection_has_error(m_x11->connection)) {
                    // The X server went away; nothing more can be learnt.
                    m_x11->notifier->setEnabled(false);
                    return;
                }
                // Reading the owner waits for a reply, and events that come
                // meanwhile wait in the connection's queue, not in the socket:
                // drain until nothing that matters is left.
                while (m_x11->drain()) update(m_x11->readOwner());
                xcb_flush(m_x11->connection);
            });
            update(x11->readOwner());
            m_x11 = std::move(x11);
            return;
        }
    }
#endif
    update(QSystemTrayIcon::isSystemTrayAvailable());
    auto* timer = new QTimer(this);
    timer->setInterval(kPollMs);
    connect(timer, &QTimer::timeout, this, &TrayWatch::poll);
    timer->start();
}

TrayWatch::~TrayWatch() {
    // The notifier goes before the connection closes its socket under it.
    if (m_x11) delete m_x11->notifier;
}

bool TrayWatch::watchesSelection() const {
    return m_x11 != nullptr;
}

void TrayWatch::poll() {
    update(QSystemTrayIcon::isSystemTrayAvailable());
}

bool TrayWatch::itemHostAvailable() const {
    return m_items->available();
}

bool TrayWatch::ownItemRegistered() const {
    return m_items->hasOwnItem();
}

void TrayWatch::follow(Kind kind) {
    m_kind = kind;
    publish();
}

void TrayWatch::update(bool embedded) {
    m_embedded = embedded;
    publish();
}

void TrayWatch::publish() {
    const bool items = m_items->available();
    const bool available = m_kind == Kind::Embedded ? m_embedded
                           : m_kind == Kind::Items  ? items
                                                    : m_embedded || items;
    if (available == m_available) return;
    m_available = available;
    emit changed(available);
}
