// An office of tickers on one real-quote gateway: the quoteserver binary
// with --source twse against a feed double on loopback that takes 100 ms to
// answer, and simulated tickers, each with a watchlist of five codes (two
// from a few popular ones, three from many others), each asking every 15 s.
// Prints page latency, the feed's requests in any 5 s, the age of the prices
// served and the gateway's resident memory.
//
//   bench_gateway_load [tickers, default 200] [seconds, default 300]
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/twsegateway.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The number after the 6 characters of "VmRSS:" is read by atol, which skips the blanks before it
// and stops at the unit. Gives -1 when the process has no such line or its status file cannot be
// opened.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Takes the digits at positions 0, 3 and 6 of the time text: "10:02:03" gives 36000 + 120 + 3 =
// 36123.
long taipeiSecondOfDay(std::chrono::system_clock::time_point t) {
    const std::string s = quoteserver::taipeiTime(t);
    return std::stol(s.substr(0, 2)) * 3600 + std::stol(s.substr(3, 2)) * 60 +
           std::stol(s.substr(6, 2));
}

// The feed: every tse_ channel asked for is a stock, its snapshot taken now.
class Feed {
public:
    // Binds before the listening thread starts, so the port is known at once, and returns only
    // when the server is running. A gateway started afterwards can connect straight away.
    Feed() {
        m_server.Get("/stock/index.jsp", [this](const httplib::Request&, httplib::Response& res) {
            // The session page counts as a request but, with no codes, not as a query.
            note(0);
            res.set_header("Set-Cookie", "JSESSIONID=bench; Path=/");
            res.set_content("<html></html>", "text/html");
        });
        m_server.Get("/stock/api/getStockInfo.jsp", [this](const httplib::Request& req,
                                                           httplib::Response& res) {
            // The delay comes before answer(), so a query's time is noted when its answer is
            // ready, about 100 ms after it came in.
            std::this_thread::sleep_for(100ms);
            res.set_content(answer(req.get_param_value("ex_ch")), "application/json;charset=UTF-8");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(1ms);
    }
    // stop() makes the listening call return; without it the join would wait forever.
    ~Feed() {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    // Returns a copy, so the caller can sort and scan it without holding the lock.
    std::vector<Clock::time_point> requests() {
        std::lock_guard lock(m_mutex);
        return m_times;
    }
    std::size_t maxCodes() {
        std::lock_guard lock(m_mutex);
        return m_maxCodes;
    }
    std::size_t queries() {
        std::lock_guard lock(m_mutex);
        return m_queries;
    }

private:
    void note(std::size_t codes) {
        std::lock_guard lock(m_mutex);
        m_times.push_back(Clock::now());
        if (codes) {
            ++m_queries;
            m_maxCodes = std::max(m_maxCodes, codes);
        }
    }
    // Walks the channel list from one "tse_" to the next. In "tse_1101.tw|tse_3005.tw" the first
    // match is at 0 and ".tw" at 8, so the code is the 8 - 0 - 4 = 4 characters "1101". Channels
    // with another prefix get no entry.
    std::string answer(const std::string& exCh) {
        const auto now = std::chrono::system_clock::now();
        const std::string t = quoteserver::taipeiTime(now), d = quoteserver::taipeiDate(now);
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        std::string out = R"({"msgArray":[)";
        std::size_t codes = 0;
        for (std::size_t at = 0; (at = exCh.find("tse_", at)) != std::string::npos; at += 4) {
            const std::string code = exCh.substr(at + 4, exCh.find(".tw", at) - at - 4);
            // A base of 50.00 to 99.99 fixed by the code's hash, plus a step of 0 to 95 cents that
            // moves on every 5 s and repeats after 100 s. So 5025 cents prints as "50.2500".
            const int cents = 5000 + static_cast<int>(std::hash<std::string>{}(code) % 5000) +
                              static_cast<int>(ms / 5000 % 20) * 5;
            char price[32];
            std::snprintf(price, sizeof price, "%d.%02d00", cents / 100, cents % 100);
            out += std::string(codes++ ? "," : "") + R"({"c":")" + code +
                   R"(","ex":"tse","n":"股)" + code + R"(","z":")" + price +
                   R"(","y":"75.0000","u":"82.5000","w":"67.5000",)" + R"("a":")" + price +
                   R"(_","b":")" + price + R"(_","tv":"3","v":"1500","t":")" + t + R"(","d":")" +
                   d + R"(","tlong":")" + std::to_string(ms) + R"("})";
        }
        note(codes);
        return out + R"(],"rtcode":"0000","rtmessage":"OK"})";
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Guards the three members below; the handlers write them on the server's threads while main
    // reads them.
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_times;
    std::size_t m_maxCodes = 0;
    std::size_t m_queries = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    const int tickers = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 300;
    // Looks for the server beside this program. Without a slash in argv[0], rfind gives npos, npos
    // + 1 wraps to 0 and the bare name is looked up in the working directory.
    const std::string self = argv[0];
    const std::string binary = self.substr(0, self.rfind('/') + 1) + "quoteserver";

    // Has to run before the fork, since its port is part of the server's command line.
    Feed feed;
    int out[2];
    if (pipe(out) != 0) return 1;
    const std::string url = "http://127.0.0.1:" + std::to_string(feed.port());
    const pid_t pid = fork();
    if (pid == 0) {
        // The server's standard output becomes the pipe, over which it tells its port; "--port 0"
        // leaves the choice of port to it.
        dup2(out[1], 1);
        close(out[0]);
        std::freopen("/dev/null", "w", stderr);
        execl(binary.c_str(), binary.c_str(), "--port", "0", "--source", "twse", "--twse-url",
              url.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child without running the exit handlers
        // copied from the parent, and the closed pipe then shows the parent an empty line.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see the end of the pipe if
    // the server died early.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) {
        std::fprintf(stderr, "quoteserver did not start (%s): %s\n", binary.c_str(), line.c_str());
        return 1;
    }
    const int port = std::stoi(line.substr(prefix.size()));
    std::this_thread::sleep_for(500ms);
    const long memStart = residentKiB(pid);

    // Watchlists: two of 30 popular codes, three of 400 others.
    std::mt19937 random(16);
    // The generator's fixed seed gives the same lists and start offsets in every run with the same
    // number of tickers.
    std::vector<std::vector<std::string>> lists(static_cast<std::size_t>(tickers));
    std::set<std::string> distinct;
    for (auto& list : lists) {
        // Codes 1100 to 1129 fill the first two places, 3000 to 3399 the rest. A code already in
        // the list is drawn again, so each list ends with five different ones.
        while (list.size() < 5) {
            const int n = list.size() < 2 ? 1100 + static_cast<int>(random() % 30)
                                          : 3000 + static_cast<int>(random() % 400);
            const std::string code = std::to_string(n);
            if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
        }
        distinct.insert(list.begin(), list.end());
    }

    // Until every code has had its first answer, some pages wait for it.
    const double cycle =
        2.5 * static_cast<double>((distinct.size() + quoteserver::kFeedCodesPerCall - 1) /
                                  quoteserver::kFeedCodesPerCall);
    // The cycle counts 2.5 s for each feed call, with the calls rounded up. If a call took 100
    // codes, 401 codes would need (401 + 99) / 100 = 5 calls, so 12.5 s, and pages would count as
    // warm from 17.5 s on.
    const auto warmUp = std::chrono::milliseconds(static_cast<long>((cycle + 5) * 1000));
    // Guards the vectors and counters below that the ticker threads share.
    std::mutex mutex;
    std::vector<double> latency, warmLatency, ages;
    long rows = 0, unpriced = 0, warmUnpriced = 0, failed = 0;
    long memMinute = -1;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < tickers; ++i) {
        // Spreads the first requests over 15 s. It is drawn here, on the main thread, because the
        // generator is not locked.
        const auto offset = std::chrono::milliseconds(random() % 15000);
        // i and offset are captured by value, as both change or end while the thread runs; the
        // rest is shared by reference and outlives the join.
        threads.emplace_back([&, i, offset] {
            std::string target = "/www/kline/blue_likea.cgi?=";
            for (std::size_t k = 0; k < 5; ++k)
                target += (k ? "&&=" : "") + lists[static_cast<std::size_t>(i)][k];
            // The times are fixed steps from the start, not from the last answer. After a page
            // slower than 15 s the next sleep returns at once and the ticker catches up.
            for (auto at = start + offset; at < end; at += 15s) {
                std::this_thread::sleep_until(at);
                const bool warm = at - start >= warmUp;
                const auto t0 = Clock::now();
                // A new client for every page, so the latency includes opening the connection.
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(30, 0);
                const auto res = client.Get(target);
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                // Read before waiting for the lock, or contention between the threads would make
                // prices look older.
                const long now = taipeiSecondOfDay(std::chrono::system_clock::now());
                // Held until the end of this pass, so one page's figures go in together, and
                // released before the next sleep.
                std::lock_guard lock(mutex);
                if (!res || res->status != 200) {
                    ++failed;
                    continue;
                }
                latency.push_back(ms);
                if (warm) warmLatency.push_back(ms);
                // Each row's first cell is its snapshot time, empty without a price.
                const std::string cell = "<td align=\"center\">";
                for (std::size_t p = res->body.find("<tr align=\"right\">"); p != std::string::npos;
                     p = res->body.find("<tr align=\"right\">", p + 1)) {
                    ++rows;
                    const std::size_t v = res->body.find(cell, p) + cell.size();
                    // A cell with a time gives eight characters with a colon at index 2. An empty
                    // cell gives the markup after it instead, which has none there, and the row
                    // counts as unpriced.
                    const std::string t = res->body.substr(v, 8);
                    if (t.size() == 8 && t[2] == ':') {
                        const long s = std::stol(t.substr(0, 2)) * 3600 +
                                       std::stol(t.substr(3, 2)) * 60 + std::stol(t.substr(6, 2));
                        // Adding a day before the remainder handles midnight: now 5 and snapshot
                        // 86395 give 10 s.
                        ages.push_back(static_cast<double>((now - s + 86400) % 86400));
                    } else {
                        ++unpriced;
                        if (warm) ++warmUnpriced;
                    }
                }
            }
        });
    }
    // The tickers run on meanwhile. A run shorter than 60 s takes this sample at its end.
    std::this_thread::sleep_until(start + std::min(60s, std::chrono::seconds(seconds)));
    memMinute = residentKiB(pid);
    for (std::thread& t : threads) t.join();
    // Taken before the signal, while the process still has its memory figures; waitpid then reaps
    // it.
    const long memEnd = residentKiB(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    std::vector<Clock::time_point> req = feed.requests();
    std::sort(req.begin(), req.end());
    // For each request, counts those from it up to but not including 5 s later. Requests at 0, 2,
    // 4.9 and 5.0 s give at most 3, since the last falls outside the first one's window.
    std::size_t most = 0;
    for (std::size_t i = 0; i < req.size(); ++i) {
        std::size_t k = i;
        while (k < req.size() && req[k] < req[i] + 5s) ++k;
        most = std::max(most, k - i);
    }
    std::printf("%d tickers x 5 codes (%zu distinct) every 15 s for %d s: %zu pages, %ld failed\n",
                tickers, distinct.size(), seconds, latency.size(), failed);
    std::printf("page latency ms: p50 %.1f  p99 %.1f  max %.1f\n", percentile(latency, 0.5),
                percentile(latency, 0.99), percentile(latency, 1.0));
    std::printf("  after the first cycle (%.1f s): p50 %.1f  p99 %.1f  max %.1f\n", cycle + 5,
                percentile(warmLatency, 0.5), percentile(warmLatency, 0.99),
                percentile(warmLatency, 1.0));
    std::printf("rows without a price yet: %ld of %ld (after the first cycle: %ld)\n", unpriced,
                rows, warmUnpriced);
    std::printf(
        "feed: %zu requests, %zu queries, at most %zu codes a query, at most %zu "
        "requests in any 5 s\n",
        req.size(), feed.queries(), feed.maxCodes(), most);
    // The bound printed beside the ages is the cycle plus 5 s, the same sum as the warm-up time.
    std::printf("age of the prices served, s: p50 %.0f  max %.0f (one cycle %.1f s + 5 s = %.1f)\n",
                percentile(ages, 0.5), percentile(ages, 1.0), cycle, cycle + 5);
    // A figure of -1 means the process's status could not be read at that moment.
    std::printf("gateway resident KiB: start %ld, after 60 s %ld, end %ld\n", memStart, memMinute,
                memEnd);
    return 0;
}
