// quoteserver --source twse against a feed that misbehaves in every way we
// know of, below HTTP too: what the clients get, and how often the feed is
// asked.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "tests/server/feeddouble.h"
#include "tests/server/feedtest.h"
#include "tests/server/gatewayserver.h"

using namespace quoteserver;
using namespace std::chrono_literals;
using feeddouble::Fault;
using feeddouble::FeedDouble;

namespace {

using Clock = std::chrono::steady_clock;

// The gateway keeps its real spacing, window and back-off; the feed's
// deadline is short enough for tests.
using feedtest::GatewayServer;
constexpr auto kTotal = 800ms;

const std::string kTwo = feedtest::answer("2330", "582.0000", "1");

TEST(TwseFaults, EachFaultGivesPagesWithoutPricesAndOneCallUntilTheBackOffEnds) {
    const std::string good = feedtest::fixture("tse_otc_limitup_20260731.json");
    struct Case {
        const char* name;
        Fault fault;
        std::string body;
        int status;
        std::string headers;
        const char* logSays;  // empty: not a failure
        // What the page shows for 2330 and 6547: price and note.
        const char* price2330;
        const char* note2330;
        const char* price6547;
        const char* note6547;
    };
    const std::vector<Case> cases = {
        // Each read may take 500 ms, but no more.
        {"no answer", Fault::NoAnswer, good, 200, "", "(Read)", "", "無資料", "", "無資料"},
        {"head drip", Fault::HeadDrip, good, 200, "", "took longer than 800 ms", "", "無資料", "",
         "無資料"},
        {"body drip", Fault::BodyDrip, good, 200, "", "took longer than 800 ms", "", "無資料", "",
         "無資料"},
        {"500", Fault::None, "<html>error</html>", 500, "", "HTTP 500", "", "無資料", "", "無資料"},
        {"403", Fault::None, "<html>forbidden</html>", 403, "", "refused us with HTTP 403", "",
         "無資料", "", "無資料"},
        {"429", Fault::None, "<html>slow down</html>", 429, "", "refused us with HTTP 429", "",
         "無資料", "", "無資料"},
        {"HTML", Fault::None, "<html><body>系統忙碌</body></html>", 200, "", "not JSON", "",
         "無資料", "", "無資料"},
        {"truncated JSON", Fault::None, good.substr(0, good.size() / 2), 200, "", "not JSON", "",
         "無資料", "", "無資料"},
        {"50 MB", Fault::Huge, "", 200, "", "larger than 1048576 bytes", "", "無資料", "",
         "無資料"},
        {"endless body", Fault::Endless, "", 200, "", "larger than 1048576 bytes", "", "無資料", "",
         "無資料"},
        {"redirect", Fault::None, "", 302, "Location: http://127.0.0.1:1/elsewhere\r\n", "HTTP 302",
         "", "無資料", "", "無資料"},
        {"rtcode", Fault::None, R"({"rtcode":"5000","rtmessage":"busy","msgArray":[]})", 200, "",
         "rtcode \"5000\"", "", "無資料", "", "無資料"},
        {"empty msgArray", Fault::None, R"({"rtcode":"0000","msgArray":[]})", 200, "", "", "",
         "查無此代號", "", "查無此代號"},
        {"partial msgArray", Fault::None, kTwo, 200, "", "", "582.00", "", "", "查無此代號"},
        {"wrong field types", Fault::None,
         R"({"rtcode":"0000","msgArray":[{"c":"2330","n":7,"z":582,"y":577,"v":1200,"b":["1"]},)"
         R"({"c":6547,"z":"45.8000"}]})",
         200, "", "", "", "", "", "查無此代號"},
    };
    for (const Case& c : cases) {
        FeedDouble feed;
        feed.set(c.fault, c.body, c.status, 200ms, c.headers);
        GatewayServer gw(feed.url(), {}, 500ms, kTotal);
        const auto start = Clock::now();
        const pagetest::Rows rows = gw.rows("2330&&=6547");
        // The first page waits for the first call, at most 3 s.
        EXPECT_LT(Clock::now() - start, 3500ms) << c.name;
        ASSERT_EQ(rows.size(), 3u) << c.name;
        EXPECT_EQ(rows[1][2], "2330") << c.name;
        EXPECT_EQ(rows[1][5], c.price2330) << c.name;
        EXPECT_EQ(rows[1][11], c.note2330) << c.name;
        EXPECT_EQ(rows[2][5], c.price6547) << c.name;
        EXPECT_EQ(rows[2][11], c.note6547) << c.name;
        if (*c.price2330 == '\0') {
            EXPECT_EQ(rows[1][1], "2330") << c.name;
        }

        // More pages, served from what is kept, and no further call within
        // the back-off (5 s) or the spacing (2.5 s): one cookie, one query.
        for (int i = 0; i < 5; ++i) {
            const auto t = Clock::now();
            EXPECT_EQ(gw.rows("2330&&=6547").size(), 3u) << c.name;
            EXPECT_LT(Clock::now() - t, 1s) << c.name;
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(feed.cookies(), 1) << c.name;
        EXPECT_EQ(feed.queries(), 1) << c.name;
        const auto lines = gw.feedLines();
        if (*c.logSays) {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_NE(lines[0].find(c.logSays), std::string::npos) << c.name << ": " << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
}

// After a refusal the next call waits out the back-off and starts a new
// session; calls stay 2.5 s apart and never more than three requests fall
// within 5 s, cookies included.
TEST(TwseFaults, RefusalsBackOffAndRenewTheSessionOncePerBackOff) {
    FeedDouble feed;
    feed.set(Fault::None, "<html>forbidden</html>", 403);
    ServerOptions o;
    o.exchange.gateway.backoffFirst = 1s;
    o.exchange.gateway.backoffMax = 1s;
    GatewayServer gw(feed.url(), o, 500ms, kTotal);
    gw.rows("2330");
    std::this_thread::sleep_for(8s);
    const auto seen = feed.seen();
    // A call every 2.5 s at most (the back-off is shorter), each a cookie and a query.
    ASSERT_GE(seen.size(), 4u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        std::size_t within = 0;
        for (const auto& s : seen)
            if (s.at >= seen[i].at && s.at < seen[i].at + 5s) ++within;
        EXPECT_LE(within, 3u) << i;
    }
    int cookies = 0, queries = 0;
    for (const auto& s : seen) (s.path.rfind("/stock/index.jsp", 0) == 0 ? cookies : queries)++;
    EXPECT_EQ(cookies, queries) << "one new session for each call after a refusal";
    EXPECT_LE(queries, 4);
    EXPECT_EQ(gw.feedLines().size(), 1u);
}

// While a call to a slow feed is under way, pages of codes already kept come
// at once, however many clients ask.
TEST(TwseFaults, ManyClientsAgainstASlowFeedAreServedFromTheCache) {
    FeedDouble feed;
    feed.set(Fault::Slow, feedtest::fixture("tse_otc_limitup_20260731.json"), 200, 2000ms);
    GatewayServer gw(feed.url(), {}, 3s, 4s);
    const pagetest::Rows first = gw.rows("2330");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1][5], "2425.00") << "the first page waits for the first call";
    // A new code: the next call comes 2.5 s after the first and takes 2 s.
    std::thread asker([&] { gw.rows("6547"); });
    ASSERT_TRUE(feed.waitForQueries(2, 5s));
    std::vector<std::thread> clients;
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> took;
    std::vector<std::string> prices;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back([&] {
            const auto t = Clock::now();
            const pagetest::Rows rows = gw.rows("2330");
            const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
            std::lock_guard lock(mutex);
            took.push_back(d);
            prices.push_back(rows.size() == 2 ? rows[1][5] : "no page");
        });
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(feed.queries(), 2) << "the call was under way all along";
    asker.join();
    for (std::size_t i = 0; i < took.size(); ++i) {
        EXPECT_LT(took[i], 1000ms) << i;
        EXPECT_EQ(prices[i], "2425.00") << i;
    }
}

// A code never seen before waits for its first call, but not for ever: after
// 3 s its page comes without a price, and the next one has it.
TEST(TwseFaults, AFirstAnswerIsAwaitedAtMostThreeSeconds) {
    FeedDouble feed;
    feed.set(Fault::Slow, feedtest::fixture("tse_2330_close_20231222.json"), 200, 5000ms);
    GatewayServer gw(feed.url(), {}, 6s, 8s);
    const auto start = Clock::now();
    const pagetest::Rows rows = gw.rows("2330");
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 4s);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][5], "");
    EXPECT_EQ(rows[1][11], "無資料");
    std::this_thread::sleep_for(2500ms);
    const pagetest::Rows later = gw.rows("2330");
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[1][5], "582.00");
    EXPECT_EQ(feed.queries(), 1);
}

}  // namespace
#endif
