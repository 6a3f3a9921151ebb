#pragma once
// Test helper: a stand-in for the exchange's endpoint on loopback that can
// misbehave below HTTP as well: hold its answer, drip its head or body a
// byte at a time, send without end. It counts every request it gets. And a
// listener that resets every connection. POSIX only (the server's tests that use it run on Linux).
//
// Contract:
// - "/stock/index.jsp" always answers at once with a session cookie.
// - Every other path gets what set() says: the body (status 200 unless
//   given), or the fault. One request per connection, then it closes.
// - The destructor ends every connection, however it is held.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace feeddouble {

enum class Fault {
    None,      // the body, at once
    Slow,      // the body after `delay`
    NoAnswer,  // reads the request, never answers
    HeadDrip,  // status line and headers one byte every `delay`
    BodyDrip,  // the head at once, the body one byte every `delay`
    Huge,      // a 50 MB body, as fast as it goes
    Endless,   // a body without length that never ends
};

struct Seen {
    std::string path;
    std::chrono::steady_clock::time_point at;
};

// A listening socket on a free loopback port; port gets its number.
inline int listenOnLoopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Accepts connections and resets them at once.
class Resetter {
public:
    Resetter() : m_fd(listenOnLoopback(16, m_port)) {
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0 || m_stop) {
                    if (c >= 0) ::close(c);
                    return;
                }
                linger l{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                ::close(c);
            }
        });
    }
    ~Resetter() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_port = 0;
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class FeedDouble {
public:
    FeedDouble() {
        m_listen = listenOnLoopback(64, m_port);
        m_accept = std::thread([this] { acceptAll(); });
    }
    ~FeedDouble() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            for (const int fd : m_conns) ::shutdown(fd, SHUT_RDWR);
        }
        m_wake.notify_all();
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_accept.join();
        for (std::thread& t : m_threads) t.join();
    }
    FeedDouble(const FeedDouble&) = delete;
    FeedDouble& operator=(const FeedDouble&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    void set(Fault fault, std::string body = {}, int status = 200,
             std::chrono::milliseconds delay = std::chrono::milliseconds(200),
             std::string extraHeaders = {}) {
        std::lock_guard lock(m_mutex);
        m_fault = fault;
        m_body = std::move(body);
        m_status = status;
        m_delay = delay;
        m_extra = std::move(extraHeaders);
    }

    std::vector<Seen> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    int count(bool cookies) {
        int n = 0;
        for (const Seen& s : seen()) n += (s.path.rfind("/stock/index.jsp", 0) == 0) == cookies;
        return n;
    }
    int queries() { return count(false); }
    int cookies() { return count(true); }

    // Waits until the endpoint has seen n queries, or the time is up.
    bool waitForQueries(int n, std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (queries() < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void acceptAll() {
        for (;;) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            std::lock_guard lock(m_mutex);
            if (fd < 0 || m_stop) {
                if (fd >= 0) ::close(fd);
                return;
            }
            m_conns.push_back(fd);
            m_threads.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Sleeps for d unless the double stops first; false when it stops.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(m_mutex);
        return !m_wake.wait_for(lock, d, [this] { return m_stop; });
    }

    static bool sendAll(int fd, const std::string& s) {
        std::size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool drip(int fd, const std::string& s, std::chrono::milliseconds every) {
        for (char c : s)
            if (!pause(every) || !sendAll(fd, std::string(1, c))) return false;
        return true;
    }

    void serve(int fd) {
        std::string in;
        char buf[4096];
        while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, static_cast<std::size_t>(n));
        }
        const std::size_t sp = in.find(' ');
        const std::string path = in.substr(sp + 1, in.find(' ', sp + 1) - sp - 1);
        Fault fault;
        std::string body, extra;
        int status;
        std::chrono::milliseconds delay;
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back({path, std::chrono::steady_clock::now()});
            fault = m_fault;
            body = m_body;
            status = m_status;
            delay = m_delay;
            extra = m_extra;
        }
        const auto head = [](int code, std::size_t length, const std::string& more) {
            return "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Type: application/json\r\n" +
                   "Content-Length: " + std::to_string(length) + "\r\n" + more +
                   "Connection: close\r\n\r\n";
        };
        if (path.rfind("/stock/index.jsp", 0) == 0) {
            const std::string page = "<html></html>";
            sendAll(fd, head(200, page.size(), "Set-Cookie: JSESSIONID=d; Path=/\r\n") + page);
        } else if (fault == Fault::None) {
            sendAll(fd, head(status, body.size(), extra) + body);
        } else if (fault == Fault::Slow) {
            if (pause(delay)) sendAll(fd, head(status, body.size(), extra) + body);
        } else if (fault == Fault::NoAnswer) {
            pause(std::chrono::hours(1));
        } else if (fault == Fault::HeadDrip) {
            if (drip(fd, head(200, body.size(), extra), delay)) sendAll(fd, body);
        } else if (fault == Fault::BodyDrip) {
            if (sendAll(fd, head(200, body.size(), extra))) drip(fd, body, delay);
        } else if (fault == Fault::Huge) {
            const std::size_t size = std::size_t(50) << 20;
            const std::string chunk(65536, ' ');
            bool ok = sendAll(fd, head(200, size, extra));
            for (std::size_t sent = 0; ok && sent < size; sent += chunk.size())
                ok = sendAll(fd, chunk);
        } else if (fault == Fault::Endless) {
            const std::string chunk(65536, '[');
            bool ok = sendAll(fd,
                              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Connection: close\r\n\r\n");
            while (ok && !stopping()) ok = sendAll(fd, chunk);
        }
        std::lock_guard lock(m_mutex);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        for (int& c : m_conns)
            if (c == fd) c = -1;
    }

    bool stopping() {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_accept;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<int> m_conns;
    std::vector<std::thread> m_threads;
    std::vector<Seen> m_seen;
    Fault m_fault = Fault::None;
    std::string m_body;
    int m_status = 200;
    std::chrono::milliseconds m_delay{200};
    std::string m_extra;
};

}  // namespace feeddouble
