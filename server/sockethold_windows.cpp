/*
 * Gets the second handle by having Winsock describe the socket for this same process and opening a
 * handle from that description.
 */
#include "server/sockethold.h"

#include <winsock2.h>
#include <windows.h>

namespace quoteserver {

std::intptr_t holdSocket(std::intptr_t socket) {
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(static_cast<SOCKET>(socket), ::GetCurrentProcessId(), &info) != 0)
        return kNoHeldSocket;
    // Family, type and protocol are taken from info, so this refers to the existing connection and
    // opens no new one.
    const SOCKET held = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                     &info, 0, WSA_FLAG_OVERLAPPED);
    return held == INVALID_SOCKET ? kNoHeldSocket : static_cast<std::intptr_t>(held);
}

void cutSocket(std::intptr_t held) {
    if (held != kNoHeldSocket) ::shutdown(static_cast<SOCKET>(held), SD_BOTH);
}

void releaseSocket(std::intptr_t held) {
    if (held != kNoHeldSocket) ::closesocket(static_cast<SOCKET>(held));
}

}  // namespace quoteserver
