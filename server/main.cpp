// quoteserver: the demo quote server. Options: see --help.
#include "server/quoteserver.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

extern "C" void onSignal(int) {
    g_stop = true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quoteserver;
    ServerOptions options;
    try {
        options = parseServerArgs(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "quoteserver: " << e.what() << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << usageText();
        return 0;
    }
    if (!options.seedGiven) {
        std::random_device rd;
        options.seed = (std::uint64_t(rd()) << 32) ^ rd();
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif

    try {
        QuoteServer server(options);
        const int port = server.start();
        if (options.source == Source::Twse) {
            std::cerr << "quoteserver: real quotes from " << options.feed.baseUrl << "\n";
        } else {
            std::cerr << "quoteserver: seed " << options.seed << "\n";
        }
        std::cout << "listening on " << options.host << ":" << port << std::endl;
        // Signal handlers only set the flag; stopping happens here, off the handler.
        while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Stopping cuts the feed's call under way and wakes every waiting
        // request; should something still hold it up (a name lookup of the
        // feed's host cannot be cut), the process ends regardless.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            std::fputs("quoteserver: stopping took too long; ending now\n", stderr);
            std::_Exit(0);
        }).detach();
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "quoteserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
