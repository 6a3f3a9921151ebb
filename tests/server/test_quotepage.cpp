/*
 * Checks the quote page code by direct calls, from the raw query text to the finished Big5 page,
 * without a network. Prices are whole cents, so expected values are compared exactly. The page
 * tests build quotes by hand or take them from a seeded QuoteBook, pass them to buildQuotePage,
 * convert the bytes back to UTF-8 and read the table again, so they see what a reader of the page
 * would see. One test goes a step further and gives the page to the ticker probe through a
 * temporary file.
 */
#include "server/quotepage.h"
#include "platform/htmlescape.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/server/pagetable.h"
#include "tests/support/testenv.h"
#include "tools/probe.h"

using namespace quoteserver;

namespace {

struct QueryCase {
    const char* name;
    std::string raw;
    // std::nullopt means that the query is refused, which is not the same as an accepted query
    // with an empty list.
    std::optional<std::vector<std::string>> codes;
};

TEST(QuotePage, ParseQuery) {
    using V = std::vector<std::string>;
    // The query must begin with "=", and the rest is split at "&&=" before percent escapes are
    // decoded. So "=1%26%26%3D2" is the single code "1&&=2", while "=2330&&=&&=2317" gives three
    // codes with an empty one in the middle. A lone "=" is the exception to the splitting: it
    // gives no codes, not one empty code.
    const std::vector<QueryCase> cases = {
        {"empty list", "=", V{}},
        {"one code", "=2330", V{"2330"}},
        {"two codes", "=2330&&=2317", V{"2330", "2317"}},
        {"empty code between", "=2330&&=&&=2317", V{"2330", "", "2317"}},
        {"empty first code", "=&&=2330", V{"", "2330"}},
        {"empty last code", "=2330&&=", V{"2330", ""}},
        {"two empty codes", "=&&=", V{"", ""}},
        {"duplicates kept", "=2330&&=2330", V{"2330", "2330"}},
        {"raw double-byte", "=\xA5\x78\xBF\x6E&&=1", V{"\xA5\x78\xBF\x6E", "1"}},
        {"percent-encoded Big5", "=%A5%78%bf%6E", V{"\xA5\x78\xBF\x6E"}},
        {"percent-encoded UTF-8", "=%E5%8F%B0", V{"\xE5\x8F\xB0"}},
        {"encoded blank", "=23%2030", V{"23 30"}},
        {"raw blank", "=23 0", V{"23 0"}},
        {"plus is not a blank", "=2+3", V{"2+3"}},
        {"encoded separator does not split", "=1%26%26%3D2", V{"1&&=2"}},
        {"bad escapes kept", "=%zz%4&&=%", V{"%zz%4", "%"}},
        {"single ampersands inside a code", "=a&b&&=c", V{"a&b", "c"}},
        {"no leading equals sign", "2330", std::nullopt},
        {"absent query", "", std::nullopt},
        {"named parameter", "s=2330", std::nullopt},
    };
    for (const QueryCase& c : cases) EXPECT_EQ(parseQuery(c.raw), c.codes) << c.name;
}

TEST(QuotePage, CodeTextAndBig5) {
    struct Case {
        std::string in, out;
    };
    // Text may come in either encoding: valid UTF-8 is kept and Big5 is converted. A byte that
    // fits neither becomes U+FFFD, and the character after it is kept.
    const std::vector<Case> cases = {
        {"2330", "2330"},
        {"\xA5\x78\xBF\x6E", "台積"},  // Big5
        {"台積", "台積"},              // UTF-8 as a browser encodes a typed address
        {"\xA5"
         "1",
         "\xEF\xBF\xBD"
         "1"},                     // a lead byte before ASCII does not eat it
        {"\xA5", "\xEF\xBF\xBD"},  // a lead byte at the end
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(codeText(c.in), c.out) << c.in;

    EXPECT_EQ(toBig5("▲▼－交易"), "\xA1\xB6\xA1\xBF\xA1\xD0\xA5\xE6\xA9\xF6");
    // A character that Big5 lacks becomes one "?", however many UTF-8 bytes it had; the
    // replacement character is treated the same way.
    EXPECT_EQ(toBig5("a😀b\xEF\xBF\xBD"), "a?b?");
    EXPECT_EQ(toBig5("x\xC3"), "x?");  // cut-off UTF-8
}

TEST(QuotePage, TickSizes) {
    // The cases stand on both sides of the band edges. An edge belongs to the band above it: 999
    // has a tick of 1, and 1000 has a tick of 5.
    const std::vector<std::pair<Cents, Cents>> cases = {
        {1, 1},      {999, 1},    {1000, 5},    {4995, 5},    {5000, 10},    {9990, 10},
        {10000, 50}, {49950, 50}, {50000, 100}, {99900, 100}, {100000, 500}, {245500, 500},
    };
    for (auto [price, tick] : cases) EXPECT_EQ(tickSize(price), tick) << price;
    // A step down from a band's floor takes the tick of the band below.
    for (auto [price, tick] : std::vector<std::pair<Cents, Cents>>{
             {1000, 1}, {5000, 5}, {10000, 10}, {50000, 50}, {100000, 100}, {1005, 5}})
        EXPECT_EQ(tickBelow(price), tick) << price;
}

TEST(QuotePage, LimitPrices) {
    struct Case {
        Cents prev, up, down;
    };
    // The limits are ten per cent either side of the previous close, rounded towards it to a whole
    // tick. For 4560 the upper value 5016 goes down to 5010 on the tick of 10, and the lower value
    // 4104 goes up to 4105 on the tick of 5. The tick is that of the limit's own band, not that of
    // the previous close.
    const std::vector<Case> cases = {
        {220500, 242500, 198500},  // 2330 on 2026-07-31: 2425 / 1985
        {57700, 63400, 52000},     // 2330 on 2023-12-22: 634 / 520
        {21400, 23500, 19300},     // 2330 on 2017-07-24: 235 / 193
        {4560, 5010, 4105},        // 6547 on 2026-07-31: 50.1 / 41.05
        {4550, 5000, 4095},        // 50.05 rounds down on the 0.1 tick above 50
        {910, 1000, 819},          // 10.01 rounds down to 10.00
        {1110, 1220, 999},         // 12.21 rounds down to 12.20; 9.99 stays on the 0.01 tick
        {91000, 100000, 81900},    // 1001 rounds down to 1000
        {1000, 1100, 900},        {1, 1, 1},  // never below one tick
    };
    for (const Case& c : cases) {
        EXPECT_EQ(limitUp(c.prev), c.up) << c.prev;
        EXPECT_EQ(limitDown(c.prev), c.down) << c.prev;
        EXPECT_TRUE(onTick(limitUp(c.prev))) << c.prev;
        EXPECT_TRUE(onTick(limitDown(c.prev))) << c.prev;
    }
}

TEST(QuotePage, Formats) {
    EXPECT_EQ(formatPrice(58200), "582.00");
    EXPECT_EQ(formatPrice(4580), "45.80");
    EXPECT_EQ(formatPrice(5), "0.05");
    EXPECT_EQ(formatChange(500), "▲5.00");
    // The arrow carries the sign, so the digits are those of the absolute value.
    EXPECT_EQ(formatChange(-5), "▼0.05");
    // An ideographic space (U+3000) stands where an arrow would.
    EXPECT_EQ(formatChange(0), "　0.00");
}

TEST(QuotePage, WalkStaysOnTicksWithinLimits) {
    // Starting prices at band edges, and one so small that the walk must hit both limits.
    for (Cents start : {Cents(100), Cents(995), Cents(1000), Cents(4990), Cents(5000), Cents(9990),
                        Cents(99900), Cents(220500)}) {
        for (std::uint64_t seed : {1u, 2u, 77u}) {
            PriceWalk w(start, seed);
            bool touchedUp = false, touchedDown = false;
            // Kept apart from the walk's own count: totalVolume() has to start at zero and grow by
            // exactly the volume of each step.
            long long total = 0;
            for (int i = 0; i < 3000; ++i) {
                w.step();
                ASSERT_GE(w.last(), w.limitDown()) << start << " step " << i;
                ASSERT_LE(w.last(), w.limitUp()) << start << " step " << i;
                ASSERT_TRUE(onTick(w.last())) << w.last() << " from " << start;
                ASSERT_GT(w.tradeVolume(), 0);
                total += w.tradeVolume();
                ASSERT_EQ(w.totalVolume(), total);
                touchedUp |= w.last() == w.limitUp();
                touchedDown |= w.last() == w.limitDown();
            }
            // The starting price remains the previous close through all 3000 steps; only the last
            // price moves.
            EXPECT_EQ(w.prevClose(), start);
            // From 100 the limits are 110 and 90 with a tick of 1, so each is just ten ticks away.
            // The higher starting prices may have limits too far off to demand that both are
            // reached.
            if (start == 100) {
                EXPECT_TRUE(touchedUp && touchedDown) << seed;
            }
        }
    }
}

TEST(QuotePage, WalkIsReproducibleBySeed) {
    // Each call builds a new walk from the same price, so two paths can differ only through the
    // seed.
    const auto path = [](std::uint64_t seed) {
        PriceWalk w(4560, seed);
        std::vector<Cents> p;
        for (int i = 0; i < 200; ++i) {
            w.step();
            p.push_back(w.last());
        }
        return p;
    };
    EXPECT_EQ(path(42), path(42));
    EXPECT_NE(path(42), path(43));
    const std::vector<Cents> p = path(42);
    // A walk that stood still would also repeat itself, so the path must show more than three
    // different prices.
    EXPECT_GT(std::set<Cents>(p.begin(), p.end()).size(), 3u) << "the price moves";
}

TEST(QuotePage, BookAdvancesEachCodeOncePerRequest) {
    // Both books have the same seed, and each has 2330 in two requests. A code's path therefore
    // depends on the seed and on how many requests named it, not on what else was asked for.
    QuoteBook a(5), b(5);
    a.request({"2330"});
    const Quote a2 = a.request({"2330"})[0];
    // Other codes in between, and a duplicate in one request, do not change 2330's path.
    b.request({"2317", "2330", "2330"});
    b.request({"2454"});
    const std::vector<Quote> q = b.request({"6547", "2330", "2330"});
    // The answer has one quote for each code asked for, in the order of the request, duplicates
    // included.
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1].last, a2.last);
    EXPECT_EQ(q[1].totalVolume, a2.totalVolume);
    EXPECT_EQ(q[2].last, q[1].last);
    EXPECT_EQ(q[0].code, "6547");
}

