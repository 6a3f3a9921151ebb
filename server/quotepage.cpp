/*
 * Turns a raw query into stock codes, moves a simulated price for each code and lays the results
 * out as a Big5 HTML page. parseQuery yields code bytes and codeText makes them UTF-8, the form
 * QuoteBook::request expects; its quotes are snapshots that buildQuotePage formats into rows and
 * passes to buildTablePage. Text stays UTF-8 until the page's pieces are put together, when toBig5
 * converts them. The walks live in the QuoteBook, which request changes without a lock, so threads
 * sharing one must take turns; the converters are kept per thread.
 */
#include "server/quotepage.h"

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/converter.h"
#include "platform/htmlescape.h"

#include <utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <set>

namespace quoteserver {

// Each bound belongs to the band above it: 4999 has tick 5, while 5000 already has tick 10. Every
// band starts on a multiple of its own tick and of the one below, so stepping across a bound stays
// on a tick.
Cents tickSize(Cents price) {
    if (price < 1000) return 1;
    if (price < 5000) return 5;
    if (price < 10000) return 10;
    if (price < 50000) return 50;
    if (price < 100000) return 100;
    return 500;
}

// At 5000 this looks at 4999 and gives 5, so the step down lands on 4995; tickSize(5000) would
// give 10 and skip that price.
Cents tickBelow(Cents price) {
    return tickSize(price - 1);
}

// Limits are computed in tenths of a cent, so 110 % and 90 % are exact; the
// band (and so the tick) is that of the unrounded limit.
Cents limitUp(Cents prevClose) {
    // For 22850 raw is 251350, the band of 25135 has tick 50, and 251350 / 500 = 502 whole ticks
    // make 25100.
    const Cents raw = prevClose * 11;
    const Cents tick = tickSize(raw / 10);
    return std::max<Cents>(1, raw / (tick * 10) * tick);
}

Cents limitDown(Cents prevClose) {
    // For 22850 raw is 205650 and the tick 50; adding 499 before dividing by 500 rounds up to 412
    // ticks, 20600. For a close of 1 to 9 both limits equal the close, so such a price cannot
    // move.
    const Cents raw = prevClose * 9;
    const Cents tick = tickSize(raw / 10);
    return std::max<Cents>(1, (raw + tick * 10 - 1) / (tick * 10) * tick);
}

bool onTick(Cents price) {
    return price > 0 && price % tickSize(price) == 0;
}

std::string formatPrice(Cents price) {
    char buf[32];
    // The sign is taken off first, because -5 / 100 is 0 and would lose it: -5 comes out as
    // "-0.05".
    const Cents a = price < 0 ? -price : price;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", price < 0 ? "-" : "",
                  static_cast<long long>(a / 100), static_cast<long long>(a % 100));
    return buf;
}

std::string formatChange(Cents change) {
    if (change > 0) return "▲" + formatPrice(change);
    // The arrow replaces the minus sign, so the amount is negated before formatting.
    if (change < 0) return "▼" + formatPrice(-change);
    // The ticker joins the price and the change with nothing between them,
    // so a bare "0.00" would make "228.50" read "228.500.00". An ideographic
    // space stands where an arrow would, as wide as one, and colours nothing.
    return "\u3000" + formatPrice(0);
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = 0;
        const char* hex = text.data() + i + 1;
        // Both characters after the "%" must exist and be hex digits, or the "%" is kept as it
        // stands: "%41" gives "A", while "%4G" and a final "%4" pass through unchanged. Bad input
        // is therefore not an error.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(hex, hex + 2, byte, 16).ptr == hex + 2) {
            out += static_cast<char>(byte);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::vector<std::string>> parseQuery(std::string_view rawQuery) {
    if (rawQuery.empty() || rawQuery.front() != '=') return std::nullopt;
    std::vector<std::string> codes;
    std::string_view rest = rawQuery.substr(1);
    // Without this, a query of "=" alone would give one empty code instead of none.
    if (rest.empty()) return codes;
    static constexpr std::string_view kSeparator = "&&=";
    for (;;) {
        // "=2330&&=2317" leaves "2330&&=2317": the separator is found at 4, "2330" is stored, 7
        // characters go, and "2317" is stored as the last piece. At npos, substr takes all that is
        // left, even an empty rest.
        const std::size_t at = rest.find(kSeparator);
        codes.push_back(percentDecode(rest.substr(0, at)));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + kSeparator.size());
    }
    return codes;
}

