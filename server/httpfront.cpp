/*
 * Runs an HTTP server as one loop thread that owns the sockets and a pool of workers that build
 * answers. Bytes read into a connection's buffer are cut into requests, queued as jobs, answered
 * by a worker and handed back as finished bytes, which the loop writes out. The two sides share
 * only the job queue, the done queue and the stop flag, under one mutex; a wake-up handle
 * interrupts poll when an answer is ready. Connection state is touched without a lock, so it must
 * stay on the loop thread. Call listen, then start, then stop.
 */
#include "server/httpfront.h"

#include "platform/ascii.h"
#include "server/netio.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quoteserver {

namespace {

using Clock = std::chrono::steady_clock;

// How long a closing connection's further bytes are read and dropped.
constexpr std::chrono::milliseconds kLinger{2000};
// How long accepting rests after the system refused a new connection.
constexpr std::chrono::milliseconds kAcceptPause{100};

// The range test comes first for a reason: strchr also finds the terminating zero, so a NUL byte
// would otherwise count as a listed separator.
bool tokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

bool wantsClose(const HttpRequest& r) {
    const std::string c = r.header("Connection");
    if (ascii::equalsNoCase(c, "close")) return true;
    return r.version == "HTTP/1.0" && !ascii::equalsNoCase(c, "keep-alive");
}

}  // namespace

// Accepts mixed line ends by looking only at what follows each LF. For "A\r\n\r\n" the first LF is
// at 2, CR and LF follow at 3 and 4, and the result is 5, the length of the head.
std::size_t requestHeadEnd(std::string_view in) {
    for (std::size_t i = in.find('\n'); i != std::string_view::npos; i = in.find('\n', i + 1)) {
        if (i + 1 < in.size() && in[i + 1] == '\n') return i + 2;
        if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') return i + 3;
    }
    return std::string_view::npos;
}

ParsedHead parseRequestHead(std::string_view head, const HttpLimits& limits) {
    ParsedHead p;
    // Returns a copy of p with whatever was parsed so far, so a refusal can still be logged with
    // its method and target.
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
    // Without the npos test, sp1 + 1 would wrap to 0 and search the line from its start.
    const std::size_t sp2 = sp1 == line.npos ? sp1 : line.find(' ', sp1 + 1);
    // Exactly two spaces are required. "GET /q HTTP/1.1" has them at 3 and 6, which makes the
    // target the 2 characters from 4; a third space anywhere is refused.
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
    // Something that is not HTTP at all gets 400, while a well-formed but unsupported version such
    // as HTTP/2.0 falls through to the 505 below.
    if (r.version.rfind("HTTP/", 0) != 0) return fail(400, "malformed version");
    if (r.version != "HTTP/1.1" && r.version != "HTTP/1.0")
        return fail(505, "only HTTP/1.0 and HTTP/1.1");
    for (std::size_t i = first + 1; i < lines.size(); ++i) {
        if (lines[i].empty()) break;
        const std::size_t colon = lines[i].find(':');
        const std::string_view name = lines[i].substr(0, colon);
        // A space is no token character, so this also refuses a blank before the colon and a
        // continuation line that starts with a space. The npos test must precede the use of colon
        // + 1 below.
        if (colon == lines[i].npos || name.empty() ||
            !std::all_of(name.begin(), name.end(), tokenChar))
            return fail(400, "malformed header");
        // Tested before the append, so exactly maxHeaders are accepted and the next one is
        // refused.
        if (r.headers.size() == limits.maxHeaders) return fail(431, "too many headers");
        r.headers.emplace_back(name, ascii::trim(lines[i].substr(colon + 1), ascii::httpSpace));
    }
    if (!r.header("Transfer-Encoding").empty()) return fail(501, "chunked bodies");
    const std::string length = r.header("Content-Length");
    if (!length.empty()) {
        std::size_t n = 0;
        // Parsing into an unsigned type rejects a sign, and a number too large for size_t sets ec.
        // Comparing ptr with the end rejects trailing characters, as in "12a".
        const auto [ptr, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
        if (ec != std::errc() || ptr != length.data() + length.size())
            return fail(400, "malformed Content-Length");
        // Besides limiting the client, this bound guarantees that head and body together fit the
        // read cap in readFrom, so next can wait for the whole body.
        if (n > limits.maxBody) return fail(413, "body too large");
        p.bodyBytes = n;
    }
    return p;
}

// Returns a copy. A header that is present but empty looks the same as a missing one, which
// callers here treat alike.
std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (ascii::equalsNoCase(k, name)) return v;
    return {};
}

