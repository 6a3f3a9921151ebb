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
//   the values are old, while they are; 14 what the price in cell 6 is when
//   it is no trade of the snapshot: "前盤成交" (the last trade, kept from an
//   earlier snapshot), "最佳買價" or "最佳賣價" (the best bid or ask).
// - Wanted codes: every feed code a request names is wanted for wantedFor
//   from that request on. A refresh thread of its own (start()) keeps them
//   fresh: each call carries up to codesPerCall codes, first those that have
//   never had an answer (in the order they were asked for), then those whose
//   answer is oldest, once it is older than cacheFor. Calls start at least
//   minSpacing apart, never while one is under way, and never so that more
//   than maxRequests requests (the session cookie's included) fall within
//   any requestWindow. After a failed call none is made for backoffFirst,
//   doubling with every further failure up to backoffMax; a good answer
//   ends the back-off. The call after one the feed answered badly (or
//   refused) asks for a new session cookie, so at most one per back-off.
// - rows() answers from what is kept, at once, and holds no lock while a
//   call is under way. Only a request naming a code that no call has
//   carried yet waits, for at most firstAnswerWait, and only when a call
//   that can carry it may start within that time; then its row has what
//   that call brought, or no price yet.
// - A code that is not a feed code, or that the feed does not know, has a
//   row with the code as its name and no price. A code the feed has known
//   and later leaves out of an answer keeps its last values. A feed code
//   without any answer yet (none came yet, or the feed is failing) has the
//   code as name, no price and the note "無資料".
// - z absent ("-", no new trade in the snapshot): with a volume today, the
//   price is the last trade the feed gave for that code on the same date,
//   else the best bid (else the best ask), marked in cell 14. Only with no
//   volume does the previous close stand as the price, the change "　0.00",
//   the name ending with "(昨)" and the note "尚無成交".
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
// - stop(endCall) wakes every waiting request, calls endCall, which must
//   end the call under way (FeedClient::stop does), and ends the refresh
//   thread.
// - Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/quotepage.h"
#include "server/twsefeed.h"

namespace quoteserver {

struct GatewayOptions {
    std::chrono::milliseconds cacheFor{5000};
    std::chrono::milliseconds minSpacing{2500};
    int maxRequests = 3;
    std::chrono::milliseconds requestWindow{5000};
    std::size_t codesPerCall = kFeedCodesPerCall;
    std::chrono::milliseconds firstAnswerWait{3000};
    std::chrono::milliseconds wantedFor{600000};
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
};

// The upstream call: the answer body for these feed codes, asking for a new
// session first when newSession; or a FeedError (any other exception counts
// as a failure too, as Unreachable).
using FeedFetch =
    std::function<std::string(const std::vector<std::string>& codes, bool newSession)>;

const std::vector<std::string>& gatewayHeaderCells();

// Taipei wall time and date of a moment, "HH:MM:SS" and "YYYYMMDD", and
// whether the market is open then (holidays aside).
std::string taipeiTime(std::chrono::system_clock::time_point t);
std::string taipeiDate(std::chrono::system_clock::time_point t);
bool tradingHours(std::chrono::system_clock::time_point t);

class TwseGateway {
public:
    using LogSink = std::function<void(const std::string& line)>;
    using SteadyTime = std::chrono::steady_clock::time_point;

    TwseGateway(FeedFetch fetch, LogSink log, GatewayOptions options = {},
                std::shared_ptr<const GatewayClock> clock = nullptr);
    ~TwseGateway();
    TwseGateway(const TwseGateway&) = delete;
    TwseGateway& operator=(const TwseGateway&) = delete;

    // Starts the refresh thread.
    void start();
    void stop(const std::function<void()>& endCall = {});

    // codes are UTF-8 (see codeText).
    std::vector<PageRow> rows(const std::vector<std::string>& codes);

    // Without the refresh thread (tests): makes, on this thread, every call
    // that is due at the clock's present time. Returns how many it made.
    int refreshDue();

    std::size_t codesKept() const;

private:
    struct Entry {
        std::uint64_t order = 0;  // when it was first asked for, among all codes
        SteadyTime askedAt;       // the last request that named it
        bool inCall = false;      // the call under way carries it
        bool tried = false;       // a call that carried it has ended
        bool answered = false;    // the feed has answered for this code
        bool known = false;       // ... and knew it
        SteadyTime fetchedAt;
        std::chrono::system_clock::time_point newAt;  // the last new snapshot came then
        FeedQuote quote;                              // the last answer
        std::optional<Cents> lastTrade;               // the last price traded on quote.date
    };
    using Lru = std::list<std::pair<std::string, Entry>>;

    struct Plan {
        std::vector<std::string> codes;  // empty: nothing to do before `at`
        bool newSession = false;
        std::optional<SteadyTime> at;  // when to look again; none: when woken
    };

    Entry& touch(const std::string& code, SteadyTime now);
    void expire(SteadyTime now);
    std::optional<SteadyTime> nextStart(SteadyTime now, int requests) const;
    Plan plan(SteadyTime now);
    void call(std::unique_lock<std::mutex>& lock, const Plan& p);
    void finish(const std::vector<std::string>& codes, const std::vector<FeedQuote>* quotes,
                const std::string& why, FeedFailure kind, bool newSession);
    void apply(const std::vector<std::string>& codes, const std::vector<FeedQuote>& quotes);
    void failed(const std::string& why);
    bool worthWaiting(const std::vector<std::string>& fresh, SteadyTime now) const;
    void loop();
    PageRow row(const std::string& code, const Entry* e) const;

    FeedFetch m_fetch;
    LogSink m_log;
    GatewayOptions m_options;
    std::shared_ptr<const GatewayClock> m_clock;

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeRefresh;  // new codes, or stop
    std::condition_variable m_callEnded;    // for requests waiting for a first answer
    Lru m_lru;                              // most recently requested first
    std::unordered_map<std::string, Lru::iterator> m_index;
    std::uint64_t m_asked = 0;
    bool m_calling = false;
    std::optional<SteadyTime> m_lastCall;
    std::chrono::steady_clock::duration m_lastCallTook{};
    std::deque<SteadyTime> m_requests;  // when the requests of the last window ended, oldest first
    SteadyTime m_backoffUntil;
    int m_failures = 0;
    bool m_outage = false;
    bool m_haveSession = false;
    bool m_renewSession = false;
    std::chrono::system_clock::time_point m_outageSince;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace quoteserver
