// Memory of a quote server left running while clients ask for ever new
// codes: resident size before and after, for the simulated walk over HTTP
// and for the real-quote gateway's cache (its feed answered locally).
//
//   bench_server_memory [distinct codes, default 960800]
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "server/quoteserver.h"

namespace {

// Linux writes the line as "VmRSS:", blanks, a number and a unit. rfind with start 0 is a prefix
// test, + 6 steps over the six characters of the key, and atol skips the blanks and stops at the
// unit. Without /proc the stream yields no line and the result is -1.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;  // not Linux
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quoteserver;
    const long total = argc > 1 ? std::atol(argv[1]) : 960800;
    constexpr int kPerRequest = 400;

    ServerOptions o;
    o.port = 0;
    o.simulated.seed = 0;
    QuoteServer server(o, [](const std::string&) {});
    const int port = server.start();
    httplib::Client client("127.0.0.1", port);
    // One request before the first reading, so that what client and server set up once is not
    // counted as growth.
    client.Get("/www/kline/blue_likea.cgi?=2330");
    const long before = residentKiB();
    const auto t0 = std::chrono::steady_clock::now();
    // Goes in whole requests: the default 960800 makes 2402 of them, 400 codes each.
    for (long n = 0; n < total; n += kPerRequest) {
        std::string target = "/www/kline/blue_likea.cgi?=";
        // The first target begins "?=1000000&&=1000001". n moves on by 400, so no code comes
        // twice.
        for (int k = 0; k < kPerRequest; ++k)
            target += (k ? "&&=" : "") + std::to_string(1000000 + n + k);
        if (!client.Get(target)) {
            std::fprintf(stderr, "request failed\n");
            return 1;
        }
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("simulated walk: %ld distinct codes in %.1f s, resident %ld -> %ld KiB\n", total,
                secs, before, residentKiB());
    server.stop();

    // The feed is answered in the process with an empty msgArray, so no network time or quote data
    // enters the figures.
    TwseGateway gateway([](const std::vector<std::string>&,
                           bool) { return std::string(R"({"rtcode":"0000","msgArray":[]})"); },
                        [](const std::string&) {},
                        [] {
                            GatewayOptions g;
                            g.minSpacing = std::chrono::milliseconds(0);
                            g.maxRequests = 1 << 30;
                            return g;
                        }());
    // Read afresh, since this process still carries whatever the first half left behind; only the
    // difference counts.
    const long gBefore = residentKiB();
    for (long n = 0; n < total; n += 50) {
        std::vector<std::string> codes;
        for (int k = 0; k < 50; ++k) codes.push_back(std::to_string(10000000 + n + k));
        gateway.rows(codes);
        gateway.refreshDue();
    }
    std::printf("gateway cache: %ld distinct codes, %zu kept, resident %ld -> %ld KiB\n", total,
                gateway.codesKept(), gBefore, residentKiB());
    return 0;
}
