// Asks a window whether its program is responsive, the way a window manager
// does: a _NET_WM_PING client message, which the program answers from its
// event loop by sending it back to the root window. A program whose GUI
// thread is busy answers late or not at all.
//
//   wm_ping WINDOW LIMIT_MS
//
// Prints how long the answer took; exits 0 when it came within LIMIT_MS, 1
// when it did not, 2 on a usage or connection error.
#include "tests/support/xcbclient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <poll.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wm_ping WINDOW LIMIT_MS\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const long limitMs = std::strtol(argv[2], nullptr, 10);
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "wm_ping: no X connection\n");
        return 2;
    }
    const xcb_window_t root = screenRoot(c, screenNumber);
    const xcb_atom_t protocols = internAtom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = internAtom(c, "_NET_WM_PING");

    // The answer goes to the root window, for the window manager, which
    // redirects its children's structure. The server hands it to others who
    // listen to the root's structure too, but only (as tried on Xorg 21.1)
    // when they ask for its own structure beside its children's.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);

    // A stamp of our own, so that only the answer to this ping counts.
    const auto start = std::chrono::steady_clock::now();
    const auto stamp = static_cast<uint32_t>(start.time_since_epoch().count() & 0x7FFFFFFF);
    sendClientMessage(c, window, XCB_EVENT_MASK_NO_EVENT, window, protocols, ping, stamp, window);
    xcb_flush(c);

    const auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const bool answer = (e->response_type & 0x7F) == XCB_CLIENT_MESSAGE && [&] {
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                return m->type == protocols && m->data.data32[0] == ping &&
                       m->data.data32[1] == stamp && m->data.data32[2] == window;
            }();
            std::free(e);
            if (answer) {
                const long ms = static_cast<long>(elapsedMs());
                std::printf("%ld\n", ms);
                xcb_disconnect(c);
                return ms <= limitMs ? 0 : 1;
            }
        }
        if (xcb_connection_has_error(c)) return 2;
        const long left = limitMs - static_cast<long>(elapsedMs());
        if (left <= 0) {
            std::printf("no answer within %ld ms\n", limitMs);
            xcb_disconnect(c);
            return 1;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
}
