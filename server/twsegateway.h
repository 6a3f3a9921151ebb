#pragma once
// The quote server's real-quote source: answers the ticker's request from
// the exchange's public real-time feed, gently enough not to be banned, and
// shows plainly when the values it serves are old.
//
// Contract:
// - rows(codes) gives one page row per requested code, in request order.
//   Cells (1-based): 1 time, 2 name, 3 code, 4 bid, 5 ask, 6 last, 7 trade
//   volume, 8 change against the previous close ("▲x", "▼x" or "　0.00"),
//   9 total volume, 10 previous close, 11 "漲停" or "跌停" when the last
//   price stands at that limit, 12 a note, 13 since when (HH:MM:SS, Taipei)
//   the values are old, while they are.
// - Upstream calls: one call for all the distinct feed codes of a request,
//   made only when one of them has no answer younger than cacheFor; calls
//   are serialised, so requests that come meanwhile are served from what
//   the call brought. Two calls are at least minSpacing apart. After a failed
//   call none is made for backoffFirst, doubling with every further failure
//   up to backoffMax; a good answer ends the back-off.
// - A code that is not a feed code, or that the feed does not know, has a
//   row with the code as its name and no price. A code the feed has known
//   and later leaves out of an answer keeps its last values. A feed code without any
//   answer yet (the feed is failing) has the code as name, no price and the
//   note "無資料".
// - z absent ("-", no new trade in the snapshot): the last price the feed
//   gave for that code on the same date stays. With none, the previous
//   close stands as the price, the change is "　0.00", the name ends with
//   "(昨)" and the note says "尚無成交".
// - Stale: during trading hours (weekdays 09:00 to 13:30 Taipei time, UTC+8),
//   a code whose snapshot has not changed for more than staleAfter (no
//   answer, or an answer with the same snapshot time) keeps its last values;
//   its name ends with "(舊)" and cell 13 gives the time of its last new
//   snapshot. Not while the feed answers well with quotes of another date
//   than today's: the market does not open that day.
// - Logging: one line when a call fails while the feed was good, one line
//   when it answers again; none per request.
// - Per-code state is bounded: at most maxCodes codes are kept, the least
//   recently requested going first.
// - Thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/quotepage.h"
#include "server/twsefeed.h"

namespace quoteserver {

struct GatewayOptions {
    std::chrono::milliseconds cacheFor{5000};
    std::chrono::milliseconds minSpacing{2500};
    std::chrono::milliseconds backoffFirst{5000};
    std::chrono::milliseconds backoffMax{300000};
    std::chrono::milliseconds staleAfter{60000};
    std::size_t maxCodes = 4096;
};

// The clocks the gateway reads, so tests can move time.
class GatewayClock {
public:
    virtual ~GatewayClock() = default;
    virtual std::chrono::steady_clock::time_point steadyNow() const {
        return std::chrono::steady_clock::now();
    }
    virtual std::chrono::system_clock::time_point wallNow() const {
        return std::chrono::system_clock::now();
    }
    // Waits (tests: moves time) for d.
    virtual void sleepFor(std::chrono::milliseconds d) const;
};

// The upstream call: the answer body for these feed codes, or a FeedError
// (any other exception counts as a failure too).
using FeedFetch = std::function<std::string(const std::vector<std::string>& codes)>;

const std::vector<std::string>& gatewayHeaderCells();

// Taipei wall time and date of a moment, "HH:MM:SS" and "YYYYMMDD", and
// whether the market is open then (holidays aside).
std::string taipeiTime(std::chrono::system_clock::time_point t);
std::string taipeiDate(std::chrono::system_clock::time_point t);
bool tradingHours(std::chrono::system_clock::time_point t);

class TwseGateway {
public:
    using LogSink = std::function<void(const std::string& line)>;

    TwseGateway(FeedFetch fetch, LogSink log, GatewayOptions options = {},
                std::shared_ptr<const GatewayClock> clock = nullptr);

    // codes are UTF-8 (see codeText).
    std::vector<PageRow> rows(const std::vector<std::string>& codes);

    std::size_t codesKept() const;

private:
    struct Entry {
        bool answered = false;  // the feed has answered for this code
        bool known = false;     // ... and knew it
        std::chrono::steady_clock::time_point fetchedAt;
        std::chrono::system_clock::time_point newAt;  // the last new snapshot came then
        FeedQuote quote;                              // the last answer
        std::optional<Cents> lastTrade;               // the last price traded on quote.date
    };
    using Lru = std::list<std::pair<std::string, Entry>>;

    Entry& entry(const std::string& code);
    void fetch(const std::vector<std::string>& codes);
    void apply(const std::vector<std::string>& codes, const std::vector<FeedQuote>& quotes);
    void failed(const std::string& why);
    PageRow row(const std::string& code, const Entry* e) const;

    FeedFetch m_fetch;
    LogSink m_log;
    GatewayOptions m_options;
    std::shared_ptr<const GatewayClock> m_clock;

    mutable std::mutex m_mutex;
    Lru m_lru;  // most recently requested first
    std::unordered_map<std::string, Lru::iterator> m_index;
    std::optional<std::chrono::steady_clock::time_point> m_lastCall;
    std::chrono::steady_clock::time_point m_backoffUntil;
    int m_failures = 0;
    bool m_outage = false;
    std::chrono::system_clock::time_point m_outageSince;
};

}  // namespace quoteserver