const char* reasonPhrase(int status) {
    static constexpr std::pair<int, const char*> kReasons[] = {
        {200, "OK"},
        {400, "Bad Request"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {413, "Content Too Large"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {503, "Service Unavailable"},
        {505, "HTTP Version Not Supported"}};
    for (const auto& [code, reason] : kReasons)
        if (code == status) return reason;
    return "Unknown";
}

// State of one client, used by the loop thread alone. Workers get the id and never a pointer, so a
// connection may disappear while its request is being answered.
struct HttpFront::Conn {
    std::uint64_t id;
    net::Handle fd;
    std::string in;
    // Non-empty means an answer is still being sent; reading and taking further requests wait
    // until it is empty.
    std::string out;
    std::size_t sent = 0;
    bool busy = false;        // a request of this connection is with a worker
    bool closeAfter = false;  // close once out has gone
    bool peerDone = false;    // the client will send no more
    bool served = false;      // at least one answer went out
    // The socket is closed, but the entry stays in m_conns until enforceTimeouts removes it.
    bool dead = false;
    bool lingering = false;   // answered and shut for writing; draining what the client still sends
    Clock::time_point since;  // the pending request's first byte, or the start of idling
    // Set when an answer is queued and not moved by partial sends, so writeTimeout covers the
    // whole answer.
    Clock::time_point writeStart;
};

HttpFront::HttpFront(HttpHooks hooks, HttpLimits limits)
    : m_hooks(std::move(hooks)), m_limits(limits) {
    net::startup();
}

// Threads must end before the handles they use are closed, and net::cleanup comes last. Both wake
// ends may be the same handle, which is then closed once.
HttpFront::~HttpFront() {
    stop();
    if (m_listen != net::kNone) net::close(m_listen);
    if (m_wakeRead != net::kNone) net::close(m_wakeRead);
    if (m_wakeWrite != net::kNone && m_wakeWrite != m_wakeRead) net::close(m_wakeWrite);
    net::cleanup();
}

int HttpFront::listen(const std::string& host, int port) {
    int bound = 0;
    m_listen = net::listenTcp(host, port, bound);
    return bound;
}

// The connection limit and the wake-up handles are settled before any thread exists, because the
// threads use them without a lock. At least one worker runs even if the limit says 0 or less.
void HttpFront::start() {
    m_limits.maxConnections = net::connectionRoom(m_limits.maxConnections);
    net::makeWake(m_wakeRead, m_wakeWrite);
    for (int i = 0; i < std::max(1, m_limits.workers); ++i)
        m_workers.emplace_back([this] { work(); });
    m_loop = std::thread([this] { loop(); });
}

// Waits for handlers already running, while jobs still queued are dropped unanswered. The flag is
// never cleared, so a stopped front cannot be started again.
void HttpFront::stop() {
    {
        // Setting the flag under the mutex keeps a worker from missing the notification between
        // testing its condition and going to sleep.
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_stopping = true;
    }
    m_jobReady.notify_all();
    if (m_loop.joinable()) {
        net::wake(m_wakeWrite);
        m_loop.join();
    }
    for (std::thread& t : m_workers) t.join();
    m_workers.clear();
    for (auto& c : m_conns) net::close(c->fd);
    m_conns.clear();
}

void HttpFront::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_jobReady.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            // Stopping is tested before the queue, so a worker leaves even when jobs remain.
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        HttpResponse res;
        try {
            // Runs without the lock, so a slow handler holds up neither the loop nor the other
            // workers. Several workers can be in the hooks at the same time, including refuse and
            // log below.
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
        // The answer is queued before the wake-up, so the loop finds it when it looks.
        net::wake(m_wakeWrite);
    }
}

std::string HttpFront::serialize(const HttpRequest& req, const HttpResponse& res,
                                 bool close) const {
    std::string out =
        "HTTP/1.1 " + std::to_string(res.status) + " " + reasonPhrase(res.status) + "\r\n";
    if (!res.contentType.empty()) out += "Content-Type: " + res.contentType + "\r\n";
    // The length is that of the full body even for HEAD, where the body itself is left out below.
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (req.method != "HEAD") out += res.body;
    return out;
}

// Only marks the entry and closes the socket. Erasing it here would leave dangling pointers in the
// polled list that serveEvents walks.
void HttpFront::closeConn(Conn& c) {
    if (c.dead) return;
    c.dead = true;
    net::close(c.fd);
}

// Queues the refusal without sending it; the caller or the next writable event does that. Pending
// input is thrown away, and closeAfter stops next from taking another request.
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
    // One request at a time per connection is what keeps pipelined answers in order.
    if (c.dead || c.busy || !c.out.empty() || c.closeAfter) return;
    const std::size_t end = requestHeadEnd(c.in);
    if (end == std::string::npos || end > m_limits.maxHead) {
        // Any head longer than maxHead ends up here, since the buffer then holds at least that
        // many bytes. With a smaller buffer the blank line may still come.
        if (c.in.size() >= m_limits.maxHead) refuseAndClose(c, 431, "request head too large", {});
        return;
    }
    ParsedHead p = parseRequestHead(std::string_view(c.in).substr(0, end), m_limits);
    if (p.status != 0) {
        refuseAndClose(c, p.status, p.why, p.request);
        return;
    }
    // With a head of 120 bytes and a Content-Length of 30, 150 bytes are needed. If 200 are
    // buffered, the erase below leaves 50 as the start of the next request.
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
        long n;
        while ((n = net::receive(c.fd, drop, sizeof drop)) > 0) continue;
        if (n == 0 || !net::wouldBlock()) closeConn(c);
        return;
    }
    // By default 16384 + 65536 = 81920 bytes. A full buffer cannot get stuck: it holds either a
    // whole request or a head that next refuses.
    const std::size_t cap = m_limits.maxHead + m_limits.maxBody;
    char buf[8192];
    while (c.in.size() < cap) {
        const std::size_t want = std::min(sizeof buf, cap - c.in.size());
        const auto n = net::receive(c.fd, buf, want);
        if (n > 0) {
            // Set for the first byte only; renewing it on each read would let a slow client hold
            // off the time-out forever.
            if (c.in.empty()) c.since = Clock::now();
            c.in.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && net::wouldBlock()) break;
        // Both an orderly end and a receive error count as the client being done.
        c.peerDone = true;
        break;
    }
    next(c);
    // A client may stop sending after a complete request and still get its answer; only a
    // connection with nothing left to answer is closed.
    if (c.peerDone && !c.busy && c.out.empty()) closeConn(c);
}

