// What an answer with a huge head costs the page loader: wall time of the
// load, CPU time of the loading process (the server's own thread left out),
// and the longest the GUI thread went without serving a 1 ms timer.
//
// The server is a raw socket on 127.0.0.1 in a thread of its own; it sends a
// status line, header lines of 8000 bytes up to the head size asked for
// (or without end), then a small page. Each size is loaded three times, the
// worst run shown. The loader has the program's default settings.
#include "page/browser.h"

#include "bench/timergap.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Serves one connection at a time; headBytes < 0: a head without end.
class HeadServer {
public:
    HeadServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { loop(); });
    }
    ~HeadServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    void setHeadBytes(long long n) { m_headBytes = n; }
    double cpuMs() const { return m_cpuMs; }

private:
    void loop() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                const int fd = ::accept(m_listener, nullptr, nullptr);
                if (fd >= 0) {
                    serve(fd);
                    ::close(fd);
                }
            }
            m_cpuMs = threadCpuMs();
        }
    }
    bool sendAll(int fd, const std::string& s) {
        std::size_t done = 0;
        while (done < s.size() && !m_stop) {
            const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return done == s.size();
    }
    void serve(int fd) {
        char request[4096];
        if (::recv(fd, request, sizeof request, 0) <= 0) return;
        const std::string page =
            "<html><body><table><tr><td>\xE4\xBA\xA4\xE6\x98\x93</td></tr></table></body></html>";
        const std::string line = "X-Pad: " + std::string(7991, 'h') + "\r\n";
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\n")) return;
        const long long n = m_headBytes;
        for (long long sent = 0; n < 0 || sent + 8000 < n; sent += 8000)
            if (!sendAll(fd, line)) return;
        sendAll(fd, "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
                        std::to_string(page.size()) + "\r\n\r\n" + page);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_headBytes{0};
    std::atomic<double> m_cpuMs{0};
    std::thread m_thread;
};

struct Run {
    double wallMs = 0, cpuMs = 0, gapMs = 0;
    QString error;
};

Run loadOnce(PageLoader& loader, HeadServer& server, const QUrl& url) {
    QSignalSpy spy(&loader, &PageLoader::loaded);
    const double cpu0 = processCpuMs() - server.cpuMs();
    TimerGap gap;
    loader.load(url);
    spy.wait(30000);
    Run run;
    run.wallMs = gap.elapsedMs();
    run.error = loader.errorText();
    // What goes on after the load (a network thread still reading) counts too.
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    gap.stop();
    run.cpuMs = processCpuMs() - server.cpuMs() - cpu0;
    run.gapMs = gap.blockedMs();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    HeadServer server;
    const BrowserSettings defaults;
    PageLoader loader(defaults);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));
    std::printf("time-out %d ms\n%-12s %10s %10s %10s  %s\n", defaults.timeoutMs, "head", "wall ms",
                "CPU ms", "gap ms", "result");
    const struct {
        const char* name;
        long long bytes;
    } heads[] = {{"40 KB", 40000},    {"70 KB", 70000},    {"1 MB", 1000000},
                 {"10 MB", 10000000}, {"20 MB", 20000000}, {"endless", -1}};
    for (const auto& head : heads) {
        server.setHeadBytes(head.bytes);
        Run worst;
        for (int i = 0; i < 3; ++i) {
            const Run r = loadOnce(loader, server, url);
            worst.wallMs = std::max(worst.wallMs, r.wallMs);
            worst.cpuMs = std::max(worst.cpuMs, r.cpuMs);
            worst.gapMs = std::max(worst.gapMs, r.gapMs);
            worst.error = r.error;
        }
        std::printf("%-12s %10.1f %10.1f %10.1f  %s\n", head.name, worst.wallMs, worst.cpuMs,
                    worst.gapMs,
                    worst.error.isEmpty() ? "page loaded" : qPrintable(worst.error.left(90)));
        std::fflush(stdout);
    }
    return 0;
}
