/*
 * Serves pages from rows that a gateway keeps fresh through a feed client; start() creates both,
 * so it must run before page().
 */
#include "server/exchangesource.h"

#include <chrono>
#include <utility>

namespace quoteserver {

ExchangeSource::ExchangeSource(ExchangeSettings settings, LogSink log)
    : m_settings(std::move(settings)), m_log(std::move(log)) {
    // A throwaway client: a refused address throws here, before start() makes the lasting one.
    FeedClient check(m_settings.feed);
}

ExchangeSource::~ExchangeSource() {
    stop();
}

void ExchangeSource::start() {
    m_feed = std::make_unique<FeedClient>(m_settings.feed);
    m_gateway = std::make_unique<TwseGateway>(
        [this](const std::vector<std::string>& codes, bool newSession) {
            return m_feed->fetch(codes, newSession);
        },
        m_log, m_settings.gateway, m_settings.clock);
    m_gateway->start();
}

void ExchangeSource::stop() {
    // The gateway runs this callback after setting its stopping flag and before joining its
    // thread, so the call cut short isn't logged as an outage.
    if (m_gateway) m_gateway->stop([this] { m_feed->stop(); });
}

std::string ExchangeSource::page(const std::vector<std::string>& codes, PageOptions options) {
    options.time = taipeiTime(std::chrono::system_clock::now());
    options.live = true;
    return buildTablePage(gatewayHeaderCells(), m_gateway->rows(codes), options);
}

}  // namespace quoteserver
