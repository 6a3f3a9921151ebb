#include "server/twsegateway.h"

#include "platform/ascii.h"

#include <cstdio>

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

template class FeedGateway<TwseFeed>;

bool TwseFeed::take(Kept& kept, const FeedQuote& q, bool known) {
    const bool fresh = !known || snapshotKey(q) != snapshotKey(kept.quote);
    if (!known || q.date != kept.quote.date) kept.lastTrade.reset();
    if (q.last) kept.lastTrade = q.last;
    kept.quote = q;
    return fresh;
}

PageRow TwseFeed::row(const std::string& code, const CodeState<Kept>* e, const RowMoment& moment) {
    PageRow r;
    r.cells.assign(gatewayHeaderCells().size(), std::string());
    r.code = code;
    r.cells[2] = code;
    // Until the feed names it, a code stands for itself.
    const bool blank = ascii::trim(code, ascii::blankOrControl).empty();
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
        const FeedQuote& q = e->kept.quote;
        if (!q.name.empty()) r.name = name = q.name;
        // A snapshot without a trade of its own ("-") says nothing about the
        // day: with a volume the stock has traded, and its price is the last
        // trade seen, or where it is bid now.
        const bool volume = q.totalVolume && *q.totalVolume > 0;
        const bool traded = e->kept.lastTrade.has_value();
        std::optional<Cents> price;
        if (traded) {
            price = e->kept.lastTrade;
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
        // A feed that answers well with another day's quotes means no
        // session today (a holiday): old values are then the normal case.
        const bool noSessionToday =
            !moment.outage && !q.date.empty() && q.date != taipeiDate(moment.now);
        if (tradingHours(moment.now) && !noSessionToday && moment.stale(e->newAt)) {
            name += "(舊)";
            r.cells[12] = taipeiTime(e->newAt);
        }
    }
    r.cells[1] = name;
    r.cells[11] = note;
    return r;
}

}  // namespace quoteserver
