// The socket calls on POSIX systems.
#include "server/netio.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quoteserver::net {

const short kIn = POLLIN;
const short kOut = POLLOUT;
const short kHangUp = POLLHUP;
const short kError = POLLERR;
const short kInvalid = POLLNVAL;

namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
// Without the flag, the ignored signal set up by startup() keeps a send to a closed peer from
// ending the process; the send then fails with EPIPE.
constexpr int kSendFlags = 0;
#endif

void setNonBlocking(int s) {
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL, 0) | O_NONBLOCK);
}

}  // namespace

PollResult poll(std::vector<PollEntry>& entries, int ms) {
    // Each polling thread keeps its own array, so the memory is reused from call to call and
    // threads need no lock.
    thread_local std::vector<pollfd> fds;
    fds.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        fds[i] = pollfd{static_cast<int>(entries[i].fd), entries[i].events, 0};
    // On either failure the entries keep their old revents, so a caller must look at the result
    // before the flags.
    if (::poll(fds.data(), static_cast<nfds_t>(fds.size()), ms) < 0)
        return errno == EINTR ? PollResult::Interrupted : PollResult::Failed;
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].revents = fds[i].revents;
    return PollResult::Ready;
}

// A peer that closes its end makes a write raise SIGPIPE, which would end
// the process; the feed's TLS connections write without MSG_NOSIGNAL.
void startup() {
    std::signal(SIGPIPE, SIG_IGN);
}

void cleanup() {}

Handle listenTcp(const std::string& host, int port, int& boundPort) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0)
        throw std::runtime_error(std::string("unknown address: ") + ::gai_strerror(rc));
    // Addresses are tried in the resolver's order and the first that binds and listens wins. err
    // keeps the latest failure, the one reported when none does.
    int err = 0;
    int s = -1;
    for (addrinfo* a = list; a && s == -1; a = a->ai_next) {
        s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == -1) {
            err = errno;
            continue;
        }
        // A quick restart may reuse the address; a second server on a busy
        // port is an error (no SO_REUSEPORT).
        int yes = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(s, a->ai_addr, a->ai_addrlen) != 0 || ::listen(s, 128) != 0) {
            err = errno;
            ::close(s);
            s = -1;
        }
    }
    ::freeaddrinfo(list);
    if (s == -1) throw std::runtime_error(std::strerror(err));
    setNonBlocking(s);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    // For port 0 this is the port the system picked. Both families store it in network byte order,
    // hence ntohs.
    boundPort = addr.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return s;
}

Handle acceptConnection(Handle listener) {
    const int s = ::accept(static_cast<int>(listener), nullptr, nullptr);
    // errno is left as accept set it, so wouldBlock() can tell an empty queue from a real failure.
    if (s == -1) return kNone;
    // Linux does not hand the listener's non-blocking mode on to an accepted socket.
    setNonBlocking(s);
    int yes = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return s;
}

void close(Handle s) {
    ::close(static_cast<int>(s));
}

long receive(Handle s, char* buffer, std::size_t size) {
    return static_cast<long>(::recv(static_cast<int>(s), buffer, size, 0));
}

long sendSome(Handle s, const char* data, std::size_t size) {
    return static_cast<long>(::send(static_cast<int>(s), data, size, kSendFlags));
}

// Reads the calling thread's errno, so it must be asked straight after the failed call, before
// anything else can change it.
bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

void shutdownWrite(Handle s) {
    ::shutdown(static_cast<int>(s), SHUT_WR);
}

void shutdownBoth(Handle s) {
    ::shutdown(static_cast<int>(s), SHUT_RDWR);
}

void makeWake(Handle& read, Handle& write) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error(std::strerror(errno));
    setNonBlocking(fds[0]);
    // A full pipe must not hold up the waking thread: the new byte is dropped, and the unread ones
    // already make the poll return.
    setNonBlocking(fds[1]);
    read = fds[0];
    write = fds[1];
}

void wake(Handle write) {
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(static_cast<int>(write), &b, 1);
}

// Empties the pipe, so many wakes cost one pass; the loop ends because the non-blocking read fails
// once nothing is left.
void drainWake(Handle read) {
    char buf[256];
    while (::read(static_cast<int>(read), buf, sizeof buf) > 0) {
    }
}

std::size_t connectionRoom(std::size_t wanted) {
    // Room within the descriptors the process may open, with some left for
    // the rest of the program (the feed's client, files).
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return wanted;
    // A limit of 1024 leaves 960 and 129 leaves 65; a small limit of 100 is halved to 50, and the
    // result is at least 1.
    const auto room =
        lim.rlim_cur > 128 ? lim.rlim_cur - 64 : std::max<rlim_t>(1, lim.rlim_cur / 2);
    return std::min<std::size_t>(wanted, room);
}

}  // namespace quoteserver::net
