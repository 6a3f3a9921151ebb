#pragma once
// The exchange's real-time prices, through TwseGateway (see there) and
// FeedClient.
//
// Contract:
// - The page has the gateway's cells, the Taipei time of the request and the
//   feed's own texts; at most kMaxFeedRequestCodes codes to a request.
// - The constructor checks the feed's address and throws
//   std::invalid_argument for one FeedClient refuses. describe() names it.
// - start() starts a new feed client and the gateway's refresh thread;
//   stop() ends the feed's call under way first, so it never waits for the
//   feed.
// - The gateway's outage lines go to log.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/quotesource.h"
#include "server/twseclient.h"
#include "server/twsegateway.h"

namespace quoteserver {

// The most codes one request may name with the real-quote source.
inline constexpr std::size_t kMaxFeedRequestCodes = 50;

struct ExchangeSettings {
    FeedEndpoint feed;  // base URL, CA file, time-outs and size bound of the feed
    GatewayOptions gateway;
    std::shared_ptr<const GatewayClock> clock;  // tests: a clock of their own
};

class ExchangeSource : public QuoteSource {
public:
    ExchangeSource(ExchangeSettings settings, LogSink log);
    ~ExchangeSource() override;

    void start() override;
    void stop() override;
    std::size_t maxCodes() const override { return kMaxFeedRequestCodes; }
    // A request for codes never asked for before may wait a few seconds for
    // their first answer; enough workers keep the others from queueing.
    int minWorkers() const override { return 32; }
    std::string describe() const override { return "real quotes from " + m_settings.feed.baseUrl; }
    std::string page(const std::vector<std::string>& codes, PageOptions options) override;

private:
    ExchangeSettings m_settings;
    LogSink m_log;
    std::unique_ptr<FeedClient> m_feed;
    std::unique_ptr<TwseGateway> m_gateway;
};

}  // namespace quoteserver
