#pragma once
// A gateway in front of an upstream quote feed that must be asked gently: it
// keeps the codes that requests name fresh on a refresh thread of its own,
// answers every request from what it keeps, backs off while the feed fails
// and tells the row how old a code's values are. What the feed's answer holds
// and what a page row shows come from the Feed type (TwseFeed is the
// exchange's); the rest is here, for any feed.
//
// Contract:
// - Feed gives: Answer, one code's part of an answer; Kept, what is kept of a
//   code between answers; kName, the feed's name in log lines;
//   askable(code), whether a code may be sent upstream at all;
//   parse(body), the answers in a body (or a FeedError); code(answer);
//   take(kept, answer, known), which takes an answer into what is kept and
//   says whether it is a new snapshot; row(code, state, moment), the code's
//   page row from what is known of it (none for a code never asked for).
// - rows(codes) gives one row per requested code, in request order.
// - Wanted codes: every askable code a request names is wanted for
//   wantedFor from that request on. The refresh thread (start()) keeps them
//   fresh: each call carries up to codesPerCall codes, first those that have
//   never had an answer (in the order they were asked for), then those whose
//   answer is oldest, once it is older than cacheFor. Calls start at least
//   minSpacing apart, never while one is under way, and never so that more
//   than maxRequests requests (the session cookie's included) fall within
//   any requestWindow. After a failed call none is made for backoffFirst,
//   doubling with every further failure up to backoffMax; a good answer
//   ends the back-off. The call after one the feed answered badly (or
//   refused) asks for a new session, so at most one per back-off.
// - rows() answers from what is kept, at once, and holds no lock while a
//   call is under way. Only a request naming a code that no call has
//   carried yet waits, for at most firstAnswerWait, and only when a call
//   that can carry it may start within that time; then its row has what
//   that call brought, or nothing yet.
// - A code the feed has known and later leaves out of an answer keeps what
//   is kept of it; one it never knew is kept as unknown (a Kept{}).
// - A code's newAt is when its last new snapshot came (or when it was
//   found unknown); the row's moment tells whether that is more than
//   staleAfter ago and whether the feed is failing now.
// - Logging: one line when a call fails while the feed was good, one line
//   when it answers again; none per request.
// - Per-code state is bounded: at most maxCodes codes are kept, the least
//   recently requested going first.
// - stop(endCall) wakes every waiting request, calls endCall, which must
//   end the call under way (FeedClient::stop does), and ends the refresh
//   thread.
// - Thread-safe.

#include <algorithm>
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
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/feederror.h"
#include "server/quotepage.h"

namespace quoteserver {

// The defaults are what the exchange's feed bears (see twsefeed.h).
struct GatewayOptions {
    std::chrono::milliseconds cacheFor{5000};
    std::chrono::milliseconds minSpacing{2500};
    int maxRequests = 3;
    std::chrono::milliseconds requestWindow{5000};
    std::size_t codesPerCall = 24;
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

// The upstream call: the answer body for these codes, asking for a new
// session first when newSession; or a FeedError (any other exception counts
// as a failure too, as Unreachable).
using FeedFetch =
    std::function<std::string(const std::vector<std::string>& codes, bool newSession)>;

// What the gateway knows of one code that has been asked for.
template <class Kept>
struct CodeState {
    bool answered = false;  // a call that carried it had a good answer
    bool known = false;     // ... in which the feed knew it
    std::chrono::system_clock::time_point newAt;
    Kept kept;
};

// When a row is made.
struct RowMoment {
    std::chrono::system_clock::time_point now;
    bool outage = false;  // the feed is failing: its last call did
    std::chrono::milliseconds staleAfter;
    bool stale(std::chrono::system_clock::time_point newAt) const {
        return now - newAt > staleAfter;
    }
};

template <class Feed>
class FeedGateway {
public:
    using LogSink = std::function<void(const std::string& line)>;
    using SteadyTime = std::chrono::steady_clock::time_point;
    using Answer = typename Feed::Answer;
    using State = CodeState<typename Feed::Kept>;

