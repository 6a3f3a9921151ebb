#pragma once
// Test helper: quoteserver --source twse in-process on a free loopback port
// in front of a test feed, with feed time-outs short enough for tests; the
// keyed table of a page as a client gets it, and the gateway's log lines.

#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/quoteserver.h"
#include "tests/server/pagetable.h"

namespace feedtest {

class GatewayServer {
public:
    explicit GatewayServer(const std::string& feedUrl, quoteserver::ServerOptions o = {},
                           std::chrono::milliseconds readTimeout = std::chrono::milliseconds(500),
                           std::chrono::milliseconds totalTimeout = std::chrono::seconds(1)) {
        o.port = 0;
        o.source = quoteserver::Source::Twse;
        o.exchange.feed.baseUrl = feedUrl;
        o.exchange.feed.connectTimeout = std::chrono::milliseconds(500);
        o.exchange.feed.readTimeout = readTimeout;
        o.exchange.feed.totalTimeout = totalTimeout;
        m_server = std::make_unique<quoteserver::QuoteServer>(o, [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            if (line.find("twse feed:") != std::string::npos) m_feedLines.push_back(line);
        });
        m_port = m_server->start();
    }

    // The keyed table of the page for these codes ("2330&&=6547"); none
    // when the answer is no 200.
    pagetest::Rows rows(const std::string& codes) {
        httplib::Client c("127.0.0.1", m_port);
        c.set_read_timeout(10, 0);
        const auto res = c.Get("/www/kline/blue_likea.cgi?=" + codes);
        if (!res || res->status != 200) return {};
        return pagetest::keyedTable(pagetest::big5ToUtf8(res->body)).value_or(pagetest::Rows{});
    }

    std::vector<std::string> feedLines() {
        std::lock_guard lock(m_mutex);
        return m_feedLines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_feedLines;
    std::unique_ptr<quoteserver::QuoteServer> m_server;
    int m_port = 0;
};

}  // namespace feedtest
