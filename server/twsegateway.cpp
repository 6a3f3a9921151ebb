#include "server/twsegateway.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace quoteserver {

namespace {

constexpr long long kTaipeiOffsetSeconds = 8 * 3600;

long long taipeiSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count() +
           kTaipeiOffsetSeconds;
}

long long floorDiv(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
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

void GatewayClock::sleepFor(std::chrono::milliseconds d) const {
    std::this_thread::sleep_for(d);
}

const std::vector<std::string>& gatewayHeaderCells() {
    static const std::vector<std::string> cells = {"交易",   "名稱", "代號",    "買進", "賣出",
                                                   "成交",   "單量", "漲跌",    "總量", "昨收",
                                                   "漲跌停", "備註", "未更新自"};
    return cells;
}

std::string taipeiTime(std::chrono::system_clock::time_point t) {
    const long long s = taipeiSeconds(t);
    const long long day = s - floorDiv(s, 86400) * 86400;
    char buf[72];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", day / 3600, day / 60 % 60, day % 60);
    return buf;
}

std::string taipeiDate(std::chrono::system_clock::time_point t) {
    // Days to the civil date (proleptic Gregorian), after H. Hinnant.
    const long long z = floorDiv(taipeiSeconds(t), 86400) + 719468;
    const long long era = floorDiv(z, 146097);
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2);
    char buf[72];
    std::snprintf(buf, sizeof buf, "%04lld%02lld%02lld", y, m, d);
    return buf;
}

bool tradingHours(std::chrono::system_clock::time_point t) {
    const long long s = taipeiSeconds(t);
    const long long days = floorDiv(s, 86400);
    const long long weekday = ((days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday; 0 = Sunday
    const long long inDay = s - days * 86400;
    return weekday >= 1 && weekday <= 5 && inDay >= 9 * 3600 && inDay <= 13 * 3600 + 30 * 60;
}

TwseGateway::TwseGateway(FeedFetch fetch, LogSink log, GatewayOptions options,
                         std::shared_ptr<const GatewayClock> clock)
    : m_fetch(std::move(fetch)),
      m_log(std::move(log)),
      m_options(options),
      m_clock(clock ? std::move(clock) : std::make_shared<GatewayClock>()) {
    if (m_options.maxCodes == 0) throw std::invalid_argument("the gateway must keep some codes");
}

std::size_t TwseGateway::codesKept() const {
    std::lock_guard lock(m_mutex);
    return m_lru.size();
}

TwseGateway::Entry& TwseGateway::entry(const std::string& code) {
    if (const auto it = m_index.find(code); it != m_index.end()) {
        m_lru.splice(m_lru.begin(), m_lru, it->second);
        return it->second->second;
    }
    m_lru.emplace_front(code, Entry{});
    m_index.emplace(code, m_lru.begin());
    if (m_lru.size() > m_options.maxCodes) {
        m_index.erase(m_lru.back().first);
        m_lru.pop_back();
    }
    return m_lru.front().second;
}

std::vector<PageRow> TwseGateway::rows(const std::vector<std::string>& codes) {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> wanted;
    std::unordered_set<std::string> seen;
    for (const std::string& c : codes)
        if (feedCode(c) && seen.insert(c).second) wanted.push_back(c);
    // More codes than can be kept would evict this request's own entries.
    if (wanted.size() > m_options.maxCodes) wanted.resize(m_options.maxCodes);

    auto now = m_clock->steadyNow();
    bool due = false;
    for (const std::string& c : wanted) {
        const Entry& e = entry(c);
        if (!e.answered || now - e.fetchedAt >= m_options.cacheFor) due = true;
    }
    if (due && now >= m_backoffUntil) {
        if (m_lastCall && now - *m_lastCall < m_options.minSpacing) {
            m_clock->sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(
                m_options.minSpacing - (now - *m_lastCall)));
        }
        fetch(wanted);
    }

    std::vector<PageRow> out;
    out.reserve(codes.size());
    for (const std::string& c : codes) {
        const auto it = m_index.find(c);
        out.push_back(row(c, it == m_index.end() ? nullptr : &it->second->second));
    }
    return out;
}

void TwseGateway::fetch(const std::vector<std::string>& codes) {
    m_lastCall = m_clock->steadyNow();
    std::vector<FeedQuote> quotes;
    try {
        quotes = parseFeedAnswer(m_fetch(codes));
    } catch (const std::exception& e) {
        failed(e.what());
        return;
    }
    apply(codes, quotes);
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
    for (const std::string& c : codes) {
        Entry& e = entry(c);
        const auto q = std::find_if(quotes.begin(), quotes.end(),
                                    [&](const FeedQuote& f) { return f.code == c; });
        e.answered = true;
        e.fetchedAt = now;
        if (q == quotes.end()) {
            // A code the feed knew and now leaves out keeps its last values
            // (they grow stale); one it never knew is unknown.
            if (e.known) continue;
            e.quote = FeedQuote{};
            e.lastTrade.reset();
            e.newAt = wall;
            continue;
        }
        const bool fresh = !e.known || snapshotKey(*q) != snapshotKey(e.quote);
        if (!e.known || q->date != e.quote.date) e.lastTrade.reset();
        if (q->last) e.lastTrade = q->last;
        e.known = true;
        e.quote = *q;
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
        const bool traded = e->lastTrade.has_value();
        const std::optional<Cents> price = traded ? e->lastTrade : q.prevClose;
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
        if (!traded) {
            name += "(昨)";
            note = "尚無成交";
        }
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
