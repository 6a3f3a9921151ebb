#include "server/httpfront.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quoteserver {

namespace {

using Clock = std::chrono::steady_clock;

// How long a closing connection's further bytes are read and dropped.
constexpr std::chrono::milliseconds kLinger{2000};
// How long accepting rests after the system refused a new connection.
constexpr std::chrono::milliseconds kAcceptPause{100};

#ifdef _WIN32
using Socket = SOCKET;
using PollFd = WSAPOLLFD;
constexpr Socket kNoSocket = INVALID_SOCKET;
int pollAll(PollFd* fds, std::size_t n, int ms) {
    return WSAPoll(fds, static_cast<ULONG>(n), ms);
}
void closeSocket(Socket s) {
    ::closesocket(s);
}
bool wouldBlock() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
void setNonBlocking(Socket s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}
#else
using Socket = int;
using PollFd = pollfd;
constexpr Socket kNoSocket = -1;
int pollAll(PollFd* fds, std::size_t n, int ms) {
    return ::poll(fds, static_cast<nfds_t>(n), ms);
}
void closeSocket(Socket s) {
    ::close(s);
}
bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
void setNonBlocking(Socket s) {
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL, 0) | O_NONBLOCK);
}
#endif

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

Socket sock(std::intptr_t s) {
    return static_cast<Socket>(s);
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool tokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::size_t requestHeadEnd(std::string_view in) {
    for (std::size_t i = in.find('\n'); i != std::string_view::npos; i = in.find('\n', i + 1)) {
        if (i + 1 < in.size() && in[i + 1] == '\n') return i + 2;
        if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') return i + 3;
    }
    return std::string_view::npos;
}

ParsedHead parseRequestHead(std::string_view head, const HttpLimits& limits) {
    ParsedHead p;
    const auto fail = [&](int status, const char* why) {
        p.status = status;
        p.why = why;
        return p;
    };
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const std::size_t nl = head.find('\n');
        std::string_view line = head.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        head.remove_prefix(nl == head.npos ? head.size() : nl + 1);
    }
    // A client may send blank lines between requests.
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty()) ++first;
    if (first == lines.size()) return fail(400, "empty request");
    const std::string_view line = lines[first];
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == line.npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == line.npos || line.find(' ', sp2 + 1) != line.npos)
        return fail(400, "malformed request line");
    HttpRequest& r = p.request;
    r.method = line.substr(0, sp1);
    r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    r.version = line.substr(sp2 + 1);
    if (r.method.empty() || !std::all_of(r.method.begin(), r.method.end(), tokenChar))
        return fail(400, "malformed method");
    if (r.target.empty() || r.target.find('\0') != std::string::npos)
        return fail(400, "malformed target");
    if (r.version.rfind("HTTP/", 0) != 0) return fail(400, "malformed version");
    if (r.version != "HTTP/1.1" && r.version != "HTTP/1.0")
        return fail(505, "only HTTP/1.0 and HTTP/1.1");
    for (std::size_t i = first + 1; i < lines.size(); ++i) {
        if (lines[i].empty()) break;
        const std::size_t colon = lines[i].find(':');
        const std::string_view name = lines[i].substr(0, colon);
        if (colon == lines[i].npos || name.empty() ||
            !std::all_of(name.begin(), name.end(), tokenChar))
            return fail(400, "malformed header");
        if (r.headers.size() == limits.maxHeaders) return fail(431, "too many headers");
        r.headers.emplace_back(name, trim(lines[i].substr(colon + 1)));
    }
    if (!r.header("Transfer-Encoding").empty()) return fail(501, "chunked bodies");
    const std::string length = r.header("Content-Length");
    if (!length.empty()) {
        std::size_t n = 0;
        const auto [ptr, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
        if (ec != std::errc() || ptr != length.data() + length.size())
            return fail(400, "malformed Content-Length");
        if (n > limits.maxBody) return fail(413, "body too large");
        p.bodyBytes = n;
    }
    return p;
}

