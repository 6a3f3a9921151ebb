#include "server/twsegateway.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <string_view>
#include <unordered_set>

namespace quoteserver {

namespace {

// Taipei has kept UTC+8 without daylight saving since 1979. The offset is
// fixed here because libstdc++ 12 has no time zone database
// (std::chrono::locate_zone, zoned_time), and the texts are snprintf's as it
// has no <format> either; the calendar is <chrono>'s.
constexpr std::chrono::hours kTaipeiOffset{8};

std::chrono::sys_seconds taipeiClock(std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t) + kTaipeiOffset;
}

// What tells one snapshot from the next: its time stamp, or its contents
// where it has none.
std::string snapshotKey(const FeedQuote& q) {
    if (!q.snapshot.empty()) return q.snapshot;
    return q.date + " " + q.time + " " + (q.last ? std::to_string(*q.last) : "-") + " " +
           (q.totalVolume ? std::to_string(*q.totalVolume) : "-");
}

std::string orDash(const std::optional<Cents>& p) {
    return p ? formatPrice(*p) : "－";
}

std::string orDash(const std::optional<long long>& n) {
    return n ? std::to_string(*n) : "－";
}

std::string seconds(std::chrono::steady_clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
}

}  // namespace

const std::vector<std::string>& gatewayHeaderCells() {
    static const std::vector<std::string> cells = {"交易",   "名稱", "代號",     "買進",    "賣出",
                                                   "成交",   "單量", "漲跌",     "總量",    "昨收",
                                                   "漲跌停", "備註", "未更新自", "成交價註"};
    return cells;
}

std::string taipeiTime(std::chrono::system_clock::time_point t) {
    const std::chrono::sys_seconds s = taipeiClock(t);
    const std::chrono::hh_mm_ss hms(s - std::chrono::floor<std::chrono::days>(s));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return buf;
}

std::string taipeiDate(std::chrono::system_clock::time_point t) {
    const std::chrono::year_month_day ymd(std::chrono::floor<std::chrono::days>(taipeiClock(t)));
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

bool tradingHours(std::chrono::system_clock::time_point t) {
    using namespace std::chrono_literals;
    const std::chrono::sys_seconds s = taipeiClock(t);
    const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(s);
    const std::chrono::weekday wd(day);
    const auto inDay = s - day;
    return wd != std::chrono::Saturday && wd != std::chrono::Sunday && inDay >= 9h &&
           inDay <= 13h + 30min;
}

TwseGateway::TwseGateway(FeedFetch fetch, LogSink log, GatewayOptions options,
                         std::shared_ptr<const GatewayClock> clock)
    : m_fetch(std::move(fetch)),
      m_log(std::move(log)),
      m_options(options),
      m_clock(clock ? std::move(clock) : std::make_shared<GatewayClock>()) {
    if (m_options.maxCodes == 0) throw std::invalid_argument("the gateway must keep some codes");
    if (m_options.codesPerCall == 0 || m_options.maxRequests < 2)
        throw std::invalid_argument("a call must carry a code and may need two requests");
}

TwseGateway::~TwseGateway() {
    stop();
}

void TwseGateway::start() {
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable() || m_stopping) return;
    m_thread = std::thread([this] { loop(); });
}

void TwseGateway::stop(const std::function<void()>& endCall) {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wakeRefresh.notify_all();
    m_callEnded.notify_all();
    if (endCall) endCall();
    if (m_thread.joinable()) m_thread.join();
}

std::size_t TwseGateway::codesKept() const {
    std::lock_guard lock(m_mutex);
    return m_lru.size();
}

TwseGateway::Entry& TwseGateway::touch(const std::string& code, SteadyTime now) {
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
    if (m_lru.size() > m_options.maxCodes) {
        m_index.erase(m_lru.back().first);
        m_lru.pop_back();
    }
    return m_lru.front().second;
}

void TwseGateway::expire(SteadyTime now) {
    while (!m_lru.empty() && now - m_lru.back().second.askedAt > m_options.wantedFor) {
        m_index.erase(m_lru.back().first);
        m_lru.pop_back();
    }
}

// The earliest a call of `requests` requests may start: none while one is
// under way, spacing after the last, after the back-off, and with room in
// the request window.
std::optional<TwseGateway::SteadyTime> TwseGateway::nextStart(SteadyTime now, int requests) const {
    if (m_calling) return std::nullopt;
    SteadyTime at = now;
    if (m_lastCall) at = std::max(at, *m_lastCall + m_options.minSpacing);
    at = std::max(at, m_backoffUntil);
    // Requests are counted as made when their call ended, the latest they
    // can have been made.
    const std::size_t room = static_cast<std::size_t>(m_options.maxRequests - requests);
    std::size_t recent = 0;
    for (const SteadyTime t : m_requests)
        if (t + m_options.requestWindow > at) ++recent;
    if (recent > room) {
        std::vector<SteadyTime> live;
        for (const SteadyTime t : m_requests)
            if (t + m_options.requestWindow > at) live.push_back(t);
        at = std::max(at, live[recent - room - 1] + m_options.requestWindow);
    }
    return at;
}

