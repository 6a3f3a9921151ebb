#pragma once
// How the server's processes end on SIGINT or SIGTERM: the handler only sets
// a flag, and the stopping itself happens on the main thread, off the
// handler.
//
// Contract:
// - catchStopSignals() installs the handlers; call it before the process
//   says it is ready, so that a signal sent as soon as it is cannot end it
//   the default way.
// - waitForStopSignal() returns once either signal has come (at once if one
//   came before), within 50 ms.

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace quoteserver {

inline std::atomic<bool> g_stopSignalled{false};

extern "C" inline void onStopSignal(int) {
    g_stopSignalled = true;
}

inline void catchStopSignals() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

inline void waitForStopSignal() {
    while (!g_stopSignalled) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace quoteserver
