// The socket calls on Windows (Winsock 2).
#include "server/netio.h"

#include <stdexcept>
#include <system_error>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace quoteserver::net {

const short kIn = POLLIN;
const short kOut = POLLOUT;
const short kHangUp = POLLHUP;
const short kError = POLLERR;
const short kInvalid = POLLNVAL;

namespace {

// INVALID_SOCKET has all bits set, so it becomes kNone (-1) as a Handle and comes back unchanged.
SOCKET sock(Handle s) {
    return static_cast<SOCKET>(s);
}

void setNonBlocking(SOCKET s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

// Winsock codes are Windows system error codes, so the system category has their text.
std::string reason(int code) {
    return std::system_category().message(code);
}

}  // namespace

// There is no interrupted case here: a negative result is Failed, and the entries then keep their
// old revents.
PollResult poll(std::vector<PollEntry>& entries, int ms) {
    thread_local std::vector<WSAPOLLFD> fds;
    fds.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        fds[i] = WSAPOLLFD{sock(entries[i].fd), entries[i].events, 0};
    if (::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms) < 0) return PollResult::Failed;
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].revents = fds[i].revents;
    return PollResult::Ready;
}

// Winsock calls fail until this has run; each WSAStartup that succeeds wants one matching
// WSACleanup.
void startup() {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
}

void cleanup() {
    ::WSACleanup();
}

Handle listenTcp(const std::string& host, int port, int& boundPort) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0)
        throw std::runtime_error("unknown address: " + reason(rc));
    int err = 0;
    SOCKET s = INVALID_SOCKET;
    // Each resolved address is tried until one both binds and listens; a failed socket is closed
    // and s reset, which keeps the loop going.
    for (addrinfo* a = list; a && s == INVALID_SOCKET; a = a->ai_next) {
        s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            err = ::WSAGetLastError();
            continue;
        }
        // A second server on a busy port is an error: exclusive use, since
        // SO_REUSEADDR on Windows would let it steal the port.
        int yes = 1;
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                     sizeof yes);
        if (::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 || ::listen(s, 128) != 0) {
            // The code is read before closesocket, which may replace it.
            err = ::WSAGetLastError();
            ::closesocket(s);
            s = INVALID_SOCKET;
        }
    }
    ::freeaddrinfo(list);
    if (s == INVALID_SOCKET) throw std::runtime_error(reason(err));
    setNonBlocking(s);
    sockaddr_storage addr{};
    int len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    // With port 0 the system chose the port, so it is read back from the bound socket.
    boundPort = addr.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return static_cast<Handle>(s);
}

Handle acceptConnection(Handle listener) {
    const SOCKET s = ::accept(sock(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return kNone;
    setNonBlocking(s);
    int yes = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    return static_cast<Handle>(s);
}

void close(Handle s) {
    ::closesocket(sock(s));
}

long receive(Handle s, char* buffer, std::size_t size) {
    // Winsock takes an int length. A larger size is cut to 2147483647, which a caller meets as an
    // ordinary partial transfer.
    const int n = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    return ::recv(sock(s), buffer, n, 0);
}

long sendSome(Handle s, const char* data, std::size_t size) {
    const int n = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    return ::send(sock(s), data, n, 0);
}

// Winsock keeps its own error code per thread, apart from errno, so ask on the same thread right
// after the failed call.
bool wouldBlock() {
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

void shutdownWrite(Handle s) {
    ::shutdown(sock(s), SD_SEND);
}

void shutdownBoth(Handle s) {
    ::shutdown(sock(s), SD_BOTH);
}

void makeWake(Handle& read, Handle& write) {
    // No pipe takes part in a socket poll: a UDP socket that sends to itself.
    const SOCKET w = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (w == INVALID_SOCKET) throw std::runtime_error(reason(::WSAGetLastError()));
    // The port stays 0, so bind takes a free one; getsockname fetches it and connect makes it the
    // destination, which lets send go without an address and keeps datagrams from other senders
    // out.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    ::bind(w, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(w, reinterpret_cast<sockaddr*>(&a), &len);
    ::connect(w, reinterpret_cast<sockaddr*>(&a), len);
    setNonBlocking(w);
    // Both names hold one socket, so it must be closed only once.
    read = write = static_cast<Handle>(w);
}

void wake(Handle write) {
    const char b = 1;
    ::send(sock(write), &b, 1, 0);
}

void drainWake(Handle read) {
    char buf[256];
    // Each recv takes one datagram, and the non-blocking mode ends the loop when none is left.
    while (::recv(sock(read), buf, sizeof buf, 0) > 0) {
    }
}

// Winsock has no counterpart to the descriptor limit consulted on POSIX, so the wanted number
// stands.
std::size_t connectionRoom(std::size_t wanted) {
    return wanted;
}

}  // namespace quoteserver::net
