// The gateway's cache, back-off, stale mark and outage log, on a clock moved by hand.
#include "server/twsegateway.h"

#include <gtest/gtest.h>

#include "tests/server/feedtest.h"

using namespace quoteserver;
using namespace std::chrono_literals;
using feedtest::ManualClock;

namespace {

// A gateway whose feed is a function of the test's, with every call and log line kept.
struct Rig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::function<std::string(const std::vector<std::string>&)> feed;
    std::vector<std::vector<std::string>> calls;
    std::vector<std::chrono::milliseconds> callTimes;
    std::vector<std::string> log;
    TwseGateway gateway;

    explicit Rig(GatewayOptions o = {})
        : gateway(
              [this](const std::vector<std::string>& codes) {
                  calls.push_back(codes);
                  callTimes.push_back(clock->sinceStart());
                  return feed(codes);
              },
              [this](const std::string& line) { log.push_back(line); }, o, clock) {}

    PageRow one(const std::string& code) { return gateway.rows({code})[0]; }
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

TEST(TwseGateway, OneBatchedCallAndACacheOfFiveSeconds) {
    Rig rig;
    int tlong = 1000;
    rig.feed = [&](const std::vector<std::string>&) {
        return feedtest::answer("2330", "582.0000", std::to_string(tlong++));
    };
    const auto rows = rig.gateway.rows({"2330", "2317", "2330", "x|y"});
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(rig.calls.size(), 1u);
    EXPECT_EQ(rig.calls[0], (std::vector<std::string>{"2330", "2317"}));
    // However many requests come within 5 s, the feed hears nothing more.
    for (int i = 0; i < 49; ++i) {
        rig.clock->advance(100ms);
        rig.gateway.rows({"2330", "2317"});
        rig.gateway.rows({"2317"});
    }
    EXPECT_EQ(rig.calls.size(), 1u);
    rig.clock->advance(100ms);  // 5.0 s after the call
    rig.gateway.rows({"2317", "2330"});
    EXPECT_EQ(rig.calls.size(), 2u);

    // A code not asked for yet is fetched at once, but never sooner than the
    // spacing after the last call, and with every code of its request.
    rig.clock->advance(1000ms);
    rig.gateway.rows({"2330", "6547"});
    ASSERT_EQ(rig.calls.size(), 3u);
    EXPECT_EQ(rig.calls[2], (std::vector<std::string>{"2330", "6547"}));
    EXPECT_EQ(rig.callTimes[2] - rig.callTimes[1], 2500ms);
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

TEST(TwseGateway, NoTradeInTheSnapshotKeepsTheLastPrice) {
    Rig rig;
    std::vector<std::string> answers = {
        feedtest::answer("2330", "-", "1"),         // before the first trade of the day
        feedtest::answer("2330", "583.0000", "2"),  // a trade
        feedtest::answer("2330", "-", "3"),         // a snapshot without one
        feedtest::answer("2330", "-", "4", "20260805", "台積電", "583.0000"),  // the next day
    };
    std::size_t next = 0;
    rig.feed = [&](const std::vector<std::string>&) { return answers.at(next++); };
    struct Want {
        const char* name;
        const char* last;
        const char* change;
        const char* note;
    };
    const std::vector<Want> wants = {
        {"台積電(昨)", "577.00", "　0.00", "尚無成交"},
        {"台積電", "583.00", "▲6.00", ""},
        {"台積電", "583.00", "▲6.00", ""},
        {"台積電(昨)", "583.00", "　0.00", "尚無成交"},
    };
    for (std::size_t i = 0; i < wants.size(); ++i) {
        const PageRow r = rig.one("2330");
        EXPECT_EQ(name(r), wants[i].name) << i;
        EXPECT_EQ(last(r), wants[i].last) << i;
        EXPECT_EQ(r.cells[7], wants[i].change) << i;
        EXPECT_EQ(r.cells[11], wants[i].note) << i;
        rig.clock->advance(5s);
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
        rig.clock->advance(3s);
    }
    EXPECT_LE(rig.gateway.codesKept(), 100u);
    // The codes still asked for are the ones kept: no new call for them within 5 s.
    const std::size_t calls = rig.calls.size();
    rig.gateway.rows({"101999"});
    EXPECT_EQ(rig.calls.size(), calls);
}

}  // namespace
