#pragma once
// What the tests that talk to the X server themselves share: an atom by
// name, a screen's root window, and a client message of 32-bit words as a
// window manager or a tray sends it.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// XCB_ATOM_NONE when the server gives no answer.
inline xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

inline xcb_window_t screenRoot(xcb_connection_t* c, int screenNumber) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    return it.data->root;
}

// Sends a message of type about window, with data as its first three words,
// to destination for those that select mask there (none: to its owner).
inline void sendClientMessage(xcb_connection_t* c, xcb_window_t destination, uint32_t mask,
                              xcb_window_t window, xcb_atom_t type, uint32_t data0, uint32_t data1,
                              uint32_t data2) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = data0;
    event.data.data32[1] = data1;
    event.data.data32[2] = data2;
    xcb_send_event(c, 0, destination, mask, reinterpret_cast<const char*>(&event));
}
