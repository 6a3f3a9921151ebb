/*
 * Turns SIGINT and SIGTERM into one atomic flag, which the waiting thread polls every 50 ms.
 */
#include "server/stopsignal.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace quoteserver {

namespace {

std::atomic<bool> g_stop{false};

// A signal handler may do little beyond setting a lock-free atomic.
extern "C" void onStopSignal(int) {
    g_stop = true;
}

}  // namespace

void catchStopSignals() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

void waitForStopSignal() {
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace quoteserver