namespace {

// Opened once for each of the server's worker threads: a page converts every
// row, and a converter holds state while it converts.
Converter& big5Converter() {
    thread_local Converter big5("windows-950");
    return big5;
}

}  // namespace

std::string codeText(std::string_view codeBytes) {
    // UTF-8 is tried first, so plain ASCII codes pass unchanged, and Big5 bytes that also happen
    // to form valid UTF-8 are read as UTF-8.
    if (utf8::is_valid(codeBytes.begin(), codeBytes.end())) return std::string(codeBytes);
    // A bad byte becomes U+FFFD alone, so an ASCII byte after a lead byte
    // is decoded again on its own.
    return utf16ToUtf8(big5Converter().decode(codeBytes));
}

std::string toBig5(std::string_view utf8) {
    // The conversion takes two steps, from UTF-8 to the converter's decoded form and from there to
    // Big5.
    thread_local Converter fromUtf8("UTF-8");
    return big5Converter().encode(fromUtf8.decode(utf8));
}

// Among them the exchange's codes of five and six characters: ETFs and a
// preferred share.
const std::vector<KnownStock>& knownStocks() {
    // Prices are in cents, 22850 being 228.50, and must lie on a tick, since QuoteBook::stock
    // takes them without rounding. The table is built once and stays put, so findKnown may hand
    // out pointers into it.
    static const std::vector<KnownStock> stocks = {
        {"2330", "台積電", 220500},
        {"2317", "鴻海", 22850},
        {"2454", "聯發科", 143500},
        {"2412", "中華電", 13550},
        {"2882", "國泰金", 7230},
        {"0050", "元大台灣50", 6230},
        {"6547", "高端疫苗", 4560},
        {"2303", "聯電", 4985},
        {"2881", "富邦金", 8890},
        {"2308", "台達電", 98500},
        {"2603", "長榮", 18850},
        {"3008", "大立光", 245500},
        {"00878", "國泰永續高股息", 2150},
        {"00919", "群益台灣精選高息", 2230},
        {"00929", "復華台灣科技優息", 1850},
        {"00631L", "元大台灣50正2", 23000},
        {"00679B", "元大美債20年", 2760},
        {"2881A", "富邦特", 6150},
    };
    return stocks;
}

