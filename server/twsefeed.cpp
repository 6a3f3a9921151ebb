/*
 * Builds the query for one batched call to the quote feed and turns the JSON answer into FeedQuote
 * records. An answer is checked from the outside in (JSON, object, rtcode, msgArray), and a failed
 * check throws FeedError, so a caller gets the whole list or none. Single values are treated more
 * mildly: text that does not parse as a price or count just leaves that field absent. The
 * functions share no state.
 */
#include "server/twsefeed.h"

#include "platform/ascii.h"
#include "platform/stockcode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace quoteserver {

namespace {

// Keeps an error message short and on one line whatever the feed sent.
std::string shortText(std::string_view s) {
    // Bytes are read as unsigned so that UTF-8 text, 0x80 and up, passes through; as negative
    // chars it would turn into question marks.
    std::string out;
    for (unsigned char c : s.substr(0, 80)) out += c >= 0x20 && c != 0x7F ? char(c) : '?';
    if (s.size() > 80) out += "...";
    return out;
}

// Missing, non-string and "-" values all collapse to an empty string, which parsePrice and
// parseCount then turn into nullopt.
std::string field(const nlohmann::json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return {};
    std::string s = it->get<std::string>();
    return s == "-" ? std::string() : s;
}

// Without a "_", find gives npos and the whole text is returned; "45.85_45.80_" gives "45.85".
std::string firstOfList(const std::string& list) {
    return list.substr(0, list.find('_'));
}

}  // namespace

bool feedCode(std::string_view code) {
    if (code.empty() || code.size() > kMaxFeedCodeLength) return false;
    for (char c : code)
        if (!isCodeChar(c)) return false;
    return true;
}

// Codes go in unescaped, so they must have passed feedCode first. The separator is chosen by the
// element's address, not its text, so a repeated code still gets one.
std::string feedQuery(const std::vector<std::string>& codes, std::int64_t epochMs) {
    std::string q = "ex_ch=";
    for (const std::string& c : codes)
        q += (&c == &codes.front() ? "tse_" : "%7Ctse_") + c + ".tw%7Cotc_" + c + ".tw";
    q += "&json=1&delay=0&_=" + std::to_string(epochMs);
    return q;
}

std::optional<Cents> parsePrice(std::string_view text) {
    // Digits, at most one point, a bounded number of digits on either side.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view frac = point == text.npos ? std::string_view() : text.substr(point + 1);
    // The bound on whole digits also keeps the sums below small.
    if (whole.empty() || whole.size() > 9 || frac.size() > 6) return std::nullopt;
    if (point != text.npos && frac.empty()) return std::nullopt;
    for (std::string_view part : {whole, frac})
        if (!std::all_of(part.begin(), part.end(), ascii::isDigit)) return std::nullopt;
    Cents value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    Cents cents = 0;
    // Missing decimals count as zero: "45.5" gives 45 and 50, thus 4550.
    for (std::size_t i = 0; i < 2; ++i) cents = cents * 10 + (i < frac.size() ? frac[i] - '0' : 0);
    value = value * 100 + cents;
    // The third decimal alone decides the rounding: "45.995" gives 4599, then 4600.
    if (frac.size() > 2 && frac[2] >= '5') ++value;
    return value;
}

std::optional<long long> parseCount(std::string_view text) {
    if (text.empty() || text.size() > 15) return std::nullopt;
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars accepts a minus sign and stops quietly at the first non-digit, hence the checks
    // on sign and end.
    if (ec != std::errc() || ptr != text.data() + text.size() || v < 0) return std::nullopt;
    return v;
}

std::vector<FeedQuote> parseFeedAnswer(std::string_view body) {
    nlohmann::json doc;
    try {
        // JSON allows the blank lines that the feed sometimes sends first.
        doc = nlohmann::json::parse(body.begin(), body.end());
    } catch (const nlohmann::json::exception&) {
        std::size_t i = 0;
        while (i < body.size() && static_cast<unsigned char>(body[i]) <= 0x20) ++i;
        if (i == body.size()) throw FeedError("the feed sent an empty answer");
        throw FeedError("the feed sent something that is not JSON: \"" + shortText(body.substr(i)) +
                        "\"");
    }
    if (!doc.is_object()) throw FeedError("the feed's answer is not a JSON object");
    // A missing rtcode reads as empty and is rejected like a wrong one.
    const std::string rtcode = field(doc, "rtcode");
    if (rtcode != "0000") {
        throw FeedError("the feed answered rtcode \"" + shortText(rtcode) + "\" (" +
                        shortText(field(doc, "rtmessage")) + ")");
    }
    const auto list = doc.find("msgArray");
    if (list == doc.end() || !list->is_array())
        throw FeedError("the feed's answer has no msgArray");
    std::vector<FeedQuote> quotes;
    for (const nlohmann::json& o : *list) {
        if (!o.is_object())
            throw FeedError("the feed's msgArray holds something other than quotes");
        FeedQuote q;
        q.code = field(o, "c");
        q.market = field(o, "ex");
        q.name = field(o, "n");
        q.time = field(o, "t");
        q.date = field(o, "d");
        q.snapshot = field(o, "tlong");
        q.last = parsePrice(field(o, "z"));
        q.prevClose = parsePrice(field(o, "y"));
        q.limitUp = parsePrice(field(o, "u"));
        q.limitDown = parsePrice(field(o, "w"));
        q.bid = parsePrice(firstOfList(field(o, "b")));
        q.ask = parsePrice(firstOfList(field(o, "a")));
        q.tradeVolume = parseCount(field(o, "tv"));
        q.totalVolume = parseCount(field(o, "v"));
        // An entry without a code cannot be matched to a request, so it is skipped without failing
        // the others.
        if (!q.code.empty()) quotes.push_back(std::move(q));
    }
    return quotes;
}

}  // namespace quoteserver
