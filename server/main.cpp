// quoteserver: the demo quote server. Options: see --help.
#include "server/quoteserver.h"

#include "server/stopsignal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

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
    catchStopSignals();
    try {
        QuoteServer server(options);
        const int port = server.start();
        std::cerr << "quoteserver: " << server.source().describe() << "\n";
        std::cout << "listening on " << options.host << ":" << port << std::endl;
        waitForStopSignal();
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