    FeedGateway(FeedFetch fetch, LogSink log, GatewayOptions options = {},
                std::shared_ptr<const GatewayClock> clock = nullptr)
        : m_fetch(std::move(fetch)),
          m_log(std::move(log)),
          m_options(options),
          m_clock(clock ? std::move(clock) : std::make_shared<GatewayClock>()) {
        if (m_options.maxCodes == 0)
            throw std::invalid_argument("the gateway must keep some codes");
        if (m_options.codesPerCall == 0 || m_options.maxRequests < 2)
            throw std::invalid_argument("a call must carry a code and may need two requests");
    }
    ~FeedGateway() { stop(); }
    FeedGateway(const FeedGateway&) = delete;
    FeedGateway& operator=(const FeedGateway&) = delete;

    void start() {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable() || m_stopping) return;
        m_thread = std::thread([this] { loop(); });
    }

    void stop(const std::function<void()>& endCall = {}) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wakeRefresh.notify_all();
        m_callEnded.notify_all();
        if (endCall) endCall();
        if (m_thread.joinable()) m_thread.join();
    }

    std::vector<PageRow> rows(const std::vector<std::string>& codes) {
        std::unique_lock lock(m_mutex);
        const SteadyTime now = m_clock->steadyNow();
        std::vector<std::string> fresh = ask(codes, now);
        if (!fresh.empty() && m_thread.joinable() && !m_stopping) {
            m_wakeRefresh.notify_all();
            if (worthWaiting(fresh, now)) {
                m_callEnded.wait_for(lock, m_options.firstAnswerWait, [&] {
                    return m_stopping ||
                           std::none_of(fresh.begin(), fresh.end(), [&](const std::string& c) {
                               const Entry* e = entry(c);
                               return e && !e->tried;
                           });
                });
            }
        }
        const RowMoment moment{m_clock->wallNow(), m_outage, m_options.staleAfter};
        std::vector<PageRow> out;
        out.reserve(codes.size());
        for (const std::string& c : codes) {
            const Entry* e = entry(c);
            out.push_back(Feed::row(c, e ? &e->state : nullptr, moment));
        }
        return out;
    }

    // Without the refresh thread (tests): makes, on this thread, every call
    // that is due at the clock's present time. Returns how many it made.
    int refreshDue() {
        std::unique_lock lock(m_mutex);
        int calls = 0;
        for (;;) {
            const Plan p = plan(m_clock->steadyNow());
            if (p.codes.empty()) return calls;
            call(lock, p);
            ++calls;
        }
    }

    std::size_t codesKept() const {
        std::lock_guard lock(m_mutex);
        return m_lru.size();
    }

private:
    struct Entry {
        std::uint64_t order = 0;  // when it was first asked for, among all codes
        SteadyTime askedAt;       // the last request that named it
        bool inCall = false;      // the call under way carries it
        bool tried = false;       // a call that carried it has ended
        SteadyTime fetchedAt;
        State state;
    };
    using Lru = std::list<std::pair<std::string, Entry>>;

    struct Plan {
        std::vector<std::string> codes;  // empty: nothing to do before `at`
        bool newSession = false;
        std::optional<SteadyTime> at;  // when to look again; none: when woken
    };

    int requestsOfNextCall() const { return !m_haveSession || m_renewSession ? 2 : 1; }

    // Marks the askable codes as asked for now; returns those no call has
    // carried yet.
    std::vector<std::string> ask(const std::vector<std::string>& codes, SteadyTime now) {
        std::vector<std::string> wanted;
        std::unordered_set<std::string> seen;
        for (const std::string& c : codes)
            if (Feed::askable(c) && seen.insert(c).second) wanted.push_back(c);
        // More codes than can be kept would evict this request's own entries.
        if (wanted.size() > m_options.maxCodes) wanted.resize(m_options.maxCodes);
        std::vector<std::string> fresh;
        for (const std::string& c : wanted)
            if (!touch(c, now).tried) fresh.push_back(c);
        return fresh;
    }

    Entry& touch(const std::string& code, SteadyTime now) {
        if (const auto it = m_index.find(code); it != m_index.end()) {
            m_lru.splice(m_lru.begin(), m_lru, it->second);
            it->second->second.askedAt = now;
            return it->second->second;
        }
        Entry e;
        e.order = ++m_asked;
        e.askedAt = now;
        m_lru.emplace_front(code, std::move(e));
        m_index.emplace(code, m_lru.begin());
        if (m_lru.size() > m_options.maxCodes) dropOldest();
        return m_lru.front().second;
    }