TEST(QuotePage, NamesAndStartingPrices) {
    QuoteBook book(1);
    // A code without a known name is shown as its own name, as "9999" is; an empty or blank one is
    // shown as "未知".
    const std::vector<Quote> q =
        book.request({"2330", "6547", "0050", "9999", "", "  ", "00878", "00631L", "2881A"});
    EXPECT_EQ(q[0].name, "台積電");
    EXPECT_EQ(q[0].prevClose, 220500);
    EXPECT_EQ(q[1].name, "高端疫苗");
    EXPECT_EQ(q[1].prevClose, 4560);
    EXPECT_EQ(q[2].name, "元大台灣50");
    EXPECT_EQ(q[3].name, "9999");
    EXPECT_EQ(q[4].name, "未知");
    EXPECT_EQ(q[5].name, "未知");
    EXPECT_EQ(q[6].name, "國泰永續高股息");
    EXPECT_EQ(q[7].name, "元大台灣50正2");
    EXPECT_EQ(q[8].name, "富邦特");
    for (const Quote& x : q) {
        EXPECT_TRUE(onTick(x.prevClose)) << x.code;
        // Codes that are not in the list of known stocks also get a starting price, which must be
        // on a tick and at least 10.00.
        EXPECT_GE(x.prevClose, 1000) << x.code;
    }
    for (const KnownStock& k : knownStocks()) {
        EXPECT_TRUE(onTick(k.prevClose)) << k.code;
        // toBig5 puts "?" for what it cannot encode, and no Big5 character contains that byte, so
        // finding one means that a name would be damaged on the page.
        EXPECT_EQ(toBig5(k.name).find('?'), std::string::npos) << k.code;
    }
}

