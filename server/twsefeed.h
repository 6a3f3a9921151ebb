#pragma once
// The exchange's public real-time quote feed, as plain code: the codes it
// takes, the query of one batched call and the parsing of its JSON answer.
//
// Contract:
// - feedCode: a code the feed can be asked for is 1 to 8 ASCII letters or
//   digits. Anything else is never sent upstream (it would change the query).
// - feedQuery: "ex_ch=tse_C.tw|otc_C.tw|..." for every code in order (listed
//   and OTC market at once, "|" sent as %7C), then "&json=1&delay=0&_=" and
//   the epoch milliseconds that keep caches between us and the feed out.
// - parseFeedAnswer: the answer may start with blank lines. It must be one
//   JSON object with "rtcode" "0000" and an array "msgArray" of objects;
//   anything else is a FeedError with a short reason. Every field is a
//   string; a field that is missing, not a string, "-" or empty reads as
//   absent. Prices come with two or four decimals and are rounded to cents
//   (half up); the bid and ask are the first of the "_"-separated lists.
// - A code missing from msgArray is unknown to the feed.
// - kFeedCodesPerCall: the most codes one call carries (each is asked for
//   on both markets, so a call names twice as many channels).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/feederror.h"
#include "server/quotepage.h"

namespace quoteserver {

inline constexpr std::size_t kMaxFeedCodeLength = 8;

// Public clients of the endpoint put at most 50 channels ("tse_2330.tw")
// in one query, to keep its URL short enough; each code here takes two, so
// 24 codes are 48 channels, below that.
inline constexpr std::size_t kFeedCodesPerCall = 24;

bool feedCode(std::string_view code);
std::string feedQuery(const std::vector<std::string>& codes, std::int64_t epochMs);

// "582.0000" -> 58200, "45.85" -> 4585; nullopt for "-", "", or not a price.
std::optional<Cents> parsePrice(std::string_view text);
// "18668" -> 18668; nullopt for "-", "" or not a count.
std::optional<long long> parseCount(std::string_view text);

struct FeedQuote {
    std::string code;           // "c"
    std::string market;         // "ex": "tse" or "otc"
    std::string name;           // "n", UTF-8
    std::string time;           // "t", HH:MM:SS Taipei time, or empty
    std::string date;           // "d", YYYYMMDD, or empty
    std::string snapshot;       // "tlong" (epoch ms) as sent; changes with every new snapshot
    std::optional<Cents> last;  // "z"; absent when the snapshot holds no new trade
    std::optional<Cents> prevClose;
    std::optional<Cents> limitUp;
    std::optional<Cents> limitDown;
    std::optional<Cents> bid;
    std::optional<Cents> ask;
    std::optional<long long> tradeVolume;  // "tv", lots
    std::optional<long long> totalVolume;  // "v", lots
};

std::vector<FeedQuote> parseFeedAnswer(std::string_view body);

}  // namespace quoteserver
