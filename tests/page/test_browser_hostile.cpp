// One page loader against a quote server that misbehaves one answer after
// another: a compression bomb, an endless chunked body, a slow drip, a reset
// connection, a redirect loop, and at last a good page; before them a large
// but honest page. Whatever came before, the loader must hold no more than its
// page cap plus a little, end every load by its time-out, still load the good
// page, and end near the resident size it started with.
//
// The server is a raw socket on 127.0.0.1, so that each answer can be as
// broken as a real one; every answer is bounded in time.
#include "page/browser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A gzip body of `megabytes` MiB of zeros. After a full flush the window
// holds only zeros, so every further MiB compresses to the same bytes: the
// bomb is made from three compressed blocks instead of compressing it all.
std::string gzipBombOfZeros(unsigned megabytes) {
    static const std::string zeros(1 << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_RLE);
    auto deflateOne = [&z](int flush) {
        std::string out(1 << 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(zeros.size());
        std::string block;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            block.append(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
        return block;
    };
    std::string first = deflateOne(Z_FULL_FLUSH);  // gzip header and the first MiB
    const std::string repeat = deflateOne(Z_FULL_FLUSH);
    std::string body = std::move(first);
    for (unsigned i = 1; i + 1 < megabytes; ++i) body += repeat;
    // The last MiB with the end of the stream; zlib's trailer then carries the
    // CRC and length of the three MiB it saw, which is wrong for the whole, but
    // a client gives up long before it gets there.
    body += deflateOne(Z_FINISH);
    deflateEnd(&z);
    return body;
}

std::size_t residentBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::strlen(field))) * 1024;
    }
    return 0;
}

// Forgets the peak so far: from here on VmHWM is the peak of what follows.
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// Ends the process once its resident size passes a bound. The faults this
// test looks for grow by hundreds of MiB a second, far past any bound, and
// inside Qt's own threads: this stops the run before it takes the machine.
class ResidentWatchdog {
public:
    explicit ResidentWatchdog(std::size_t limit)
        : m_thread([this, limit] {
              while (!m_stop) {
                  const std::size_t now = residentBytes("VmRSS:");
                  if (now > limit)
                      qFatal(
                          "resident size %zu MiB is past %zu MiB: page loading holds memory "
                          "without bound",
                          now >> 20, limit >> 20);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~ResidentWatchdog() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class HostileServer {
public:
    HostileServer() : m_bomb(gzipBombOfZeros(2048)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listener, 16) != 0)
            return;
        socklen_t length = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length);
        m_port = ntohs(addr.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~HostileServer() {
        m_stopping = true;
        if (m_acceptor.joinable()) m_acceptor.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& t : m_workers) t.join();
        ::close(m_listener);
    }
    bool running() const { return m_port > 0; }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }
    std::size_t bombBytes() const { return m_bomb.size(); }

private:
    void acceptLoop() {
        while (!m_stopping) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_workers.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    // False once the client has gone or the test is over.
    bool sendAll(int fd, const char* data, std::size_t size) {
        while (size > 0 && !m_stopping) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) < 0) return false;
            if (!(p.revents & POLLOUT)) {
                if (p.revents & (POLLERR | POLLHUP)) return false;
                continue;
            }
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= std::size_t(n);
        }
        return size == 0;
    }
    bool sendAll(int fd, const std::string& s) { return sendAll(fd, s.data(), s.size()); }

    // One request head, at most 64 KiB; empty when the client went away.
    std::string readHead(int fd) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (m_stopping) return {};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return {};
            head.append(buffer, std::size_t(n));
        }
        return head;
    }

    void serve(int fd) {
        // Keep-alive, as real servers do: a connection may carry several answers.
        for (;;) {
            const std::string head = readHead(fd);
            if (head.empty()) return;
            const std::string path = head.substr(4, head.find(' ', 4) - 4);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
            auto goOn = [&] { return !m_stopping && std::chrono::steady_clock::now() < deadline; };
            if (path == "/bomb") {
                if (!sendAll(fd,
                             "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                             "Content-Encoding: gzip\r\nContent-Length: " +
                                 std::to_string(m_bomb.size()) + "\r\n\r\n") ||
                    !sendAll(fd, m_bomb))
                    return;
            } else if (path == "/endless") {
                if (!sendAll(fd,
                             "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n"))
                    return;
                std::string rows;
                for (int i = 0; i < 512; ++i)
                    rows += "<tr><td>2330</td><td>x</td><td>1</td><td>2</td></tr>\n";
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", rows.size());
                const std::string chunk = size + rows + "\r\n";
                while (goOn())
                    if (!sendAll(fd, chunk)) return;
                return;
            } else if (path == "/drip") {
                if (!sendAll(fd,
                             "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                             "Content-Length: 1000000\r\n\r\n"))
                    return;
                while (goOn()) {
                    if (!sendAll(fd, "<")) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                return;
            } else if (path == "/reset") {
                linger hard{1, 0};  // close with a RST, not a FIN
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                return;
            } else if (path == "/table") {
                // Not hostile, only large: a quote table of 10,000 rows, which
                // the parse holds many times over while it runs.
                std::string page =
                    "<html><head><meta charset=utf-8></head><body><table><tr><td>"
                    "\xE4\xBA\xA4\xE6\x98\x93</td><td>name</td><td>price</td></tr>";
                for (int i = 0; i < 10000; ++i)
                    page += "<tr><td>" + std::to_string(1000 + i) +
                            "</td><td>row</td><td>611.50</td><td>1.50</td></tr>";
                page += "</table></body></html>";
                if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                     std::to_string(page.size()) + "\r\n\r\n" + page))
                    return;
            } else if (path == "/loop") {
                if (!sendAll(fd,
                             "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n"))
                    return;
            } else {
                const std::string page =
                    "<html><head><meta charset=utf-8></head><body><table><tr><td>"
                    "\xE4\xBA\xA4\xE6\x98\x93</td><td>good</td></tr></table></body></html>";
                if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                     std::to_string(page.size()) + "\r\n\r\n" + page))
                    return;
            }
        }
    }

    const std::string m_bomb;
    int m_listener = -1;
    int m_port = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
};

}  // namespace