TEST(QuotePage, RowCellsBidAskAndArrow) {
    struct Case {
        Cents last;
        std::string bid, ask, change;
    };
    // Previous close 45.60: limits 50.10 and 41.05.
    const std::vector<Case> cases = {
        {4580, "45.80", "45.85", "▲0.20"}, {4560, "45.60", "45.65", "　0.00"},
        {4995, "49.95", "50.00", "▲4.35"},  // the ask steps into the next band
        {5010, "50.10", "－", "▲4.50"},     // limit up: no ask
        {4105, "－", "41.05", "▼4.55"},     // limit down: no bid
    };
    for (const Case& c : cases) {
        // The values are positional: after the code and name come the previous close, the last
        // price, the upper limit and the lower limit.
        Quote q{"6547", "高端疫苗", 4560, c.last, 5010, 4105, 7, 99};
        const std::vector<std::string> cells = rowCells(q, "09:05:00");
        ASSERT_EQ(cells.size(), headerCells().size());
        EXPECT_EQ(cells[0], "09:05:00");
        EXPECT_EQ(cells[1], "高端疫苗");
        EXPECT_EQ(cells[2], "6547");
        // The bid is the last price and the ask is one tick above it, so 49.95 has an ask of
        // 50.00. At the lower limit the last price moves to the ask and the bid is a dash.
        EXPECT_EQ(cells[3], c.bid) << c.last;
        EXPECT_EQ(cells[4], c.ask) << c.last;
        EXPECT_EQ(cells[5], formatPrice(c.last));
        EXPECT_EQ(cells[7], c.change);
        EXPECT_EQ(cells[9], "45.60");
    }
}

