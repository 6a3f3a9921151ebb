// The exchange's feed answers: parsing, and the page the gateway renders from them.
#include "server/twsefeed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/twsegateway.h"
#include "tests/support/testenv.h"
#include "tools/probe.h"
#include "tests/server/feedtest.h"
#include "tests/server/pagetable.h"

using namespace quoteserver;

namespace {

// Follows the exchange's data from text to page: single prices and counts, the query that asks for
// codes, whole answers, and the page made from them. No network is involved, since a TwseGateway
// gets a function that returns a prepared answer and a clock set by hand. renderedPage performs
// that run for the later tests; renderedRows reads its page back into cells, while the ticker test
// writes it to a file for probeTicker. Expected prices are whole hundredths in the parsing tests
// and display text in the page tests.
TEST(TwseFeed, Prices) {
    struct Case {
        const char* text;
        std::optional<Cents> cents;
    };
    // Prices become whole hundredths, rounded at the third decimal: 45.8550 gives 4586 and 45.8549
    // gives 4585. A dash, a sign, an exponent, a space, a missing digit on either side of the
    // point or a value too large gives no price at all, not zero.
    const std::vector<Case> cases = {
        {"582.0000", 58200}, {"45.85", 4585},  {"45.8550", 4586}, {"45.8549", 4585},
        {"0.0100", 1},       {"2425", 242500}, {"-", {}},         {"", {}},
        {"1.2.3", {}},       {"abc", {}},      {"-5.00", {}},     {"1e5", {}},
        {".5", {}},          {"5.", {}},       {" 5.00", {}},     {"9999999999.00", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parsePrice(c.text), c.cents) << c.text;
    EXPECT_EQ(parseCount("18668"), 18668);
    EXPECT_EQ(parseCount("-"), std::nullopt);
    EXPECT_EQ(parseCount("12a"), std::nullopt);
}

// The feed is not told which market a code belongs to, so each code is asked for on both the tse
// and the otc channel. The separator between channels is sent percent-encoded, as %7C. Codes of
// one to eight letters and digits pass here, and nine characters are too many.
TEST(TwseFeed, CodesAndQuery) {
    for (const char* good : {"2330", "0050", "00878", "2881A", "12345678"})
        EXPECT_TRUE(feedCode(good)) << good;
    // Anything that could change the query stays home.
    for (const char* bad : {"", "123456789", "23|0", "2330.tw", "23&x", "台積", "23 0", "%7C"})
        EXPECT_FALSE(feedCode(bad)) << bad;
    // The exchange's ETFs go by five and six characters, on channels of their own.
    EXPECT_EQ(
        feedQuery({"00878", "00631L"}, 1),
        "ex_ch=tse_00878.tw%7Cotc_00878.tw%7Ctse_00631L.tw%7Cotc_00631L.tw&json=1&delay=0&_=1");
    // The last argument goes into the query digit for digit. This value does not fit in 32 bits,
    // so a narrower type on the way would change it.
    EXPECT_EQ(feedQuery({"2330", "6547"}, 1703226600000),
              "ex_ch=tse_2330.tw%7Cotc_2330.tw%7Ctse_6547.tw%7Cotc_6547.tw&json=1&delay=0&_="
              "1703226600000");
}

// The expected reading of one quote, found at index within the answer's msgArray. A file with two
// quotes appears once for each.
struct FixtureQuote {
    const char* file;
    std::size_t index;
    const char* code;
    const char* market;
    const char* name;
    const char* time;
    // In hundredths, so 58200 stands for 582.00. An empty value means that the feed gave no such
    // price, as with the ask of a share locked at its upper limit.
    std::optional<Cents> last, prevClose, limitUp, limitDown, bid, ask;
    long long tradeVolume, totalVolume;
};

TEST(TwseFeed, KeptAnswers) {
    const std::vector<FixtureQuote> cases = {
        {"tse_2330_close_20231222.json", 0, "2330", "tse", "台積電", "13:30:00", 58200, 57700,
         63400, 52000, 58100, 58200, 2767, 18668},
        {"tse_2330_intraday_20170724.json", 0, "2330", "tse", "台積電", "09:47:29", 21450, 21400,
         23500, 19300, 21400, 21450, 1, 5094},
        {"tse_otc_limitup_20260731.json", 0, "2330", "tse", "台積電", "13:30:00", 242500, 220500,
         242500, 198500, 242500, std::nullopt, 4512, 56896},
        {"tse_otc_limitup_20260731.json", 1, "6547", "otc", "高端疫苗", "13:30:00", 4580, 4560,
         5010, 4105, 4575, 4580, 93, 1584},
    };
    for (const FixtureQuote& c : cases) {
        const std::vector<FeedQuote> quotes = parseFeedAnswer(feedtest::fixture(c.file));
        // Stops the test before the access below could reach past the end when the answer held
        // fewer quotes than expected.
        ASSERT_GT(quotes.size(), c.index) << c.file;
        const FeedQuote& q = quotes[c.index];
        EXPECT_EQ(q.code, c.code) << c.file;
        EXPECT_EQ(q.market, c.market) << c.file;
        EXPECT_EQ(q.name, c.name) << c.file;
        EXPECT_EQ(q.time, c.time) << c.file;
        EXPECT_EQ(q.last, c.last) << c.file;
        EXPECT_EQ(q.prevClose, c.prevClose) << c.file;
        EXPECT_EQ(q.limitUp, c.limitUp) << c.file;
        EXPECT_EQ(q.limitDown, c.limitDown) << c.file;
        EXPECT_EQ(q.bid, c.bid) << c.file;
        EXPECT_EQ(q.ask, c.ask) << c.file;
        EXPECT_EQ(q.tradeVolume, c.tradeVolume) << c.file;
        EXPECT_EQ(q.totalVolume, c.totalVolume) << c.file;
        EXPECT_FALSE(q.snapshot.empty()) << c.file;
    }
}

// Each unusable body must throw a FeedError whose text names the cause, whether the body is blank,
// not JSON, JSON of the wrong shape or an answer with a bad rtcode. A missing rtcode is reported
// as an empty one.
TEST(TwseFeed, BadAnswersAreClearErrors) {
    const std::string good = feedtest::fixture("tse_2330_close_20231222.json");
    struct Case {
        std::string body;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"", "empty answer"},
        {"\r\n\n  \n", "empty answer"},
        {"<html><body>503 Service Temporarily Unavailable</body></html>", "not JSON: \"<html>"},
        {good.substr(0, good.size() / 2), "not JSON"},
        {"[1,2]", "not a JSON object"},
        {R"({"rtcode":"9999","rtmessage":"Session Expired"})", "rtcode \"9999\" (Session Expired)"},
        {R"({"msgArray":[]})", "rtcode \"\""},
        {R"({"rtcode":"0000"})", "no msgArray"},
        {R"({"rtcode":"0000","msgArray":{"c":"2330"}})", "no msgArray"},
        {R"({"rtcode":"0000","msgArray":["2330"]})", "other than quotes"},
        {"\xFF\xFE{}", "not JSON"},
    };
    for (const Case& c : cases) {
        try {
            parseFeedAnswer(c.body);
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "accepted: " << c.body.substr(0, 60);
        } catch (const FeedError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << e.what() << " / wanted: " << c.says;
            // The message must stay on one line, even for a body that has line breaks of its own.
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
    // Fields of an unexpected kind read as absent; a quote without a code is dropped.
    const auto quotes = parseFeedAnswer(
        R"({"rtcode":"0000","msgArray":[{"c":"2330","z":582,"n":["x"]},{"z":"1.00"}]})");
    // In the first quote the price is a number and the name a list, where text is expected, so
    // both read as absent while the quote itself stays. The second has no code and is dropped,
    // which leaves one.
    ASSERT_EQ(quotes.size(), 1u);
    EXPECT_EQ(quotes[0].last, std::nullopt);
    EXPECT_EQ(quotes[0].name, "");
}

// The page (Big5) of one gateway request answered with this answer, outside
// trading hours so that no stale mark shows.
std::string renderedPage(const std::string& answer, const std::vector<std::string>& codes) {
    auto clock = std::make_shared<feedtest::ManualClock>();
    clock->setWall(feedtest::ManualClock::fridayTen() + std::chrono::hours(6));
    TwseGateway gateway([&](const std::vector<std::string>&, bool) { return answer; },
                        [](const std::string&) {}, GatewayOptions{}, clock);
    // Called for its effect only: it tells the gateway which codes are wanted. refreshDue then
    // fetches the answer, and the second call to rows below returns the filled rows, so the order
    // of these steps matters.
    gateway.rows(codes);
    gateway.refreshDue();
    PageOptions options;
    options.live = true;
    return buildTablePage(gatewayHeaderCells(), gateway.rows(codes), options);
}

pagetest::Rows renderedRows(const std::string& file, const std::vector<std::string>& codes) {
    const auto rows =
        pagetest::keyedTable(pagetest::big5ToUtf8(renderedPage(feedtest::fixture(file), codes)));
    // A page without a table gives no rows, so the callers' checks on the row count fail before
    // they index into anything.
    if (!rows) return {};
    return *rows;
}

TEST(TwseFeed, RenderedPageOfKeptAnswers) {
    using R = std::vector<std::string>;
    // The cells run time, name, code, bid, ask, last, volume of the trade, change, total volume,
    // previous close and limit mark. The change is last minus previous close: 582.00 - 577.00
    // gives ▲5.00. The mark 漲停 appears where the last price equals the upper limit, and a missing
    // ask shows as a dash.
    struct Case {
        const char* file;
        std::vector<std::string> codes;
        std::vector<R> rows;  // cells 1 to 11
    };
    const std::vector<Case> cases = {
        {"tse_2330_close_20231222.json",
         {"2330"},
         {{"13:30:00", "台積電", "2330", "581.00", "582.00", "582.00", "2767", "▲5.00", "18668",
           "577.00", ""}}},
        {"tse_2330_intraday_20170724.json",
         {"2330"},
         {{"09:47:29", "台積電", "2330", "214.00", "214.50", "214.50", "1", "▲0.50", "5094",
           "214.00", ""}}},
        // Request order, not answer order; the limit-up lock has no ask.
        {"tse_otc_limitup_20260731.json",
         {"6547", "2330"},
         {{"13:30:00", "高端疫苗", "6547", "45.75", "45.80", "45.80", "93", "▲0.20", "1584",
           "45.60", ""},
          {"13:30:00", "台積電", "2330", "2425.00", "－", "2425.00", "4512", "▲220.00", "56896",
           "2205.00", "漲停"}}},
    };
    for (const Case& c : cases) {
        const pagetest::Rows rows = renderedRows(c.file, c.codes);
        ASSERT_EQ(rows.size(), c.rows.size() + 1) << c.file;
        EXPECT_EQ(rows[0], gatewayHeaderCells()) << c.file;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // Compares the first eleven cells only. The note in the twelfth is checked by the test
            // of unknown codes further down.
            const R got(rows[i + 1].begin(), rows[i + 1].begin() + 11);
            EXPECT_EQ(got, c.rows[i]) << c.file << " row " << i + 1;
        }
    }
}

// What quoteprobe's ticker mode, which runs the ticker's own steps on a page
// (splitter, table extraction, redraw), shows for the gateway's pages.
TEST(TwseFeed, WhatTheTickerShows) {
    // The p lines carry the names and the l lines the price with its change and colour, for five
    // places whether used or not. In these cases red goes with a rise, lime with a fall, white
    // with no change or no price, and aqua with an unused place. The lastquote line repeats the
    // text of the last code asked for.
    struct Case {
        const char* name;
        std::string answer;
        std::vector<std::string> codes;
        std::string shows;  // quoteprobe ticker's lines
    };
    // The changes follow from the answers: 570.00 against 577.00 gives ▼7.00, and 22.15 against
    // 22.00 gives ▲0.15. With no trade yet the previous close stands in as the price, and the name
    // is marked 昨.
    const std::vector<Case> cases = {
        {"closing snapshot",
         feedtest::fixture("tse_2330_close_20231222.json"),
         {"2330"},
         "p0\t台積電\np1\t\np2\t\np3\t\np4\t\n"
         "l0\t582.00▲5.00\tred\nl1\t\taqua\nl2\t\taqua\nl3\t\taqua\nl4\t\taqua\n"
         "lastquote\t582.00▲5.00\n"},
        {"older format",
         feedtest::fixture("tse_2330_intraday_20170724.json"),
         {"2330"},
         "p0\t台積電\np1\t\np2\t\np3\t\np4\t\n"
         "l0\t214.50▲0.50\tred\nl1\t\taqua\nl2\t\taqua\nl3\t\taqua\nl4\t\taqua\n"
         "lastquote\t214.50▲0.50\n"},
        {"two markets, an unknown code",
         feedtest::fixture("tse_otc_limitup_20260731.json"),
         {"6547", "9999", "2330"},
         "p0\t高端疫苗\np1\t9999\np2\t台積電\np3\t\np4\t\n"
         "l0\t45.80▲0.20\tred\nl1\t\twhite\nl2\t2425.00▲220.00\tred\nl3\t\taqua\n"
         "l4\t\taqua\nlastquote\t2425.00▲220.00\n"},
        {"a fall",
         feedtest::answer("2330", "570.0000", "1"),
         {"2330"},
         "p0\t台積電\np1\t\np2\t\np3\t\np4\t\n"
         "l0\t570.00▼7.00\tlime\nl1\t\taqua\nl2\t\taqua\nl3\t\taqua\nl4\t\taqua\n"
         "lastquote\t570.00▼7.00\n"},
        {"no trade yet",
         feedtest::answer("2330", "-", "1", "20260731", "台積電", "577.0000", "0"),
         {"2330"},
         "p0\t台積電(昨)\np1\t\np2\t\np3\t\np4\t\n"
         // Price and change read apart, and the change colours nothing.
         "l0\t577.00　0.00\twhite\nl1\t\taqua\nl2\t\taqua\nl3\t\taqua\nl4\t\taqua\n"
         "lastquote\t577.00　0.00\n"},
        {"an ETF of five characters",
         feedtest::answer("00878", "22.1500", "1", "20260731", "國泰永續高股息", "22.0000"),
         {"00878"},
         "p0\t國泰永續高股息\np1\t\np2\t\np3\t\np4\t\n"
         "l0\t22.15▲0.15\tred\nl1\t\taqua\nl2\t\taqua\nl3\t\taqua\nl4\t\taqua\n"
         "lastquote\t22.15▲0.15\n"},
        {"traded, but not in this snapshot",
         feedtest::fixture("tse_otc_midsession_20260805.json"),
         {"2330", "6547"},
         "p0\t台積電\np1\t高端疫苗\np2\t\np3\t\np4\t\n"
         "l0\t2355.00▼50.00\tlime\nl1\t44.60▼1.00\tlime\nl2\t\taqua\nl3\t\taqua\n"
         "l4\t\taqua\nlastquote\t44.60▼1.00\n"},
    };
    const std::filesystem::path dir = makeTestFolder("qd-feed-ticker");
    for (const Case& c : cases) {
        const std::filesystem::path file = dir / "page.htm";
        // Binary mode keeps the Big5 bytes as they are. The stream is a temporary, so the file is
        // flushed and closed at the end of this statement, before probeTicker opens it. Each case
        // overwrites the page of the one before.
        std::ofstream(file, std::ios::binary) << renderedPage(c.answer, c.codes);
        ::testing::internal::CaptureStdout();
        const int rc = probeTicker(c.codes.size(), {file.string()}, false, {});
        // The capture has to end before the checks below, or their failure messages would be
        // caught along with the ticker's lines.
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, 0) << c.name;
        EXPECT_EQ(out, c.shows) << c.name;
    }
    std::filesystem::remove_all(dir);
}

// Each code asked for keeps its row and its place, so five codes give six rows with the header.
// 9999 is missing from the answer and 23|0 is not a valid code, yet both show the code as the name
// and the same note. An empty code gets the name 未知 and no note.
TEST(TwseFeed, UnknownInvalidAndEmptyCodesKeepTheirRows) {
    const pagetest::Rows rows =
        renderedRows("tse_otc_limitup_20260731.json", {"9999", "2330", "23|0", "", "6547"});
    ASSERT_EQ(rows.size(), 6u);
    // cells 2, 3, 6, 8 and 12: name, code, last, change, note
    const auto pick = [](const std::vector<std::string>& r) {
        // Indexes count from zero, so r[5] is the sixth cell. The limit mark at index 10 is left
        // out, which is why the row for 2330 shows nothing after its change although it is at its
        // limit.
        return std::vector<std::string>{r[1], r[2], r[5], r[7], r[11]};
    };
    using R = std::vector<std::string>;
    EXPECT_EQ(pick(rows[1]), (R{"9999", "9999", "", "", "查無此代號"}));
    EXPECT_EQ(pick(rows[2]), (R{"台積電", "2330", "2425.00", "▲220.00", ""}));
    EXPECT_EQ(pick(rows[3]), (R{"23|0", "23|0", "", "", "查無此代號"}));
    EXPECT_EQ(pick(rows[4]), (R{"未知", "", "", "", ""}));
    EXPECT_EQ(pick(rows[5]), (R{"高端疫苗", "6547", "45.80", "▲0.20", ""}));
}

}  // namespace