void HttpFront::writeTo(Conn& c) {
    while (c.sent < c.out.size()) {
        const auto n = net::sendSome(c.fd, c.out.data() + c.sent,
                                     std::min<std::size_t>(c.out.size() - c.sent, 1 << 20));
        if (n > 0) {
            c.sent += static_cast<std::size_t>(n);
            continue;
        }
        // The socket's buffer is full. sent keeps the position, and pollSet asks for writability
        // because out is not empty.
        if (n < 0 && net::wouldBlock()) return;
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
        net::shutdownWrite(c.fd);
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
        // A lingering connection is chosen even over one that has been idle longer; between two of
        // the same kind the earlier since loses its place.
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
        // Dead entries stay in the list until the next pass of the loop, so they must not count
        // towards the limit.
        const auto live = static_cast<std::size_t>(
            std::count_if(m_conns.begin(), m_conns.end(), [](const auto& c) { return !c->dead; }));
        if (live >= m_limits.maxConnections && !makeRoom()) {
            // The pause takes the listening socket out of the poll set, which otherwise would
            // report the waiting client at once, again and again.
            m_acceptPausedUntil = Clock::now() + kAcceptPause;
            return;
        }
        const net::Handle s = net::acceptConnection(m_listen);
        if (s == net::kNone) {
            // Out of descriptors or memory: the listening socket stays
            // readable, so waiting on it at once again would spin.
            if (!net::wouldBlock()) m_acceptPausedUntil = Clock::now() + kAcceptPause;
            return;
        }
        auto c = std::make_unique<Conn>();
        c->id = m_nextId++;
        c->fd = s;
        c->since = Clock::now();
        m_conns.push_back(std::move(c));
    }
}

// When the connection's present wait ends: lingering, writing, a request
// coming in, or idle between requests.
Clock::time_point HttpFront::deadline(const Conn& c) const {
    if (c.lingering) return c.since + kLinger;
    if (!c.out.empty()) return c.writeStart + m_limits.writeTimeout;
    // A new connection that has sent nothing gets headTimeout, as does one with a partial request;
    // idleTimeout applies only after an answer with an empty buffer.
    const bool waitingForRequest = !c.in.empty() || !c.served;
    return c.since + (waitingForRequest ? m_limits.headTimeout : m_limits.idleTimeout);
}

void HttpFront::enforceTimeouts(Clock::time_point now) {
    for (auto& cp : m_conns) {
        Conn& c = *cp;
        // A busy connection has no deadline here, so a handler may take as long as it needs.
        if (c.dead || c.busy || now <= deadline(c)) continue;
        // Only a client that began a request is told 408; a silent, lingering or non-reading one
        // is just closed.
        if (!c.lingering && c.out.empty() && !c.in.empty()) {
            refuseAndClose(c, 408, "the request did not come in time", {});
            writeTo(c);
        } else {
            closeConn(c);
        }
    }
    // Erasing happens before pollSet collects pointers for this pass. A dead entry that is still
    // busy waits until sendFinished clears busy.
    m_conns.erase(std::remove_if(m_conns.begin(), m_conns.end(),
                                 [](const auto& c) { return c->dead && !c->busy; }),
                  m_conns.end());
}

