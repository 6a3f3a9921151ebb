// The gateway's cache, back-off, stale mark and outage log, on a clock moved by hand.
#include "server/twsegateway.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/server/feedtest.h"

using namespace quoteserver;
using namespace std::chrono_literals;
using feedtest::ManualClock;

namespace {

// A gateway without its refresh thread, whose feed is a function of the
// test's, with every call and log line kept; step() makes the calls that
// are due, as the thread would at that moment.
struct Rig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::function<std::string(const std::vector<std::string>&)> feed;
    std::vector<std::vector<std::string>> calls;
    std::vector<std::chrono::milliseconds> callTimes;
    std::vector<bool> newSessions;
    std::vector<std::string> log;
    TwseGateway gateway;

    explicit Rig(GatewayOptions o = {})
        : gateway(
              [this](const std::vector<std::string>& codes, bool newSession) {
                  calls.push_back(codes);
                  callTimes.push_back(clock->sinceStart());
                  newSessions.push_back(newSession);
                  return feed(codes);
              },
              [this](const std::string& line) { log.push_back(line); }, o, clock) {}

    int step() { return gateway.refreshDue(); }
    // A request, the calls due then, and the page that follows.
    PageRow one(const std::string& code) {
        gateway.rows({code});
        step();
        return gateway.rows({code})[0];
    }
};

const std::string& name(const PageRow& r) {
    return r.cells[1];
}
const std::string& last(const PageRow& r) {
    return r.cells[5];
}
const std::string& since(const PageRow& r) {
    return r.cells[12];
}
const std::string& priceNote(const PageRow& r) {
    return r.cells[13];
}

// Every code asked for is in the answer, at 582.00.
std::string answerAll(const std::vector<std::string>& codes, int tlong) {
    std::string out = R"({"rtcode":"0000","msgArray":[)";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string one = feedtest::answer(codes[i], "582.0000", std::to_string(tlong));
        const std::size_t open = one.find('[') + 1;
        out += (i ? "," : "") + one.substr(open, one.rfind(']') - open);
    }
    return out + "]}";
}

std::vector<std::string> numbered(int from, int count) {
    std::vector<std::string> codes;
    for (int i = from; i < from + count; ++i) codes.push_back(std::to_string(i));
    return codes;
}

TEST(TwseGateway, CallsCarryTwentyFourCodesAndGoRoundAllThatAreWanted) {
    Rig rig;
    int tlong = 1000;
    rig.feed = [&](const std::vector<std::string>& codes) { return answerAll(codes, tlong++); };
    // Twelve tickers, five codes each, some shared: 50 distinct codes.
    std::vector<std::string> all;
    for (int t = 0; t < 12; ++t) {
        std::vector<std::string> list = numbered(1000 + t * 4, 4);
        list.push_back(std::to_string(2000 + t % 2));
        rig.gateway.rows(list);
        for (const std::string& c : list)
            if (std::find(all.begin(), all.end(), c) == all.end()) all.push_back(c);
    }
    ASSERT_EQ(all.size(), 50u);
    // Nothing is fetched while answering a request.
    EXPECT_TRUE(rig.calls.empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.step(), 1) << i;
        rig.clock->advance(2500ms);
    }
    ASSERT_EQ(rig.calls.size(), 3u);
    // The first two calls take the codes in the order they were first asked for.
    EXPECT_EQ(rig.calls[0], std::vector<std::string>(all.begin(), all.begin() + 24));
    EXPECT_EQ(rig.calls[1], std::vector<std::string>(all.begin() + 24, all.begin() + 48));
    // The third the last two, then the oldest answers, 5 s old by then.
    ASSERT_EQ(rig.calls[2].size(), 24u);
    EXPECT_EQ(rig.calls[2][0], all[48]);
    EXPECT_EQ(rig.calls[2][1], all[49]);
    EXPECT_EQ(rig.calls[2][2], all[0]);
    for (const std::string& c : all) {
        const PageRow r = rig.gateway.rows({c})[0];
        EXPECT_EQ(last(r), "582.00") << c;
        EXPECT_EQ(r.cells[11], "") << c;
    }
    EXPECT_EQ(rig.callTimes, (std::vector<std::chrono::milliseconds>{0ms, 2500ms, 5000ms}));
}