class HostileServerTest : public QObject {
    Q_OBJECT

private slots:
    void sequenceStaysBoundedAndEndsWithTheGoodPage() {
        HostileServer server;
        QVERIFY(server.running());
        QVERIFY2(server.bombBytes() < (4u << 20), "the bomb is a few MiB on the wire");

        BrowserSettings settings;  // the default page cap
        settings.timeoutMs = 4000;
        PageLoader loader(settings);
        QSignalSpy spy(&loader, &PageLoader::loaded);

        auto loadOnce = [&](const char* path) {
            const int before = spy.count();
            QElapsedTimer clock;
            clock.start();
            loader.load(QUrl(server.url(path)));
            // The time-out ends every load; a little more for the parse.
            const bool done = spy.wait(settings.timeoutMs + 3000) || spy.count() > before;
            qInfo("%-9s %5lld ms  %s", path, static_cast<long long>(clock.elapsed()),
                  qPrintable(loader.errorText().left(100)));
            return done && spy.count() == before + 1;
        };

        // Warm up (libraries, the first connection), then measure from here.
        QVERIFY(loadOnce("/good"));
        QVERIFY(loader.errorText().isEmpty());
        const std::size_t baseline = residentBytes("VmRSS:");
        const std::size_t allowed = std::size_t(settings.maxPageBytes) + (64u << 20);
        if (!resetPeakResident()) QFAIL("cannot reset the peak resident size");
        ResidentWatchdog watchdog(baseline + 4 * allowed);

        QVERIFY(loadOnce("/table"));
        QVERIFY2(loader.errorText().isEmpty(), qPrintable(loader.errorText()));
        for (const char* path : {"/bomb", "/endless", "/drip", "/reset", "/loop"}) {
            QVERIFY2(loadOnce(path), path);
            QVERIFY2(!loader.errorText().isEmpty(), path);
        }
        // The sequence again, on the same loader: nothing may pile up.
        for (const char* path : {"/bomb", "/endless", "/bomb", "/endless"}) {
            QVERIFY2(loadOnce(path), path);
            QVERIFY2(!loader.errorText().isEmpty(), path);
        }
        QVERIFY(loadOnce("/good"));
        QVERIFY2(loader.errorText().isEmpty(), qPrintable(loader.errorText()));
        QVERIFY(loader.document().hasBody);
        QVERIFY(QString::fromStdU16String(loader.document().bodyInnerHtml)
                    .contains(QStringLiteral("<td>good</td>")));

        const std::size_t peak = residentBytes("VmHWM:");
        // What the last loads freed settles; give it a moment.
        QTest::qWait(500);
        const std::size_t end = residentBytes("VmRSS:");
        qInfo(
            "resident: start %zu KiB, end %zu KiB, peak %zu KiB, growth %zu KiB (allowed %zu KiB)",
            baseline / 1024, end / 1024, peak / 1024,
            (peak > baseline ? peak - baseline : 0) / 1024, allowed / 1024);
        QVERIFY2(peak < baseline + allowed,
                 qPrintable(QStringLiteral("peak %1 MiB over a %2 MiB start")
                                .arg(peak >> 20)
                                .arg(baseline >> 20)));
        // What the hostile answers made the loader hold is given back: the
        // program ends the sequence near where it began, not at its peak.
        QVERIFY2(end < baseline + (3u << 20),
                 qPrintable(QStringLiteral("resident %1 MiB at the end, %2 MiB at the start")
                                .arg(end >> 20)
                                .arg(baseline >> 20)));
    }
};

QTEST_GUILESS_MAIN(HostileServerTest)
#include "test_browser_hostile.moc"
