#pragma once
// The quote server's HTTP/1.1 side: one thread waits on every connection at
// once, so a client that sends slowly holds nothing but its socket, and a
// few workers build the answers.
//
// Contract:
// - Requests are read whole (head, and a body up to maxBody, which is
//   dropped) before the handler sees them; every client's bytes are bounded
//   by maxHead + maxBody. A head larger than maxHead is answered 431, a
//   larger body 413, chunked bodies 501, a malformed request line or header
//   400, a version other than HTTP/1.0 and 1.1 505; each of these closes
//   the connection.
// - Time-outs: a request (head and body) must arrive whole within
//   headTimeout of its first byte, however slowly it trickles in (408, then
//   close); a connection that sends nothing is closed after headTimeout
//   when new and idleTimeout after an answer; an answer the client does not
//   take within writeTimeout is dropped with its connection.
// - Pipelining: requests that come together on one connection are answered
//   one after another, in order; reading stops while an answer is pending,
//   so a client's queue of requests costs at most its buffer.
// - Keep-alive as HTTP/1.1 says: HTTP/1.1 unless "Connection: close",
//   HTTP/1.0 only with "Connection: keep-alive".
// - HEAD is answered as GET without the body.
// - At most maxConnections at once (fewer when the process may open fewer
//   descriptors). A new one beyond that takes the place of one that is done
//   or has waited longest for its next request; when every connection has
//   a request being answered, new ones wait in the listen backlog.
// - handle runs on a worker; refuse (the answer to a bad or late request)
//   and log run on the connection thread. A handler that throws gets 500.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quoteserver {

namespace net {
struct PollEntry;
}

struct HttpRequest {
    std::string method;
    std::string target;  // raw, as sent
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    // The value of the first header of that name (any case), or empty.
    std::string header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool close = false;  // close the connection after this answer
    bool abort = false;  // close the connection without any answer
};

struct HttpLimits {
    std::size_t maxHead = 16 * 1024;
    std::size_t maxBody = 64 * 1024;
    std::size_t maxHeaders = 100;
    std::chrono::milliseconds headTimeout{5000};
    std::chrono::milliseconds idleTimeout{5000};
    std::chrono::milliseconds writeTimeout{60000};
    std::size_t maxConnections = 1000;
    int workers = 8;
};

struct HttpHooks {
    std::function<HttpResponse(const HttpRequest&)> handle;
    std::function<HttpResponse(int status, std::string_view reason)> refuse;
    // After each answer (or abort) is queued: the request (method and target
    // may be empty for one that could not be read) and the status text.
    std::function<void(const HttpRequest&, const std::string& status)> log;
};

const char* reasonPhrase(int status);

// Where a request head ends in the bytes received (just past its blank
// line, which may be LF LF or CR LF CR LF), or npos.
std::size_t requestHeadEnd(std::string_view in);

struct ParsedHead {
    int status = 0;  // 0: a good request; else the status to refuse it with
    const char* why = "";
    HttpRequest request;
    std::size_t bodyBytes = 0;  // from Content-Length
};
// Parses a whole head (as requestHeadEnd delimits it).
ParsedHead parseRequestHead(std::string_view head, const HttpLimits& limits);

class HttpFront {
public:
    HttpFront(HttpHooks hooks, HttpLimits limits);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Binds and listens; port 0 picks a free one. Returns the port. Throws
    // std::runtime_error with the reason.
    int listen(const std::string& host, int port);
    // Serves on threads of its own until stop().
    void start();
    void stop();

private:
    struct Conn;
    struct Job {
        std::uint64_t conn;
        HttpRequest request;
    };
    struct Done {
        std::uint64_t conn;
        std::string bytes;
        bool close;
        bool abort;
    };

    void loop();
    std::chrono::steady_clock::time_point deadline(const Conn& c) const;
    void enforceTimeouts(std::chrono::steady_clock::time_point now);
    std::size_t pollSet(bool accepting, std::vector<net::PollEntry>& fds,
                        std::vector<Conn*>& polled);
    int pollWait(std::chrono::steady_clock::time_point now, bool accepting) const;
    void serveEvents(const std::vector<net::PollEntry>& fds, std::size_t firstConn,
                     const std::vector<Conn*>& polled);
    void sendFinished();
    void work();
    void acceptAll();
    bool makeRoom();
    void readFrom(Conn& c);
    void writeTo(Conn& c);
    void next(Conn& c);
    void refuseAndClose(Conn& c, int status, std::string_view reason, const HttpRequest& req);
    void closeConn(Conn& c);
    std::string serialize(const HttpRequest& req, const HttpResponse& res, bool close) const;

    HttpHooks m_hooks;
    HttpLimits m_limits;
    std::intptr_t m_listen = -1;
    std::intptr_t m_wakeRead = -1;
    std::intptr_t m_wakeWrite = -1;
    std::vector<std::unique_ptr<Conn>> m_conns;
    std::uint64_t m_nextId = 1;
    std::chrono::steady_clock::time_point m_acceptPausedUntil;

    std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::deque<Job> m_jobs;
    std::deque<Done> m_done;
    bool m_stopping = false;

    std::thread m_loop;
    std::vector<std::thread> m_workers;
};

}  // namespace quoteserver