namespace {

bool wantsClose(const HttpRequest& r) {
    const std::string c = r.header("Connection");
    if (iequals(c, "close")) return true;
    return r.version == "HTTP/1.0" && !iequals(c, "keep-alive");
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

struct HttpFront::Conn {
    std::uint64_t id;
    Socket fd;
    std::string in;
    std::string out;
    std::size_t sent = 0;
    bool busy = false;        // a request of this connection is with a worker
    bool closeAfter = false;  // close once out has gone
    bool peerDone = false;    // the client will send no more
    bool served = false;      // at least one answer went out
    bool dead = false;
    bool lingering = false;   // answered and shut for writing; draining what the client still sends
    Clock::time_point since;  // the pending request's first byte, or the start of idling
    Clock::time_point writeStart;
};

HttpFront::HttpFront(HttpHooks hooks, HttpLimits limits)
    : m_hooks(std::move(hooks)), m_limits(limits) {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
}

HttpFront::~HttpFront() {
    stop();
    if (m_listen != -1) closeSocket(sock(m_listen));
    if (m_wakeRead != -1) closeSocket(sock(m_wakeRead));
    if (m_wakeWrite != -1 && m_wakeWrite != m_wakeRead) closeSocket(sock(m_wakeWrite));
#ifdef _WIN32
    WSACleanup();
#endif
}

int HttpFront::listen(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0)
        throw std::runtime_error(std::string("unknown address: ") + ::gai_strerror(rc));
    int err = 0;
    Socket s = kNoSocket;
    for (addrinfo* a = list; a && s == kNoSocket; a = a->ai_next) {
        s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == kNoSocket) {
            err = errno;
            continue;
        }
        // A quick restart may reuse the address; a second server on a busy
        // port is an error (no SO_REUSEPORT).
        int yes = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
        if (::bind(s, a->ai_addr, static_cast<socklen_t>(a->ai_addrlen)) != 0 ||
            ::listen(s, 128) != 0) {
            err = errno;
            closeSocket(s);
            s = kNoSocket;
        }
    }
    ::freeaddrinfo(list);
    if (s == kNoSocket) throw std::runtime_error(std::strerror(err));
    setNonBlocking(s);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    m_listen = static_cast<std::intptr_t>(s);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

void HttpFront::start() {
#ifndef _WIN32
    // Room for the connections within the descriptors the process may open,
    // with some left for the rest of the program (the feed's client, files).
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        const auto room =
            lim.rlim_cur > 128 ? lim.rlim_cur - 64 : std::max<rlim_t>(1, lim.rlim_cur / 2);
        m_limits.maxConnections = std::min<std::size_t>(m_limits.maxConnections, room);
    }
#endif
#ifdef _WIN32
    // A UDP socket that sends to itself wakes the poll.
    Socket w = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    ::bind(w, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(w, reinterpret_cast<sockaddr*>(&a), &len);
    ::connect(w, reinterpret_cast<sockaddr*>(&a), len);
    setNonBlocking(w);
    m_wakeRead = m_wakeWrite = static_cast<std::intptr_t>(w);
#else
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error(std::strerror(errno));
    setNonBlocking(fds[0]);
    setNonBlocking(fds[1]);
    m_wakeRead = fds[0];
    m_wakeWrite = fds[1];
#endif
    for (int i = 0; i < std::max(1, m_limits.workers); ++i)
        m_workers.emplace_back([this] { work(); });
    m_loop = std::thread([this] { loop(); });
}

void HttpFront::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_stopping = true;
    }
    m_jobReady.notify_all();
    if (m_loop.joinable()) {
        wake();
        m_loop.join();
    }
    for (std::thread& t : m_workers) t.join();
    m_workers.clear();
    for (auto& c : m_conns) closeSocket(c->fd);
    m_conns.clear();
}

void HttpFront::wake() {
    const char b = 1;
#ifdef _WIN32
    ::send(sock(m_wakeWrite), &b, 1, 0);
#else
    [[maybe_unused]] const auto n = ::write(static_cast<int>(m_wakeWrite), &b, 1);
#endif
}

void HttpFront::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_jobReady.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        HttpResponse res;
        try {
            res = m_hooks.handle(job.request);
        } catch (const std::exception& e) {
            res = m_hooks.refuse(500, e.what());
        }
        const bool close = res.close || wantsClose(job.request);
        Done done{job.conn, res.abort ? std::string() : serialize(job.request, res, close), close,
                  res.abort};
        if (m_hooks.log)
            m_hooks.log(job.request, res.abort ? "closed" : std::to_string(res.status));
        {
            std::lock_guard lock(m_mutex);
            m_done.push_back(std::move(done));
        }
        wake();
    }
}

std::string HttpFront::serialize(const HttpRequest& req, const HttpResponse& res,
                                 bool close) const {
    std::string out =
        "HTTP/1.1 " + std::to_string(res.status) + " " + reasonPhrase(res.status) + "\r\n";
    if (!res.contentType.empty()) out += "Content-Type: " + res.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (req.method != "HEAD") out += res.body;
    return out;
}

void HttpFront::closeConn(Conn& c) {
    if (c.dead) return;
    c.dead = true;
    closeSocket(c.fd);
}

