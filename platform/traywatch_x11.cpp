// The tray watch on X11: the manager selection read over a connection of
// the watch's own.
#include "platform/traywatch.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

// The watch's own X connection and what it knows of the tray's owner.
struct TrayWatch::X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t selection = 0;
    xcb_atom_t manager = 0;
    xcb_window_t owner = 0;
    QSocketNotifier* notifier = nullptr;

    ~X11() {
        // The notifier goes before the connection closes its socket under it.
        delete notifier;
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

bool TrayWatch::watchSelection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    std::unique_ptr<X11, X11Deleter> x11(new X11);
    if (!x11->open()) return false;
    x11->notifier =
        new QSocketNotifier(xcb_get_file_descriptor(x11->connection), QSocketNotifier::Read, this);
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
    m_available = x11->readOwner();
    m_x11 = std::move(x11);
    return true;
}

void TrayWatch::X11Deleter::operator()(X11* x11) const {
    delete x11;
}