TEST(TwseGateway, ANewCodeComesWithTheNextCallTheSpacingAllows) {
    Rig rig;
    int tlong = 1;
    rig.feed = [&](const std::vector<std::string>& codes) { return answerAll(codes, tlong++); };
    rig.gateway.rows({"2330"});
    rig.step();
    rig.clock->advance(1000ms);
    rig.gateway.rows({"2330", "6547"});
    EXPECT_EQ(rig.step(), 0) << "1 s after the last call";
    EXPECT_EQ(rig.gateway.rows({"6547"})[0].cells[11], "無資料") << "no price yet";
    rig.clock->advance(1500ms);
    EXPECT_EQ(rig.step(), 1);
    ASSERT_EQ(rig.calls.size(), 2u);
    // The new code first; 2330 is not due yet (2.5 s old).
    EXPECT_EQ(rig.calls[1], std::vector<std::string>{"6547"});
    EXPECT_EQ(last(rig.gateway.rows({"6547"})[0]), "582.00");
    // With nothing new and nothing older than 5 s, nothing is called.
    rig.clock->advance(2000ms);
    EXPECT_EQ(rig.step(), 0);
    rig.clock->advance(500ms);
    EXPECT_EQ(rig.step(), 1);
    EXPECT_EQ(rig.calls[2], std::vector<std::string>{"2330"});
}

// However the feed fares, calls start 2.5 s apart and no 5 s holds more
// than three requests, the session cookie's counted.
TEST(TwseGateway, SpacingAndAtMostThreeRequestsInAnyFiveSeconds) {
    GatewayOptions o;
    o.backoffFirst = 1s;
    o.backoffMax = 2s;
    Rig rig(o);
    int n = 0;
    rig.feed = [&](const std::vector<std::string>& codes) -> std::string {
        ++n;
        if (n % 4 == 0) throw FeedError("HTTP 500", FeedFailure::BadAnswer);
        if (n % 7 == 0) throw FeedError("reset", FeedFailure::Unreachable);
        if (n % 9 == 0) throw FeedError("HTTP 429", FeedFailure::Refused);
        return answerAll(codes, n);
    };
    for (int ms = 0; ms < 120000; ms += 100) {
        if (ms % 3000 == 0) rig.gateway.rows(numbered(1000 + ms / 3000, 5));
        rig.step();
        rig.clock->advance(100ms);
    }
    ASSERT_GT(rig.calls.size(), 30u);
    std::vector<std::chrono::milliseconds> requests;
    for (std::size_t i = 0; i < rig.calls.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(rig.callTimes[i] - rig.callTimes[i - 1], 2500ms) << i;
        }
        EXPECT_LE(rig.calls[i].size(), kFeedCodesPerCall);
        requests.push_back(rig.callTimes[i]);
        if (rig.newSessions[i]) requests.push_back(rig.callTimes[i]);
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        std::size_t within = 0;
        for (std::size_t k = i; k < requests.size() && requests[k] < requests[i] + 5s; ++k)
            ++within;
        EXPECT_LE(within, 3u) << "from " << requests[i].count() << " ms";
    }
}

TEST(TwseGateway, CodesNotAskedForInTenMinutesDropOut) {
    Rig rig;
    int tlong = 1;
    rig.feed = [&](const std::vector<std::string>& codes) { return answerAll(codes, tlong++); };
    rig.gateway.rows({"2330", "6547"});
    for (int s = 0; s < 1300; ++s) {
        if (s % 15 == 0 && s < 600) rig.gateway.rows({"2330"});
        rig.step();
        rig.clock->advance(1s);
    }
    // 6547 was last asked for at 0 s, 2330 at 585 s.
    std::size_t last6547 = 0, last2330 = 0;
    for (std::size_t i = 0; i < rig.calls.size(); ++i) {
        for (const std::string& c : rig.calls[i]) (c == "6547" ? last6547 : last2330) = i;
    }
    EXPECT_LE(rig.callTimes[last6547], 600s);
    EXPECT_GT(rig.callTimes[last6547], 594s);
    EXPECT_LE(rig.callTimes[last2330], 1185s);
    EXPECT_GT(rig.callTimes[last2330], 1179s);
    EXPECT_EQ(rig.gateway.codesKept(), 0u);
    // Idle: no calls at all.
    const std::size_t calls = rig.calls.size();
    rig.clock->advance(60s);
    rig.step();
    EXPECT_EQ(rig.calls.size(), calls);
}