// Takes the page as the Big5 bytes that buildQuotePage returns; the result is empty when the page
// has no quote table.
std::optional<pagetest::Rows> tableOf(const std::string& big5Page) {
    return pagetest::keyedTable(pagetest::big5ToUtf8(big5Page));
}

TEST(QuotePage, PageStructure) {
    QuoteBook book(9);
    // This first request moves 2330 and 2317 on by one step, so the page below shows them at their
    // second.
    book.request({"2330", "2317"});
    const std::vector<std::string> codes = {"2317", "9999", "2330", "", "2317", "<b&>"};
    // The list mixes known codes with an unknown one, an empty one, a duplicate and one made of
    // markup characters.
    const std::vector<Quote> quotes = book.request(codes);
    const std::string page = buildQuotePage(quotes, PageOptions{"10:15:30", true, 0});
    const std::string utf8 = pagetest::big5ToUtf8(page);
    EXPECT_NE(utf8.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">"),
              std::string::npos);
    EXPECT_NE(utf8.find("<br>"), std::string::npos);

    const std::optional<pagetest::Rows> rows = pagetest::keyedTable(utf8);
    ASSERT_TRUE(rows);
    // Every requested code gets a row, the empty one and the duplicate too, so row i + 1 belongs
    // to codes[i].
    ASSERT_EQ(rows->size(), 1 + codes.size());
    // The key stands in the header row's first cell, so it is grid cell (0, 0).
    EXPECT_EQ((*rows)[0], headerCells());
    EXPECT_EQ((*rows)[0][0], "交易");
    EXPECT_EQ((*rows)[0][1], "名稱");
    EXPECT_EQ((*rows)[0][5], "成交");
    EXPECT_EQ((*rows)[0][7], "漲跌");
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::vector<std::string>& r = (*rows)[i + 1];
        const Quote& q = quotes[i];
        ASSERT_EQ(r.size(), 10u) << i;
        EXPECT_EQ(r[0], "10:15:30");
        EXPECT_EQ(r[1], htmlEscape(stockName(codes[i]))) << i;
        // The table reader leaves entities as they stand in the page, so the cells are compared
        // with escaped text.
        EXPECT_EQ(r[2], htmlEscape(codes[i]));
        EXPECT_EQ(r[5], formatPrice(q.last));
        const std::string& change = r[7];
        if (q.last > q.prevClose) {
            EXPECT_EQ(change.rfind("▲", 0), 0u) << change;
        } else if (q.last < q.prevClose) {
            EXPECT_EQ(change.rfind("▼", 0), 0u) << change;
        } else {
            EXPECT_EQ(change, "　0.00");
        }
        EXPECT_EQ(r[7], formatChange(q.last - q.prevClose));
    }
    // Rows 1 and 5 are codes[0] and codes[4], both "2317".
    EXPECT_EQ((*rows)[1], (*rows)[5]) << "a duplicate shows the same snapshot";
    EXPECT_EQ(utf8.find("<b&>"), std::string::npos) << "request text is escaped";
}

