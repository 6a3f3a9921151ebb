#pragma once
// The demo quote server's page, built by plain code: the request query, the
// exchange's price rules, the simulated price walk and the Big5 HTML page.
//
// Contract:
// - Prices are integer hundredths of a dollar (Cents), so ticks and limits
//   are exact. Tick sizes follow the listed-stock bands: below 10: 0.01;
//   10 to below 50: 0.05; 50 to below 100: 0.1; 100 to below 500: 0.5;
//   500 to below 1000: 1; 1000 and above: 5.
// - limitUp is 110 % of the previous close rounded down to the tick of the
//   band it falls in; limitDown is 90 % rounded up. Both stay on a tick.
// - parseQuery takes the raw query (everything after the first "?", not
//   decoded). It must start with "="; the rest split at every "&&=" gives
//   the codes, each percent-decoded on its own (so an encoded "&&=" inside a
//   code does not split it). "=" alone is an empty list; "=&&=" is two empty
//   codes. Codes are bytes: Big5 as the ticker sends them, or UTF-8 where a
//   browser percent-encoded a typed address; codeText makes both UTF-8.
// - QuoteBook keeps one walk per code, for a bounded number of codes (see
//   there). request() advances every distinct
//   code named once (a duplicate shows the same snapshot twice) and answers
//   one quote per code in request order. Equal seeds and equal request
//   sequences give equal quotes; a code's walk does not depend on which
//   other codes were asked for.
// - The page: one table; a caption row, then the header row whose first
//   cell reads exactly "交易" (above the trade time), then one row per quote.
//   Data row cells, 1-based: 1 time, 2 name (inside a link), 3 code, 4 bid,
//   5 ask, 6 last, 7 trade volume, 8 change, 9 total volume, 10 previous
//   close. The change starts with "▲" (rise) or "▼" (fall); unchanged is
//   "　0.00", an ideographic space (U+3000) in the arrow's place, so that
//   the ticker's price and change, joined, still read apart. A bid or ask
//   that a limit price rules out reads "－".
// - Pages come out as Big5 (CP950) bytes; a character Big5 lacks becomes "?".
//   Texts from the request are HTML-escaped.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoteserver {

using Cents = std::int64_t;

Cents tickSize(Cents price);
// The tick that a downward step from price takes: the tick of the band just
// below price (from 50.00 a step down goes to 49.95).
Cents tickBelow(Cents price);
Cents limitUp(Cents prevClose);
Cents limitDown(Cents prevClose);
bool onTick(Cents price);

// "582.00", "45.80".
std::string formatPrice(Cents price);
// "▲5.00", "▼0.05" or "　0.00" (UTF-8; U+3000 before an unchanged one).
std::string formatChange(Cents change);

std::string percentDecode(std::string_view text);
// nullopt when the query does not start with "=".
std::optional<std::vector<std::string>> parseQuery(std::string_view rawQuery);

// A request code as UTF-8: kept when it is valid UTF-8, otherwise decoded as
// CP950 with each bad byte becoming U+FFFD.
std::string codeText(std::string_view codeBytes);
// UTF-8 to Big5 (CP950); characters Big5 lacks, and bad UTF-8, become "?".
std::string toBig5(std::string_view utf8);

struct KnownStock {
    std::string_view code;
    std::string_view name;  // UTF-8
    Cents prevClose;
};
// The codes with real names and near-real starting prices.
const std::vector<KnownStock>& knownStocks();

// Small deterministic generator (splitmix64), the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    // Uniform in [0, n), n > 0.
    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    std::uint64_t m_state;
};

// One stock's price path within its ±10 % limits, always on a tick.
class PriceWalk {
public:
    PriceWalk(Cents prevClose, std::uint64_t seed);

    void step();

    Cents prevClose() const { return m_prevClose; }
    Cents last() const { return m_last; }
    Cents limitUp() const { return m_limitUp; }
    Cents limitDown() const { return m_limitDown; }
    long long tradeVolume() const { return m_tradeVolume; }
    long long totalVolume() const { return m_totalVolume; }

private:
    Random m_random;
    Cents m_prevClose;
    Cents m_limitUp;
    Cents m_limitDown;
    Cents m_last;
    long long m_tradeVolume = 0;
    long long m_totalVolume = 0;
};

struct Quote {
    std::string code;  // UTF-8
    std::string name;  // UTF-8
    Cents prevClose = 0;
    Cents last = 0;
    Cents limitUp = 0;
    Cents limitDown = 0;
    long long tradeVolume = 0;
    long long totalVolume = 0;
};

// Keeps at most maxCodes walks (at least the distinct codes of the request
// at hand): the least recently requested code goes first, and starts afresh
// from its seed when it is asked for again.
class QuoteBook {
public:
    static constexpr std::size_t kDefaultMaxCodes = 10000;

    explicit QuoteBook(std::uint64_t seed, std::size_t maxCodes = kDefaultMaxCodes)
        : m_seed(seed), m_maxCodes(maxCodes) {}

    // codes are UTF-8 (see codeText).
    std::vector<Quote> request(const std::vector<std::string>& codes);

    std::size_t codesKept() const { return m_stocks.size(); }

private:
    struct Stock {
        std::string name;
        PriceWalk walk;
        std::uint64_t used = 0;  // the request that last named it
    };
    Stock& stock(const std::string& code);
    void trim();

    std::uint64_t m_seed;
    std::size_t m_maxCodes;
    std::uint64_t m_requests = 0;
    std::unordered_map<std::string, Stock> m_stocks;
};

// The name a code is shown with: the real name of a known code, the code
// itself otherwise, "未知" for a code that is empty or all blanks.
std::string stockName(const std::string& code);

// The header row's cell texts and one quote's row cell texts (UTF-8), as
// listed in the contract; time is the trade time shown in cell 1.
const std::vector<std::string>& headerCells();
std::vector<std::string> rowCells(const Quote& quote, const std::string& time);

struct PageOptions {
    std::string time = "13:30:00";  // the trade time shown for every row
    bool withTable = true;          // false: the page has no keyed table
    std::size_t padTo = 0;          // pad the page with news items to at least this many bytes
    bool live = false;              // the page's own texts name the exchange's feed, not the demo
};

// One data row of the quote table: its cell texts (UTF-8) with the name in
// cell 2 (index 1), shown as a link to the code's own page, and the change
// in cell 8 (index 7), coloured by direction (> 0 rise, < 0 fall).
struct PageRow {
    std::vector<std::string> cells;
    std::string code;
    std::string name;  // the link's title
    int direction = 0;
};

// The quote page, Big5.
std::string buildQuotePage(const std::vector<Quote>& quotes, const PageOptions& options);
// The same page for any header (its first cell the key) and rows.
std::string buildTablePage(const std::vector<std::string>& header, const std::vector<PageRow>& rows,
                           const PageOptions& options);
// A small HTML page for an HTTP error, Big5.
std::string buildErrorPage(int status, std::string_view reason, std::string_view message);

}  // namespace quoteserver
