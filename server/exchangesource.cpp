#include "server/exchangesource.h"

#include <chrono>
#include <utility>

namespace quoteserver {

ExchangeSource::ExchangeSource(FeedEndpoint feed, GatewayOptions options,
                               std::shared_ptr<const GatewayClock> clock, LogSink log)
    : m_endpoint(std::move(feed)),
      m_options(options),
      m_clock(std::move(clock)),
      m_log(std::move(log)) {
    FeedClient check(m_endpoint);
}

ExchangeSource::~ExchangeSource() {
    stop();
}

void ExchangeSource::start() {
    m_feed = std::make_unique<FeedClient>(m_endpoint);
    m_gateway = std::make_unique<TwseGateway>(
        [this](const std::vector<std::string>& codes, bool newSession) {
            return m_feed->fetch(codes, newSession);
        },
        m_log, m_options, m_clock);
    m_gateway->start();
}

void ExchangeSource::stop() {
    if (m_gateway) m_gateway->stop([this] { m_feed->stop(); });
}

std::string ExchangeSource::page(const std::vector<std::string>& codes, PageOptions options) {
    options.time = taipeiTime(std::chrono::system_clock::now());
    options.live = true;
    return buildTablePage(gatewayHeaderCells(), m_gateway->rows(codes), options);
}

}  // namespace quoteserver