std::uint64_t Random::next() {
    // The state moves by a fixed odd constant and wraps modulo 2^64; only the copy z is mixed, so
    // the result never feeds back into the state. Changing a constant or shift changes every
    // simulated price.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Members are initialised in the order the class declares them, so m_prevClose must stay declared
// before the limits and m_last, which are computed from it. The raised minimum of 1 keeps a zero
// or negative close out of the walk.
PriceWalk::PriceWalk(Cents prevClose, std::uint64_t seed)
    : m_random(seed),
      m_prevClose(std::max<Cents>(1, prevClose)),
      m_limitUp(quoteserver::limitUp(m_prevClose)),
      m_limitDown(quoteserver::limitDown(m_prevClose)),
      m_last(m_prevClose) {}

void PriceWalk::step() {
    // Mostly unchanged or one tick, now and then two.
    static constexpr int kTicks[10] = {0, 0, 0, 0, 1, 1, -1, -1, 2, -2};
    // The table gives no move in 4 of 10 draws, one tick up or down in 2 each, and two ticks in 1
    // each. At most one of the two loops below runs.
    const int ticks = kTicks[m_random.below(10)];
    // The tick is looked up again for each move, as the first may enter another band: from 4995
    // two ticks up give 5000, then 5010. At the limit the loop stops.
    for (int i = 0; i < ticks && m_last < m_limitUp; ++i)
        m_last = std::min(m_limitUp, m_last + tickSize(m_last));
    for (int i = 0; i > ticks && m_last > m_limitDown; --i)
        m_last = std::max(m_limitDown, m_last - tickBelow(m_last));
    // One step in ten is a large trade of 50 to 499, the others 1 to 50. Each step makes three
    // draws whatever the price does; adding or reordering draws changes the quotes a given seed
    // yields.
    m_tradeVolume = m_random.below(10) == 0 ? 50 + static_cast<long long>(m_random.below(450))
                                            : 1 + static_cast<long long>(m_random.below(50));
    m_totalVolume += m_tradeVolume;
}

namespace {

// FNV-1a is used because std::hash may differ between libraries, while a code's price and walk
// must come out the same everywhere. The bytes are taken as unsigned, so those above 0x7F are not
// sign-extended.
std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

const KnownStock* findKnown(std::string_view code) {
    for (const KnownStock& s : knownStocks())
        if (s.code == code) return &s;
    return nullptr;
}

}  // namespace

std::string stockName(const std::string& code) {
    if (const KnownStock* k = findKnown(code)) return std::string(k->name);
    // Only the test uses the trimmed text; a code with something in it is returned with its
    // blanks.
    if (ascii::trim(code, ascii::blankOrControl).empty()) return "未知";
    return code;
}

// Finds or creates a code's entry and marks it with the current request number, which trim uses as
// its age. The reference outlasts later insertions, since unordered_map does not move its
// elements, but not the entry's removal.
QuoteBook::Stock& QuoteBook::stock(const std::string& code) {
    auto it = m_stocks.find(code);
    if (it != m_stocks.end()) {
        it->second.used = m_requests;
        return it->second;
    }
    const std::uint64_t h = fnv1a(code);
    Cents prevClose;
    if (const KnownStock* k = findKnown(code)) {
        prevClose = k->prevClose;
    } else {
        // An unknown code gets a price of its own between 10 and 300.
        prevClose = 1000 + static_cast<Cents>(h % 29000);
        prevClose -= prevClose % tickSize(prevClose);
    }
    // The walk's seed depends only on the book's seed and the code, so neither the order of
    // requests nor the other codes affect it, and a dropped code starts the same walk over.
    Random mix(m_seed ^ h);
    return m_stocks
        .emplace(code, Stock{stockName(code), PriceWalk(prevClose, mix.next()), m_requests})
        .first->second;
}

// Drops the least recently requested codes down to the bound, in one pass
// that keeps the newest 3/4 of it, so the cost is spread over many requests.
void QuoteBook::trim() {
    if (m_stocks.size() <= m_maxCodes) return;
    std::vector<std::uint64_t> ages;
    ages.reserve(m_stocks.size());
    for (const auto& [code, s] : m_stocks) ages.push_back(s.used);
    // A bound of 10000 keeps 7500. The minimum of 1 covers a bound of 0, and keep never exceeds
    // the number of entries, as there are more of those than the bound.
    const std::size_t keep = std::max<std::size_t>(1, m_maxCodes - m_maxCodes / 4);
    // Puts the keep-th newest age where a full sort would, without sorting the rest: with 10001
    // entries and 7500 to keep, that is index 2501.
    std::nth_element(ages.begin(), ages.end() - static_cast<std::ptrdiff_t>(keep), ages.end());
    const std::uint64_t oldestKept = *(ages.end() - static_cast<std::ptrdiff_t>(keep));
    // The current request is never dropped, whatever the bound.
    const std::uint64_t cut = std::min(oldestKept, m_requests);
    // Entries as old as the cut stay, so codes named last by the same request are kept or dropped
    // together and more than keep may remain.
    for (auto it = m_stocks.begin(); it != m_stocks.end();)
        it = it->second.used < cut ? m_stocks.erase(it) : std::next(it);
}

std::vector<Quote> QuoteBook::request(const std::vector<std::string>& codes) {
    ++m_requests;
    // All distinct codes are stepped before any quote is read, which is why a repeated code shows
    // one snapshot. The quotes hold copies, so trimming afterwards cannot disturb them.
    std::set<std::string> stepped;
    for (const std::string& code : codes)
        if (stepped.insert(code).second) stock(code).walk.step();
    std::vector<Quote> quotes;
    quotes.reserve(codes.size());
    for (const std::string& code : codes) {
        const Stock& s = stock(code);
        quotes.push_back(Quote{code, s.name, s.walk.prevClose(), s.walk.last(), s.walk.limitUp(),
                               s.walk.limitDown(), s.walk.tradeVolume(), s.walk.totalVolume()});
    }
    trim();
    return quotes;
}

const std::vector<std::string>& headerCells() {
    static const std::vector<std::string> cells = {"交易", "名稱", "代號", "買進", "賣出",
                                                   "成交", "單量", "漲跌", "總量", "昨收"};
    return cells;
}

std::vector<std::string> rowCells(const Quote& q, const std::string& time) {
    // The last trade stands at the bid; at a limit price the side beyond it is empty.
    const std::string bid = q.last <= q.limitDown ? "－" : formatPrice(q.last);
    // For a last price of 22850 between its limits the bid is 228.50 and the ask one tick higher,
    // 229.00. The upper limit is tested first, so where both limits coincide bid and ask are both
    // empty.
    const std::string ask = q.last >= q.limitUp     ? "－"
                            : q.last <= q.limitDown ? formatPrice(q.last)
                                                    : formatPrice(q.last + tickSize(q.last));
    return {time,
            q.name,
            q.code,
            bid,
            ask,
            formatPrice(q.last),
            std::to_string(q.tradeVolume),
            formatChange(q.last - q.prevClose),
            std::to_string(q.totalVolume),
            formatPrice(q.prevClose)};
}

namespace {

std::string percentEncode(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: c >> 4 then lies in 0 to 15, while a negative char would index
    // outside the digits.
    for (unsigned char c : bytes) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The page head, the same for both sources but for the title's source name.
std::string pageHead(std::string_view source) {
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
           "<html>\n<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">\n"
           "<title>個股即時行情 - " +
           std::string(source) +
           "</title>\n"
           "<style type=\"text/css\">\n"
           "body { font-family: \"新細明體\"; font-size: 10pt }\n"
           "table.quote th { background: #ffeecc }\n"
           "td.up { color: #ff0000 } td.down { color: #008000 }\n"
           "</style>\n</head>\n"
           "<body bgcolor=\"#ffffff\" text=\"#000000\">\n"
           "<h2 class=\"title\">個股即時行情</h2>\n";
}

// In the link "&amp;&amp;=" is the HTML form of the "&&=" separator that parseQuery splits at.
const char* kFoot =
    "<p class=\"footer\">本頁為示範報價伺服器所產生，價格為模擬數據，僅供測試。<br>\n"
    "<a href=\"/www/kline/blue_likea.cgi?=2330&amp;&amp;=2317\">範例：台積電、鴻海</a></p>\n"
    "</body>\n</html>\n";

const char* kLiveFoot =
    "<p class=\"footer\">資料來源：臺灣證券交易所基本市況報導網站，上市與上櫃即時行情，"
    "約每 5 秒更新。名稱後標示「(舊)」者為超過一分鐘未更新之報價，"
    "「(昨)」者為今日尚無成交，顯示昨收。「成交價註」為「前盤成交」者，"
    "本次報價無成交，顯示先前的成交價；為「最佳買價」或「最佳賣價」者，"
    "今日已有成交而尚未取得成交價，暫以最佳買價或賣價顯示。</p>\n"
    "</body>\n</html>\n";

std::string quoteRow(const PageRow& r) {
    const std::vector<std::string>& cells = r.cells;
    // The code goes out as Big5 bytes, like the ticker's own requests. Percent-encoding leaves no
    // quote, "<" or "&" in it, so the link needs no HTML escaping.
    const std::string href = "/www/kline/blue_likea.cgi?=" + percentEncode(toBig5(r.code));
    std::string row = "<tr align=\"right\">";
    // The cells are told apart by position, so any header given to buildTablePage must keep the
    // name at index 1 and the change at index 7. An unchanged price falls through to the plain
    // cell.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i == 0) {
            row += "<td align=\"center\">" + htmlEscape(cells[i]) + "</td>";
        } else if (i == 1) {
            row += "<td align=\"left\" nowrap><a href=\"" + href + "\" title=\"" +
                   htmlEscape(r.name) + " 個股資料\">" + htmlEscape(cells[i]) + "</a></td>";
        } else if (i == 7 && r.direction != 0) {
            const bool up = r.direction > 0;
            row += std::string("<td class=\"") + (up ? "up" : "down") + "\"><font color=\"" +
                   (up ? "#ff0000" : "#008000") + "\">" + htmlEscape(cells[i]) + "</font></td>";
        } else {
            row += "<td>" + htmlEscape(cells[i]) + "</td>";
        }
    }
    row += "</tr>\n";
    return row;
}

std::string newsPadding(std::size_t need) {
    // The text is converted before the loop, so that pad.size() counts Big5 bytes as sent; the
    // item number is ASCII and needs no conversion.
    const std::string before = toBig5("<p class=\"news\">市場快訊 第");
    const std::string after =
        toBig5("則：加權指數盤中震盪，電子類股漲跌互見，成交量能溫和。</p>\n");
    std::string pad = "<div class=\"news\">\n";
    const std::string close = "</div>\n";
    // The closing tag is counted in, so the result has at least need bytes and overshoots by less
    // than one item, unless the wrapper alone is already longer.
    for (std::size_t n = 1; pad.size() + close.size() < need; ++n)
        pad += before + std::to_string(n) + after;
    return pad + close;
}

}  // namespace

