#pragma once
// Test helper: the demo quote server in-process on a free loopback port,
// with a fixed seed and trade time unless the test gives its own, its log
// lines kept; clients for it with time-outs of the test's.

#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/quoteserver.h"

namespace servertest {

class RunningServer {
public:
    explicit RunningServer(quoteserver::ServerOptions o = {}) {
        o.port = 0;
        if (!o.simulated.seed) o.simulated.seed = 11;
        if (o.simulated.fixedTime.empty()) o.simulated.fixedTime = "13:30:00";
        m_server = std::make_unique<quoteserver::QuoteServer>(o, [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_log.push_back(line);
        });
        m_port = m_server->start();
    }

    httplib::Client client(std::chrono::milliseconds read = std::chrono::seconds(5),
                           std::chrono::milliseconds connect = std::chrono::seconds(2)) const {
        httplib::Client c("127.0.0.1", m_port);
        c.set_connection_timeout(connect);
        c.set_read_timeout(read);
        return c;
    }
    // The log lines once there are at least `lines` of them (or after 2 s):
    // the server logs a request after its answer has gone out, so a client
    // may see the answer first.
    std::vector<std::string> log(std::size_t lines) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_log.size() >= lines || std::chrono::steady_clock::now() > end) return m_log;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    quoteserver::QuoteServer& server() { return *m_server; }
    int port() const { return m_port; }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::unique_ptr<quoteserver::QuoteServer> m_server;
    int m_port = 0;
};

}  // namespace servertest