TEST(TwseGateway, BackOffGrowsAndOneLogLinePerOutage) {
    GatewayOptions o;
    o.backoffMax = 40s;
    Rig rig(o);
    bool up = true;
    int tlong = 1;
    rig.feed = [&](const std::vector<std::string>&) -> std::string {
        if (!up) throw FeedError("cannot reach the feed (Connection)");
        return feedtest::answer("2330", "582.0000", std::to_string(tlong++));
    };
    rig.one("2330");
    up = false;
    // A request every second for four minutes.
    for (int s = 1; s <= 240; ++s) {
        rig.clock->advance(1s);
        if (s == 200) up = true;
        rig.one("2330");
    }
    // Calls: the good one at 0, failures at 5, 10, 20, 40, 80, 120, 160 (the
    // delay doubles from 5 s and stops at 40 s), the good one at 200, then
    // one every 5 s again.
    std::vector<std::chrono::milliseconds> want = {0s, 5s, 10s, 20s, 40s, 80s, 120s, 160s, 200s};
    for (auto t = 205s; t <= 240s; t += 5s) want.push_back(t);
    EXPECT_EQ(rig.callTimes, want);
    ASSERT_EQ(rig.log.size(), 2u);
    EXPECT_NE(rig.log[0].find("cannot reach the feed (Connection)"), std::string::npos)
        << rig.log[0];
    EXPECT_NE(rig.log[1].find("answering again after 195 s (7 failed calls)"), std::string::npos)
        << rig.log[1];

    // A second outage is reported again, once.
    up = false;
    for (int s = 0; s < 60; ++s) {
        rig.clock->advance(1s);
        rig.one("2330");
    }
    EXPECT_EQ(rig.log.size(), 3u);
}

TEST(TwseGateway, GarbageCountsAsAFailure) {
    Rig rig;
    rig.feed = [](const std::vector<std::string>&) { return std::string("<html>busy</html>"); };
    const PageRow r = rig.one("2330");
    EXPECT_EQ(name(r), "2330");
    EXPECT_EQ(last(r), "");
    EXPECT_EQ(r.cells[11], "無資料");
    ASSERT_EQ(rig.log.size(), 1u);
    EXPECT_NE(rig.log[0].find("not JSON"), std::string::npos) << rig.log[0];
    rig.clock->advance(1s);
    rig.one("2330");
    EXPECT_EQ(rig.calls.size(), 1u) << "backing off";
}

// z "-" is a snapshot without a trade of its own; only without any volume
// today is the stock not traded yet.
TEST(TwseGateway, NoTradeInTheSnapshotShowsTheLastTradeOrTheBid) {
    Rig rig;
    const std::vector<std::string> answers = {
        feedtest::answer("2330", "-", "1", "20260731", "台積電", "577.0000",
                         "0"),                      // before the open
        feedtest::answer("2330", "-", "2"),         // traded, none seen yet: the bid
        feedtest::answer("2330", "583.0000", "3"),  // a trade
        feedtest::answer("2330", "-", "4"),         // a snapshot without one
        feedtest::answer("2330", "-", "5", "20260803", "台積電", "583.0000", "0"),  // the next day
        feedtest::answer("2330", "-", "6", "20260803", "台積電", "583.0000", "300"),
    };
    std::size_t next = 0;
    rig.feed = [&](const std::vector<std::string>&) { return answers.at(next++); };
    struct Want {
        const char* name;
        const char* last;
        const char* change;
        const char* note;
        const char* priceNote;
    };
    const std::vector<Want> wants = {
        {"台積電(昨)", "577.00", "　0.00", "尚無成交", ""},
        {"台積電", "582.00", "▲5.00", "", "最佳買價"},
        {"台積電", "583.00", "▲6.00", "", ""},
        {"台積電", "583.00", "▲6.00", "", "前盤成交"},
        {"台積電(昨)", "583.00", "　0.00", "尚無成交", ""},
        {"台積電", "582.00", "▼1.00", "", "最佳買價"},
    };
    for (std::size_t i = 0; i < wants.size(); ++i) {
        const PageRow r = rig.one("2330");
        EXPECT_EQ(name(r), wants[i].name) << i;
        EXPECT_EQ(last(r), wants[i].last) << i;
        EXPECT_EQ(r.cells[7], wants[i].change) << i;
        EXPECT_EQ(r.cells[11], wants[i].note) << i;
        EXPECT_EQ(priceNote(r), wants[i].priceNote) << i;
        rig.clock->advance(5s);
    }
}