    void dropOldest() {
        m_index.erase(m_lru.back().first);
        m_lru.pop_back();
    }

    Entry* entry(const std::string& code) {
        const auto it = m_index.find(code);
        return it == m_index.end() ? nullptr : &it->second->second;
    }

    // The earliest a call of `requests` requests may start: none while one is
    // under way, spacing after the last, after the back-off, and with room in
    // the request window.
    std::optional<SteadyTime> nextStart(SteadyTime now, int requests) const {
        if (m_calling) return std::nullopt;
        SteadyTime at = now;
        if (m_lastCall) at = std::max(at, *m_lastCall + m_options.minSpacing);
        at = std::max(at, m_backoffUntil);
        // Requests are counted as made when their call ended, the latest they
        // can have been made.
        const std::size_t room = static_cast<std::size_t>(m_options.maxRequests - requests);
        std::vector<SteadyTime> live;
        for (const SteadyTime t : m_requests)
            if (t + m_options.requestWindow > at) live.push_back(t);
        if (live.size() > room)
            at = std::max(at, live[live.size() - room - 1] + m_options.requestWindow);
        return at;
    }

    Plan plan(SteadyTime now) {
        Plan p;
        while (!m_lru.empty() && now - m_lru.back().second.askedAt > m_options.wantedFor)
            dropOldest();
        while (!m_requests.empty() && m_requests.front() + m_options.requestWindow <= now)
            m_requests.pop_front();
        p.newSession = requestsOfNextCall() == 2;
        const std::optional<SteadyTime> start = nextStart(now, requestsOfNextCall());
        if (!start) return p;  // the call under way wakes us when it ends

        // Never answered first, in the order they were asked for; then the
        // oldest answers that are due.
        std::vector<const typename Lru::value_type*> fresh, due;
        std::optional<SteadyTime> nextDue;
        for (const auto& item : m_lru) {
            const Entry& e = item.second;
            if (!e.tried) {
                fresh.push_back(&item);
            } else if (e.fetchedAt + m_options.cacheFor <= now) {
                due.push_back(&item);
            } else if (!nextDue || e.fetchedAt + m_options.cacheFor < *nextDue) {
                nextDue = e.fetchedAt + m_options.cacheFor;
            }
        }
        if (fresh.empty() && due.empty()) {
            p.at = nextDue;
            if (p.at) p.at = std::max(*p.at, *start);
            return p;
        }
        if (*start > now) {
            p.at = start;
            return p;
        }
        std::sort(fresh.begin(), fresh.end(),
                  [](auto* a, auto* b) { return a->second.order < b->second.order; });
        std::sort(due.begin(), due.end(), [](auto* a, auto* b) {
            return std::pair(a->second.fetchedAt, a->second.order) <
                   std::pair(b->second.fetchedAt, b->second.order);
        });
        for (const auto* list : {&fresh, &due})
            for (const auto* item : *list)
                if (p.codes.size() < m_options.codesPerCall) p.codes.push_back(item->first);
        return p;
    }

    void call(std::unique_lock<std::mutex>& lock, const Plan& p) {
        m_calling = true;
        m_lastCall = m_clock->steadyNow();
        for (const std::string& c : p.codes)
            if (Entry* e = entry(c)) e->inCall = true;
        lock.unlock();
        std::optional<std::vector<Answer>> answers;
        std::string why;
        FeedFailure kind = FeedFailure::Unreachable;
        try {
            answers = Feed::parse(m_fetch(p.codes, p.newSession));
        } catch (const FeedError& e) {
            why = e.what();
            kind = e.kind();
        } catch (const std::exception& e) {
            why = e.what();
        }
        lock.lock();
        const SteadyTime end = m_clock->steadyNow();
        m_lastCallTook = end - *m_lastCall;
        for (int i = 0; i < (p.newSession ? 2 : 1); ++i) m_requests.push_back(end);
        for (const std::string& c : p.codes) {
            if (Entry* e = entry(c)) {
                e->inCall = false;
                e->tried = true;
            }
        }
        if (answers) {
            succeeded(p.codes, *answers);
        } else if (!m_stopping) {  // a call cut short by the stop is no outage
            failed(why, kind, p.newSession);
        }
        m_calling = false;
        m_callEnded.notify_all();
    }