// What quoteprobe's ticker mode, which runs the ticker's own steps on a
// page, shows for the demo server's rows: a flat one reads as a price and a
// change, white; a rise red, a fall green.
TEST(QuotePage, WhatTheTickerShows) {
    // One quote that is flat, one that rises by 5.00 and one that falls by 0.50, so that each
    // colour appears once.
    const std::vector<Quote> quotes = {
        {"00878", "國泰永續高股息", 2150, 2150, limitUp(2150), limitDown(2150), 3, 300},
        {"2330", "台積電", 220500, 221000, limitUp(220500), limitDown(220500), 5, 500},
        {"00631L", "元大台灣50正2", 23000, 22950, limitUp(23000), limitDown(23000), 2, 200},
    };
    const std::filesystem::path dir = makeTestFolder("qd-demo-ticker");
    const std::filesystem::path file = dir / "page.htm";
    // The stream is a temporary, closed at the end of this statement, so the whole page is on disk
    // before the probe opens it. Binary mode keeps the Big5 bytes as they are.
    std::ofstream(file, std::ios::binary) << buildQuotePage(quotes, PageOptions{});
    ::testing::internal::CaptureStdout();
    const int rc = probeTicker(quotes.size(), {file.string()}, false, {});
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::filesystem::remove_all(dir);
    EXPECT_EQ(rc, 0);
    // The three rows fill places 0 to 2. Places 3 and 4 have no row and stay empty in aqua, and
    // the last quote repeats the text of the final row.
    EXPECT_EQ(out,
              "p0\t國泰永續高股息\np1\t台積電\np2\t元大台灣50正2\np3\t\np4\t\n"
              "l0\t21.50　0.00\twhite\nl1\t2210.00▲5.00\tred\nl2\t229.50▼0.50\tlime\n"
              "l3\t\taqua\nl4\t\taqua\nlastquote\t229.50▼0.50\n");
}

TEST(QuotePage, EmptyListHasOnlyTheHeaderRow) {
    const std::optional<pagetest::Rows> rows = tableOf(buildQuotePage({}, PageOptions{}));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0][0], "交易");
}

TEST(QuotePage, PageWithoutTableAndPaddedPage) {
    QuoteBook book(3);
    const std::vector<Quote> quotes = book.request({"2330", "2412"});
    // The options are positional: the time shown, whether the table is included, and the size in
    // bytes to pad the page to, where 0 means no padding.
    const std::string plain = buildQuotePage(quotes, PageOptions{"13:30:00", true, 0});

    const std::string noTable = buildQuotePage(quotes, PageOptions{"13:30:00", false, 0});
    EXPECT_FALSE(tableOf(noTable));
    EXPECT_NE(noTable.find("charset=big5"), std::string::npos);

    const std::string huge = buildQuotePage(quotes, PageOptions{"13:30:00", true, 300000});
    EXPECT_GE(huge.size(), 300000u);
    // Padding may overshoot the size asked for, but by less than 1000 bytes, and it must not
    // change what the table reader finds.
    EXPECT_LT(huge.size(), 300000u + 1000u);
    EXPECT_EQ(tableOf(huge), tableOf(plain));

    EXPECT_EQ(buildQuotePage(quotes, PageOptions{"13:30:00", true, 10}), plain)
        << "a page already larger than the padding size is not padded";
    // Padding works without the table as well.
    EXPECT_GE(buildQuotePage(quotes, PageOptions{"13:30:00", false, 50000}).size(), 50000u);
}

TEST(QuotePage, ErrorPage) {
    // The detail text comes back escaped and the page has no quote table, so a reader cannot take
    // an error for an empty list.
    const std::string page =
        pagetest::big5ToUtf8(buildErrorPage(500, "Internal Server Error", "<壞>"));
    EXPECT_NE(page.find("<h1>500 Internal Server Error</h1>"), std::string::npos);
    EXPECT_NE(page.find("&lt;壞&gt;"), std::string::npos);
    EXPECT_NE(page.find("charset=big5"), std::string::npos);
    EXPECT_FALSE(pagetest::keyedTable(page));
}

}  // namespace
