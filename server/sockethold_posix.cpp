/*
 * Uses dup() for a second descriptor of the same socket: shutdown() through it reaches the
 * library's connection, while close() gives up only ours.
 */
#include "server/sockethold.h"

#include <sys/socket.h>
#include <unistd.h>

namespace quoteserver {

std::intptr_t holdSocket(std::intptr_t socket) {
    const int held = ::dup(static_cast<int>(socket));
    return held < 0 ? kNoHeldSocket : held;
}

void cutSocket(std::intptr_t held) {
    if (held != kNoHeldSocket) ::shutdown(static_cast<int>(held), SHUT_RDWR);
}

void releaseSocket(std::intptr_t held) {
    if (held != kNoHeldSocket) ::close(static_cast<int>(held));
}

}  // namespace quoteserver