    void succeeded(const std::vector<std::string>& codes, const std::vector<Answer>& answers) {
        m_haveSession = true;
        m_renewSession = false;
        apply(codes, answers);
        if (m_outage) {
            const auto took = std::chrono::duration_cast<std::chrono::seconds>(m_clock->wallNow() -
                                                                               m_outageSince);
            m_log(std::string(Feed::kName) + ": answering again after " +
                  std::to_string(took.count()) + " s (" + std::to_string(m_failures) +
                  " failed calls)");
        }
        m_outage = false;
        m_failures = 0;
        m_backoffUntil = {};
    }

    void apply(const std::vector<std::string>& codes, const std::vector<Answer>& answers) {
        const auto now = m_clock->steadyNow();
        const auto wall = m_clock->wallNow();
        std::unordered_map<std::string_view, const Answer*> byCode;
        for (const Answer& a : answers) byCode.emplace(Feed::code(a), &a);
        for (const std::string& c : codes) {
            Entry* e = entry(c);
            if (!e) continue;  // no longer wanted
            State& s = e->state;
            const auto found = byCode.find(c);
            s.answered = true;
            e->fetchedAt = now;
            if (found == byCode.end()) {
                if (s.known) continue;
                s.kept = {};
                s.newAt = wall;
                continue;
            }
            const bool fresh = Feed::take(s.kept, *found->second, s.known);
            s.known = true;
            if (fresh) s.newAt = wall;
        }
    }

    void failed(const std::string& why, FeedFailure kind, bool newSession) {
        // The feed answered, but not well: the session may be what it
        // dislikes, so the next call (after the back-off) starts a new one.
        if (kind != FeedFailure::Unreachable) {
            if (newSession) m_haveSession = true;
            m_renewSession = true;
        }
        ++m_failures;
        auto backoff = m_options.backoffFirst;
        for (int i = 1; i < m_failures && backoff < m_options.backoffMax; ++i) backoff *= 2;
        backoff = std::min(backoff, m_options.backoffMax);
        m_backoffUntil = m_clock->steadyNow() + backoff;
        if (m_outage) return;
        m_outage = true;
        m_outageSince = m_clock->wallNow();
        m_log(std::string(Feed::kName) + ": " + why +
              "; serving the last good quotes and retrying with a growing delay");
    }

    // Whether the codes no call has carried yet can be in calls that end
    // within the wait (if they take as long as the last one did): otherwise
    // the request is answered at once.
    bool worthWaiting(const std::vector<std::string>& fresh, SteadyTime now) const {
        std::optional<SteadyTime> first = nextStart(now, requestsOfNextCall());
        if (!first) first = std::max(now, *m_lastCall + m_options.minSpacing);
        std::uint64_t last = 0;
        for (const std::string& c : fresh) last = std::max(last, m_index.at(c)->second.order);
        std::size_t ahead = 0;
        for (const auto& [code, e] : m_lru)
            if (!e.tried && !e.inCall && e.order <= last) ++ahead;
        const auto calls =
            static_cast<long>((ahead + m_options.codesPerCall - 1) / m_options.codesPerCall);
        const SteadyTime lastEnds =
            *first + m_options.minSpacing * std::max(0L, calls - 1) + m_lastCallTook;
        return lastEnds <= now + m_options.firstAnswerWait;
    }

    void loop() {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            const SteadyTime now = m_clock->steadyNow();
            const Plan p = plan(now);
            if (!p.codes.empty()) {
                call(lock, p);
            } else if (p.at) {
                m_wakeRefresh.wait_for(lock, *p.at - now);
            } else {
                m_wakeRefresh.wait(lock);
            }
        }
    }

    FeedFetch m_fetch;
    LogSink m_log;
    GatewayOptions m_options;
    std::shared_ptr<const GatewayClock> m_clock;

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeRefresh;  // new codes, or stop
    std::condition_variable m_callEnded;    // for requests waiting for a first answer
    Lru m_lru;                              // most recently requested first
    std::unordered_map<std::string, typename Lru::iterator> m_index;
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