TwseGateway::Plan TwseGateway::plan(SteadyTime now) {
    Plan p;
    expire(now);
    while (!m_requests.empty() && m_requests.front() + m_options.requestWindow <= now)
        m_requests.pop_front();
    p.newSession = !m_haveSession || m_renewSession;
    const std::optional<SteadyTime> start = nextStart(now, p.newSession ? 2 : 1);
    if (!start) return p;  // the call under way wakes us when it ends

    // Never answered first, in the order they were asked for; then the
    // oldest answers that are due.
    std::vector<const Lru::value_type*> fresh, due;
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

void TwseGateway::call(std::unique_lock<std::mutex>& lock, const Plan& p) {
    m_calling = true;
    m_lastCall = m_clock->steadyNow();
    for (const std::string& c : p.codes)
        if (const auto it = m_index.find(c); it != m_index.end()) it->second->second.inCall = true;
    lock.unlock();
    std::vector<FeedQuote> quotes;
    std::string why;
    FeedFailure kind = FeedFailure::Unreachable;
    bool good = false;
    try {
        quotes = parseFeedAnswer(m_fetch(p.codes, p.newSession));
        good = true;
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
    finish(p.codes, good ? &quotes : nullptr, why, kind, p.newSession);
    m_calling = false;
    m_callEnded.notify_all();
}

void TwseGateway::finish(const std::vector<std::string>& codes,
                         const std::vector<FeedQuote>* quotes, const std::string& why,
                         FeedFailure kind, bool newSession) {
    for (const std::string& c : codes) {
        if (const auto it = m_index.find(c); it != m_index.end()) {
            it->second->second.inCall = false;
            it->second->second.tried = true;
        }
    }
    if (!quotes) {
        if (m_stopping) return;  // a call cut short by the stop is no outage
        // The feed answered, but not well: the session may be what it
        // dislikes, so the next call (after the back-off) starts a new one.
        if (kind != FeedFailure::Unreachable) {
            if (newSession) m_haveSession = true;
            m_renewSession = true;
        }
        failed(why);
        return;
    }
    m_haveSession = true;
    m_renewSession = false;
    apply(codes, *quotes);
    if (m_outage) {
        m_log("twse feed: answering again after " + seconds(m_clock->wallNow() - m_outageSince) +
              " (" + std::to_string(m_failures) + " failed calls)");
    }
    m_outage = false;
    m_failures = 0;
    m_backoffUntil = {};
}

void TwseGateway::apply(const std::vector<std::string>& codes,
                        const std::vector<FeedQuote>& quotes) {
    const auto now = m_clock->steadyNow();
    const auto wall = m_clock->wallNow();
    std::unordered_map<std::string_view, const FeedQuote*> byCode;
    for (const FeedQuote& q : quotes) byCode.emplace(q.code, &q);
    for (const std::string& c : codes) {
        const auto it = m_index.find(c);
        if (it == m_index.end()) continue;  // no longer wanted
        Entry& e = it->second->second;
        const auto found = byCode.find(c);
        e.answered = true;
        e.fetchedAt = now;
        if (found == byCode.end()) {
            // A code the feed knew and now leaves out keeps its last values
            // (they grow stale); one it never knew is unknown.
            if (e.known) continue;
            e.quote = FeedQuote{};
            e.lastTrade.reset();
            e.newAt = wall;
            continue;
        }
        const FeedQuote& q = *found->second;
        const bool fresh = !e.known || snapshotKey(q) != snapshotKey(e.quote);
        if (!e.known || q.date != e.quote.date) e.lastTrade.reset();
        if (q.last) e.lastTrade = q.last;
        e.known = true;
        e.quote = q;
        if (fresh) e.newAt = wall;
    }
}

void TwseGateway::failed(const std::string& why) {
    ++m_failures;
    auto backoff = m_options.backoffFirst;
    for (int i = 1; i < m_failures && backoff < m_options.backoffMax; ++i) backoff *= 2;
    backoff = std::min(backoff, m_options.backoffMax);
    m_backoffUntil = m_clock->steadyNow() + backoff;
    if (m_outage) return;
    m_outage = true;
    m_outageSince = m_clock->wallNow();
    m_log("twse feed: " + why + "; serving the last good quotes and retrying with a growing delay");
}

// Whether the codes no call has carried yet can be in calls that end within
// the wait (if they take as long as the last one did): otherwise the
// request is answered at once.
bool TwseGateway::worthWaiting(const std::vector<std::string>& fresh, SteadyTime now) const {
    const int requests = (!m_haveSession || m_renewSession) ? 2 : 1;
    std::optional<SteadyTime> first = nextStart(now, requests);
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

void TwseGateway::loop() {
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

int TwseGateway::refreshDue() {
    std::unique_lock lock(m_mutex);
    int calls = 0;
    for (;;) {
        const Plan p = plan(m_clock->steadyNow());
        if (p.codes.empty()) return calls;
        call(lock, p);
        ++calls;
    }
}

std::vector<PageRow> TwseGateway::rows(const std::vector<std::string>& codes) {
    std::unique_lock lock(m_mutex);
    const SteadyTime now = m_clock->steadyNow();
    std::vector<std::string> wanted;
    std::unordered_set<std::string> seen;
    for (const std::string& c : codes)
        if (feedCode(c) && seen.insert(c).second) wanted.push_back(c);
    // More codes than can be kept would evict this request's own entries.
    if (wanted.size() > m_options.maxCodes) wanted.resize(m_options.maxCodes);
    std::vector<std::string> fresh;
    for (const std::string& c : wanted)
        if (!touch(c, now).tried) fresh.push_back(c);

    if (!fresh.empty() && m_thread.joinable() && !m_stopping) {
        m_wakeRefresh.notify_all();
        if (worthWaiting(fresh, now)) {
            m_callEnded.wait_for(lock, m_options.firstAnswerWait, [&] {
                if (m_stopping) return true;
                for (const std::string& c : fresh) {
                    const auto it = m_index.find(c);
                    if (it != m_index.end() && !it->second->second.tried) return false;
                }
                return true;
            });
        }
    }

    std::vector<PageRow> out;
    out.reserve(codes.size());
    for (const std::string& c : codes) {
        const auto it = m_index.find(c);
        out.push_back(row(c, it == m_index.end() ? nullptr : &it->second->second));
    }
    return out;
}

PageRow TwseGateway::row(const std::string& code, const Entry* e) const {
    PageRow r;
    r.cells.assign(gatewayHeaderCells().size(), std::string());
    r.code = code;
    r.cells[2] = code;
    // Until the feed names it, a code stands for itself.
    const bool blank = std::all_of(code.begin(), code.end(),
                                   [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
    r.name = blank ? "未知" : code;
    std::string note;
    std::string name = r.name;
    if (!feedCode(code)) {
        if (!blank) note = "查無此代號";
    } else if (!e || !e->answered) {
        note = "無資料";
    } else if (!e->known) {
        note = "查無此代號";
    } else {
        const FeedQuote& q = e->quote;
        if (!q.name.empty()) r.name = name = q.name;
        // A snapshot without a trade of its own ("-") says nothing about the
        // day: with a volume the stock has traded, and its price is the last
        // trade seen, or where it is bid now.
        const bool volume = q.totalVolume && *q.totalVolume > 0;
        const bool traded = e->lastTrade.has_value();
        std::optional<Cents> price;
        if (traded) {
            price = e->lastTrade;
            if (!q.last) r.cells[13] = "前盤成交";
        } else if (volume && q.bid) {
            price = q.bid;
            r.cells[13] = "最佳買價";
        } else if (volume && q.ask) {
            price = q.ask;
            r.cells[13] = "最佳賣價";
        } else if (!volume && q.prevClose) {
            price = q.prevClose;
            name += "(昨)";
            note = "尚無成交";
        }
        r.cells[0] = q.time;
        r.cells[3] = orDash(q.bid);
        r.cells[4] = orDash(q.ask);
        r.cells[5] = price ? formatPrice(*price) : "";
        r.cells[6] = traded ? orDash(q.tradeVolume) : "－";
        if (price && q.prevClose) {
            const Cents change = *price - *q.prevClose;
            r.cells[7] = formatChange(change);
            r.direction = change > 0 ? 1 : change < 0 ? -1 : 0;
        }
        r.cells[8] = orDash(q.totalVolume);
        r.cells[9] = orDash(q.prevClose);
        if (traded && q.limitUp && *price == *q.limitUp) r.cells[10] = "漲停";
        if (traded && q.limitDown && *price == *q.limitDown) r.cells[10] = "跌停";
        const auto wall = m_clock->wallNow();
        // A feed that answers well with another day's quotes means no
        // session today (a holiday): old values are then the normal case.
        const bool noSessionToday = !m_outage && !q.date.empty() && q.date != taipeiDate(wall);
        if (tradingHours(wall) && !noSessionToday && wall - e->newAt > m_options.staleAfter) {
            name += "(舊)";
            r.cells[12] = taipeiTime(e->newAt);
        }
    }
    r.cells[1] = name;
    r.cells[11] = note;
    return r;
}

}  // namespace quoteserver