// Kept answers: in the middle of a session both stocks have traded though
// the snapshot holds no trade of its own; before the open nothing has.
TEST(TwseGateway, MidSessionSnapshotWithoutATradeOfItsOwn) {
    struct Case {
        const char* fixture;
        const char* code;
        const char* name;
        const char* last;
        const char* change;
        const char* priceNote;
        int direction;
    };
    const std::vector<Case> cases = {
        {"tse_otc_midsession_20260805.json", "2330", "台積電", "2355.00", "▼50.00", "最佳買價", -1},
        {"tse_otc_midsession_20260805.json", "6547", "高端疫苗", "44.60", "▼1.00", "最佳買價", -1},
        {"tse_otc_preopen_20260805.json", "2330", "台積電(昨)", "2405.00", "　0.00", "", 0},
        {"tse_otc_preopen_20260805.json", "6547", "高端疫苗(昨)", "45.60", "　0.00", "", 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.clock->setWall(ManualClock::fridayTen() + 5 * 24h);
        const std::string body = feedtest::fixture(c.fixture);
        rig.feed = [&](const std::vector<std::string>&) { return body; };
        rig.gateway.rows({"2330", "6547"});
        rig.step();
        const PageRow r = rig.gateway.rows({c.code})[0];
        EXPECT_EQ(name(r), c.name) << c.fixture << " " << c.code;
        EXPECT_EQ(last(r) + r.cells[7], std::string(c.last) + c.change)
            << c.fixture << " " << c.code;
        EXPECT_EQ(priceNote(r), c.priceNote) << c.fixture << " " << c.code;
        EXPECT_EQ(r.direction, c.direction) << c.fixture << " " << c.code;
        EXPECT_EQ(r.cells[11], c.direction ? "" : "尚無成交") << c.fixture << " " << c.code;
    }
}

TEST(TwseGateway, StaleMarkComesAfterAMinuteAndGoes) {
    Rig rig;
    std::string tlong = "1";
    bool up = true;
    rig.feed = [&](const std::vector<std::string>&) -> std::string {
        if (!up) throw FeedError("reset");
        return feedtest::answer("2330", "582.0000", tlong);
    };
    // The feed answers, but with the same snapshot, for 65 s.
    EXPECT_EQ(name(rig.one("2330")), "台積電");
    for (int s = 5; s <= 60; s += 5) {
        rig.clock->advance(5s);
        EXPECT_EQ(name(rig.one("2330")), "台積電") << s;
    }
    rig.clock->advance(5s);
    PageRow r = rig.one("2330");
    EXPECT_EQ(name(r), "台積電(舊)");
    EXPECT_EQ(since(r), "10:00:00");
    EXPECT_EQ(last(r), "582.00");

    tlong = "2";
    rig.clock->advance(5s);
    r = rig.one("2330");
    EXPECT_EQ(name(r), "台積電");
    EXPECT_EQ(since(r), "");

    // The feed fails: the last good values stay, marked after a minute.
    up = false;
    rig.clock->advance(30s);
    EXPECT_EQ(name(rig.one("2330")), "台積電");
    rig.clock->advance(31s);
    r = rig.one("2330");
    EXPECT_EQ(name(r), "台積電(舊)");
    EXPECT_EQ(since(r), "10:01:10");
    EXPECT_EQ(last(r), "582.00");

    // Outside trading hours old values are the normal case and carry no mark.
    rig.clock->setWall(ManualClock::fridayTen() + 4h);
    EXPECT_EQ(name(rig.one("2330")), "台積電");
}

TEST(TwseGateway, NoStaleMarkOnADayWithoutASession) {
    Rig rig;
    // During Monday's trading hours the feed answers well, with Friday's close.
    rig.clock->setWall(ManualClock::fridayTen() + 72h);
    rig.feed = [](const std::vector<std::string>&) {
        return feedtest::answer("2330", "582.0000", "1", "20260731");
    };
    for (int s = 0; s < 120; s += 5) {
        EXPECT_EQ(name(rig.one("2330")), "台積電") << s;
        rig.clock->advance(5s);
    }
}

TEST(TwseGateway, ACodeLeftOutOfAnAnswerKeepsItsValues) {
    Rig rig;
    bool empty = false;
    rig.feed = [&](const std::vector<std::string>&) {
        return empty ? std::string(R"({"rtcode":"0000","msgArray":[]})")
                     : feedtest::answer("2330", "582.0000", "1");
    };
    EXPECT_EQ(last(rig.one("2330")), "582.00");
    empty = true;
    for (int s = 5; s <= 60; s += 5) {
        rig.clock->advance(5s);
        const PageRow r = rig.one("2330");
        EXPECT_EQ(name(r), "台積電") << s;
        EXPECT_EQ(last(r), "582.00") << s;
    }
    rig.clock->advance(5s);
    EXPECT_EQ(name(rig.one("2330")), "台積電(舊)");
    // A code it never knew stays unknown.
    rig.clock->advance(5s);
    EXPECT_EQ(rig.one("9999").cells[11], "查無此代號");
}

TEST(TwseGateway, TradingHours) {
    const auto ten = ManualClock::fridayTen();
    struct Case {
        std::chrono::system_clock::duration from10;
        bool open;
        const char* time;
    };
    const std::vector<Case> cases = {
        {-1h - 1s, false, "08:59:59"},   {-1h, true, "09:00:00"},  {3h + 30min, true, "13:30:00"},
        {3h + 31min, false, "13:31:00"}, {24h, false, "10:00:00"},  // Saturday
        {72h, true, "10:00:00"},                                    // Monday
        {-14h, false, "20:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tradingHours(ten + c.from10), c.open) << c.time;
        EXPECT_EQ(taipeiTime(ten + c.from10), c.time);
    }
    EXPECT_EQ(taipeiDate(ten), "20260731");
    EXPECT_EQ(taipeiDate(ten + 14h), "20260801");  // midnight in Taipei, 16:00 UTC
    EXPECT_EQ(taipeiDate(std::chrono::system_clock::time_point(std::chrono::seconds(951782400))),
              "20000229");
    EXPECT_EQ(taipeiDate(std::chrono::system_clock::time_point{}), "19700101");
}

TEST(TwseGateway, PerCodeStateIsBounded) {
    GatewayOptions o;
    o.maxCodes = 100;
    Rig rig(o);
    rig.feed = [](const std::vector<std::string>&) {
        return std::string(R"({"rtcode":"0000","msgArray":[]})");
    };
    for (int i = 0; i < 2000; i += 10) {
        std::vector<std::string> codes;
        for (int k = i; k < i + 10; ++k) codes.push_back(std::to_string(100000 + k));
        rig.gateway.rows(codes);
        rig.step();
        rig.clock->advance(3s);
    }
    EXPECT_LE(rig.gateway.codesKept(), 100u);
    // The codes still asked for are the ones kept: answered, and not fetched again within 5 s.
    const std::size_t calls = rig.calls.size();
    EXPECT_EQ(rig.gateway.rows({"101999"})[0].cells[11], "查無此代號");
    rig.step();
    for (std::size_t i = calls; i < rig.calls.size(); ++i)
        EXPECT_EQ(std::count(rig.calls[i].begin(), rig.calls[i].end(), "101999"), 0);
}

}  // namespace