void HttpFront::refuseAndClose(Conn& c, int status, std::string_view reason,
                               const HttpRequest& req) {
    HttpResponse res = m_hooks.refuse(status, reason);
    if (m_hooks.log) m_hooks.log(req, std::to_string(status));
    c.in.clear();
    c.out = serialize(req, res, true);
    c.sent = 0;
    c.closeAfter = true;
    c.writeStart = Clock::now();
}

// Takes the next whole request out of the connection's buffer, if there is one.
void HttpFront::next(Conn& c) {
    if (c.dead || c.busy || !c.out.empty() || c.closeAfter) return;
    const std::size_t end = requestHeadEnd(c.in);
    if (end == std::string::npos || end > m_limits.maxHead) {
        if (c.in.size() >= m_limits.maxHead) refuseAndClose(c, 431, "request head too large", {});
        return;
    }
    ParsedHead p = parseRequestHead(std::string_view(c.in).substr(0, end), m_limits);
    if (p.status != 0) {
        refuseAndClose(c, p.status, p.why, p.request);
        return;
    }
    if (c.in.size() < end + p.bodyBytes) return;  // the body is still coming
    c.in.erase(0, end + p.bodyBytes);
    c.since = Clock::now();
    c.busy = true;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{c.id, std::move(p.request)});
    }
    m_jobReady.notify_one();
}

void HttpFront::readFrom(Conn& c) {
    if (c.lingering) {
        char drop[4096];
        for (;;) {
            const auto n = ::recv(c.fd, drop, sizeof drop, 0);
            if (n > 0) continue;
            if (n < 0 && wouldBlock()) return;
            closeConn(c);
            return;
        }
    }
    const std::size_t cap = m_limits.maxHead + m_limits.maxBody;
    char buf[8192];
    while (c.in.size() < cap) {
        const std::size_t want = std::min(sizeof buf, cap - c.in.size());
        const auto n = ::recv(c.fd, buf, static_cast<int>(want), 0);
        if (n > 0) {
            if (c.in.empty()) c.since = Clock::now();
            c.in.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && wouldBlock()) break;
        c.peerDone = true;
        break;
    }
    next(c);
    if (c.peerDone && !c.busy && c.out.empty()) closeConn(c);
}

void HttpFront::writeTo(Conn& c) {
    while (c.sent < c.out.size()) {
        const auto n = ::send(
            c.fd, c.out.data() + c.sent,
            static_cast<int>(std::min<std::size_t>(c.out.size() - c.sent, 1 << 20)), kSendFlags);
        if (n > 0) {
            c.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && wouldBlock()) return;
        closeConn(c);
        return;
    }
    c.out.clear();
    c.sent = 0;
    c.served = true;
    if (c.closeAfter) {
        // Closing at once with unread bytes from the client would reset the
        // connection and could destroy the answer on its way; the client gets
        // the end of the answer now and its further bytes are read and dropped
        // for a short while.
#ifdef _WIN32
        ::shutdown(c.fd, SD_SEND);
#else
        ::shutdown(c.fd, SHUT_WR);
#endif
        c.lingering = true;
        c.in.clear();
        c.since = Clock::now();
        return;
    }
    c.since = Clock::now();
    next(c);  // a pipelined request may be waiting
    if (c.peerDone && !c.busy && c.out.empty()) closeConn(c);
}

// Makes room for one more connection: one that is done gives way first,
// then the one that has waited longest for its next request (idle, or
// trickling in a head). Connections whose request is being answered stay.
bool HttpFront::makeRoom() {
    Conn* victim = nullptr;
    for (auto& cp : m_conns) {
        Conn& c = *cp;
        if (c.dead || c.busy || !c.out.empty()) continue;
        if (!victim || (c.lingering && !victim->lingering) ||
            (c.lingering == victim->lingering && c.since < victim->since))
            victim = &c;
    }
    if (!victim) return false;
    closeConn(*victim);
    return true;
}

void HttpFront::acceptAll() {
    for (;;) {
        const auto live = static_cast<std::size_t>(
            std::count_if(m_conns.begin(), m_conns.end(), [](const auto& c) { return !c->dead; }));
        if (live >= m_limits.maxConnections && !makeRoom()) {
            m_acceptPausedUntil = Clock::now() + kAcceptPause;
            return;
        }
        const Socket s = ::accept(sock(m_listen), nullptr, nullptr);
        if (s == kNoSocket) {
            // Out of descriptors or memory: the listening socket stays
            // readable, so waiting on it at once again would spin.
            if (!wouldBlock()) m_acceptPausedUntil = Clock::now() + kAcceptPause;
            return;
        }
        setNonBlocking(s);
        int yes = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
        auto c = std::make_unique<Conn>();
        c->id = m_nextId++;
        c->fd = s;
        c->since = Clock::now();
        m_conns.push_back(std::move(c));
    }
}

