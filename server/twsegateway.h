#pragma once
// The quote server's real-quote source: the exchange's public real-time feed
// behind the gateway of feedgateway.h, which keeps it fresh gently enough
// not to be banned; here is what its answers hold and what a row shows.
//
// Contract:
// - Row cells (1-based): 1 time, 2 name, 3 code, 4 bid, 5 ask, 6 last, 7
//   trade volume, 8 change against the previous close ("▲x", "▼x" or
//   "　0.00"), 9 total volume, 10 previous close, 11 "漲停" or "跌停" when
//   the last price stands at that limit, 12 a note, 13 since when (HH:MM:SS,
//   Taipei) the values are old, while they are; 14 what the price in cell 6
//   is when it is no trade of the snapshot: "前盤成交" (the last trade, kept
//   from an earlier snapshot), "最佳買價" or "最佳賣價" (the best bid or ask).
// - Only feed codes (feedCode) go upstream. A code that is not a feed code,
//   or that the feed does not know, has a row with the code as its name and
//   no price. A feed code without any answer yet (none came yet, or the
//   feed is failing) has the code as name, no price and the note "無資料".
// - A new snapshot is one with another "tlong" (or, without one, other
//   contents).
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

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/feedgateway.h"
#include "server/quotepage.h"
#include "server/twsefeed.h"

namespace quoteserver {

static_assert(GatewayOptions{}.codesPerCall == kFeedCodesPerCall);

const std::vector<std::string>& gatewayHeaderCells();

// Taipei wall time and date of a moment, "HH:MM:SS" and "YYYYMMDD", and
// whether the market is open then (holidays aside).
std::string taipeiTime(std::chrono::system_clock::time_point t);
std::string taipeiDate(std::chrono::system_clock::time_point t);
bool tradingHours(std::chrono::system_clock::time_point t);

// The exchange's feed as the gateway takes it.
struct TwseFeed {
    using Answer = FeedQuote;
    struct Kept {
        FeedQuote quote;                 // the last answer
        std::optional<Cents> lastTrade;  // the last price traded on quote.date
    };
    static constexpr const char* kName = "twse feed";

    static bool askable(std::string_view code) { return feedCode(code); }
    static std::vector<FeedQuote> parse(std::string_view body) { return parseFeedAnswer(body); }
    static std::string_view code(const FeedQuote& q) { return q.code; }
    static bool take(Kept& kept, const FeedQuote& q, bool known);
    static PageRow row(const std::string& code, const CodeState<Kept>* state,
                       const RowMoment& moment);
};

extern template class FeedGateway<TwseFeed>;
using TwseGateway = FeedGateway<TwseFeed>;

}  // namespace quoteserver