std::string buildQuotePage(const std::vector<Quote>& quotes, const PageOptions& options) {
    std::vector<PageRow> rows;
    rows.reserve(quotes.size());
    for (const Quote& q : quotes) {
        // Only the sign goes on to the row: a change of -50 gives direction -1 and the fall
        // colour.
        const Cents change = q.last - q.prevClose;
        rows.push_back(
            PageRow{rowCells(q, options.time), q.code, q.name, (change > 0) - (change < 0)});
    }
    return buildTablePage(headerCells(), rows, options);
}

std::string buildTablePage(const std::vector<std::string>& header, const std::vector<PageRow>& rows,
                           const PageOptions& options) {
    std::string head =
        toBig5(pageHead(options.live ? "證交所" : "示範報價") + "<p class=\"note\">資料時間：" +
               htmlEscape(options.time) + "<br>\n單位：元、張</p>\n");
    std::string body;
    if (options.withTable) {
        body =
            "<table class=\"quote\" border=\"1\" cellpadding=\"2\" cellspacing=\"0\" "
            "width=\"100%\">\n"
            "<tr><td colspan=\"" +
            std::to_string(header.size()) +
            "\" align=\"center\" class=\"caption\"><b>自選股報價</b>"
            "</td></tr>\n<tr bgcolor=\"#ffeecc\">";
        for (std::size_t i = 0; i < header.size(); ++i)
            body += (i == 0 ? "<th nowrap>" : "<th>") + header[i] + "</th>";
        body += "</tr>\n";
        for (const PageRow& r : rows) body += quoteRow(r);
        body += "</table>\n";
    } else {
        body =
            "<table class=\"notice\" border=\"0\"><tr><td>系統維護中，暫停提供報價。"
            "</td></tr></table>\n";
    }
    // Converted before the sizes are added up, because a Chinese character takes three bytes in
    // UTF-8 but two in Big5, and padTo counts the bytes sent.
    body = toBig5(body);
    const std::string foot = toBig5(options.live ? kLiveFoot : kFoot);
    const std::size_t size = head.size() + body.size() + foot.size();
    // The padding stands before the table, so a client that cuts the page short loses the table.
    if (options.padTo > size) head += newsPadding(options.padTo - size);
    return head + body + foot;
}

// Both texts are escaped, so a message may quote parts of a request. The title is built once for
// the head and the heading.
std::string buildErrorPage(int status, std::string_view reason, std::string_view message) {
    const std::string title = std::to_string(status) + " " + htmlEscape(reason);
    return toBig5(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html>\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">\n<title>" +
        title + "</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n<p>" + htmlEscape(message) +
        "</p>\n<hr>\n<address>quoteserver</address>\n</body>\n</html>\n");
}

}  // namespace quoteserver