// Only real sockets go in (Windows reports an invalid one as such): the
// wake-up, the listening socket while accepting, and the connections that
// wait for something. One whose request is with a worker is left out, or poll
// would report its hang-up again and again. Returns the index of the first
// connection's entry; polled gets the connection of each from there on.
std::size_t HttpFront::pollSet(bool accepting, std::vector<net::PollEntry>& fds,
                               std::vector<Conn*>& polled) {
    fds.clear();
    polled.clear();
    // The loop relies on this order: the wake-up is entry 0 and the listening socket, when
    // present, entry 1.
    fds.push_back(net::PollEntry{m_wakeRead, net::kIn, 0});
    if (accepting) fds.push_back(net::PollEntry{m_listen, net::kIn, 0});
    const std::size_t firstConn = fds.size();
    for (auto& cp : m_conns) {
        Conn& c = *cp;
        if (c.dead) continue;
        short events = 0;
        if (!c.out.empty()) events |= net::kOut;
        // After the client's end of data the socket stays readable, so polling it for input again
        // would spin.
        if (!c.busy && c.out.empty() && (!c.peerDone || c.lingering)) events |= net::kIn;
        if (events == 0) continue;
        fds.push_back(net::PollEntry{c.fd, events, 0});
        polled.push_back(&c);
    }
    return firstConn;
}

// How long poll may wait: until the nearest time-out.
int HttpFront::pollWait(Clock::time_point now, bool accepting) const {
    // While accepting rests, the wait is at most the pause itself, so that it resumes on time.
    auto wait = accepting ? std::chrono::milliseconds(1000) : kAcceptPause;
    for (const auto& cp : m_conns) {
        const Conn& c = *cp;
        if (c.dead || c.busy) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline(c) - now);
        // The cast drops fractions, so one millisecond is added to wake after the deadline: 7.4 ms
        // left becomes 7, then 8. An overdue deadline still gives 1, never a negative wait.
        wait = std::max(std::chrono::milliseconds(1),
                        std::min(wait, left + std::chrono::milliseconds(1)));
    }
    return static_cast<int>(wait.count());
}

void HttpFront::serveEvents(const std::vector<net::PollEntry>& fds, std::size_t firstConn,
                            const std::vector<Conn*>& polled) {
    for (std::size_t i = 0; i < polled.size(); ++i) {
        Conn& c = *polled[i];
        const short ev = fds[firstConn + i].revents;
        if (c.dead || ev == 0) continue;
        if (ev & net::kOut) writeTo(c);
        if (!c.dead && (ev & (net::kIn | net::kHangUp | net::kError))) {
            // writeTo may just have started the next request or queued a refusal, so the state is
            // tested afresh here. A mere hang-up does not cancel a pending answer.
            if (c.busy || !c.out.empty()) {
                if (ev & net::kError) closeConn(c);
            } else {
                readFrom(c);
            }
        }
        if (ev & net::kInvalid) closeConn(c);
    }
}

// Hands the workers' finished answers to their connections.
void HttpFront::sendFinished() {
    std::deque<Done> done;
    {
        std::lock_guard lock(m_mutex);
        // Swapping the queue out keeps the lock short; the sends below run without it.
        done.swap(m_done);
    }
    for (Done& d : done) {
        const auto it = std::find_if(m_conns.begin(), m_conns.end(),
                                     [&](const auto& c) { return c->id == d.conn; });
        if (it == m_conns.end()) continue;
        Conn& c = **it;
        // Cleared even for a dead connection, since enforceTimeouts keeps busy entries.
        c.busy = false;
        if (c.dead) continue;
        if (d.abort) {
            net::shutdownBoth(c.fd);
            closeConn(c);
            continue;
        }
        c.out = std::move(d.bytes);
        c.sent = 0;
        c.closeAfter = d.close;
        c.writeStart = Clock::now();
        // Tries to send at once instead of waiting for poll to report the socket writable.
        writeTo(c);
    }
}

void HttpFront::loop() {
    std::vector<net::PollEntry> fds;
    std::vector<Conn*> polled;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
        }
        // One reading of the clock serves the whole pass, so pollSet and pollWait agree on whether
        // accepting is paused.
        const auto now = Clock::now();
        enforceTimeouts(now);
        const bool accepting = now >= m_acceptPausedUntil;
        const std::size_t firstConn = pollSet(accepting, fds, polled);
        const net::PollResult result = net::poll(fds, pollWait(now, accepting));
        if (result == net::PollResult::Interrupted) continue;
        if (result == net::PollResult::Failed) return;
        // Drained before sendFinished empties the queue: an answer queued after that leaves a
        // fresh wake-up for the next poll.
        if (fds[0].revents) net::drainWake(m_wakeRead);
        // Connections get their polled events before finished answers
        // change what they wait for.
        serveEvents(fds, firstConn, polled);
        sendFinished();
        if (accepting && fds[1].revents) acceptAll();  // after the connections: it may add some
    }
}

}  // namespace quoteserver