void HttpFront::loop() {
    std::vector<PollFd> fds;
    std::vector<Conn*> polled;  // the connection of each fds entry from firstConn on
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
        }
        const auto now = Clock::now();
        // Time-outs.
        for (auto& cp : m_conns) {
            Conn& c = *cp;
            if (c.dead || c.busy) continue;
            if (c.lingering) {
                if (now - c.since > kLinger) closeConn(c);
            } else if (!c.out.empty()) {
                if (now - c.writeStart > m_limits.writeTimeout) closeConn(c);
            } else if (!c.in.empty()) {
                if (now - c.since > m_limits.headTimeout) {
                    refuseAndClose(c, 408, "the request did not come in time", {});
                    writeTo(c);
                }
            } else if (now - c.since > (c.served ? m_limits.idleTimeout : m_limits.headTimeout)) {
                closeConn(c);
            }
        }
        m_conns.erase(std::remove_if(m_conns.begin(), m_conns.end(),
                                     [](const auto& c) { return c->dead && !c->busy; }),
                      m_conns.end());

        // Only real sockets go in (Windows reports an invalid one as such):
        // the wake-up, the listening socket while accepting, and the
        // connections that wait for something. One whose request is with a
        // worker is left out, or poll would report its hang-up again and again.
        fds.clear();
        polled.clear();
        fds.push_back(PollFd{sock(m_wakeRead), POLLIN, 0});
        const bool accepting = now >= m_acceptPausedUntil;
        if (accepting) fds.push_back(PollFd{sock(m_listen), POLLIN, 0});
        const std::size_t firstConn = fds.size();
        for (auto& cp : m_conns) {
            Conn& c = *cp;
            if (c.dead) continue;
            short events = 0;
            if (!c.out.empty()) events |= POLLOUT;
            if (!c.busy && c.out.empty() && (!c.peerDone || c.lingering)) events |= POLLIN;
            if (events == 0) continue;
            fds.push_back(PollFd{c.fd, events, 0});
            polled.push_back(&c);
        }
        // Wake up in time for the nearest time-out.
        auto wait = std::chrono::milliseconds(accepting ? 1000 : kAcceptPause.count());
        for (const auto& cp : m_conns) {
            const Conn& c = *cp;
            if (c.dead || c.busy) continue;
            const auto limit = !c.out.empty()               ? m_limits.writeTimeout
                               : !c.in.empty() || !c.served ? m_limits.headTimeout
                                                            : m_limits.idleTimeout;
            const auto base = c.out.empty() ? c.since : c.writeStart;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(base + limit - now);
            wait = std::max(std::chrono::milliseconds(1),
                            std::min(wait, left + std::chrono::milliseconds(1)));
        }
        if (pollAll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0) {
#ifndef _WIN32
            if (errno == EINTR) continue;
#endif
            return;
        }
        if (fds[0].revents) {
            char buf[256];
#ifdef _WIN32
            while (::recv(sock(m_wakeRead), buf, sizeof buf, 0) > 0) {
            }
#else
            while (::read(static_cast<int>(m_wakeRead), buf, sizeof buf) > 0) {
            }
#endif
        }
        // Connections get their polled events before finished answers
        // change what they wait for.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Conn& c = *polled[i];
            const short ev = fds[firstConn + i].revents;
            if (c.dead || ev == 0) continue;
            if (ev & POLLOUT) writeTo(c);
            if (!c.dead && (ev & (POLLIN | POLLHUP | POLLERR))) {
                if (c.busy || !c.out.empty()) {
                    if (ev & POLLERR) closeConn(c);
                } else {
                    readFrom(c);
                }
            }
            if (ev & POLLNVAL) closeConn(c);
        }
        std::deque<Done> done;
        {
            std::lock_guard lock(m_mutex);
            done.swap(m_done);
        }
        for (Done& d : done) {
            const auto it = std::find_if(m_conns.begin(), m_conns.end(),
                                         [&](const auto& c) { return c->id == d.conn; });
            if (it == m_conns.end()) continue;
            Conn& c = **it;
            c.busy = false;
            if (c.dead) continue;
            if (d.abort) {
#ifdef _WIN32
                ::shutdown(c.fd, SD_BOTH);
#else
                ::shutdown(c.fd, SHUT_RDWR);
#endif
                closeConn(c);
                continue;
            }
            c.out = std::move(d.bytes);
            c.sent = 0;
            c.closeAfter = d.close;
            c.writeStart = Clock::now();
            writeTo(c);
        }
        if (accepting && fds[1].revents) acceptAll();  // after the connections: it may add some
    }
}

}  // namespace quoteserver
