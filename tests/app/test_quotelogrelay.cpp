// The relay's cycle of intervals and its reporting of a lasting fault.
#include "app/quotelogrelay.h"
#include "platform/textfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Makes the folder but not the log, so a test starts with the log missing until its first append
// creates it.
struct Fixture {
    Fixture() {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("qd-relay-" + std::to_string(rd()));
        fs::create_directories(dir);
        log = dir / "a.txt";
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void append(const std::string& bytes) {
        std::ofstream(log, std::ios::binary | std::ios::app) << bytes;
    }
    fs::path dir;
    fs::path log;
};

}  // namespace

TEST(RelayCycle, NinthTickShowsTheLastLineAndStartsOver) {
    Fixture f;
    f.append("611.50\r\n");
    QuoteLogRelay relay(f.log);
    std::vector<std::string> shown;
    std::vector<int> intervals;
    // The caller holds the interval and tick changes it in place, as the form does with its timer.
    // Its value also says where in the cycle the relay stands.
    int interval = 100;
    for (int tick = 1; tick <= 27; ++tick) {
        // The log changes within the cycle: the ninth tick's read is shown.
        if (tick == 5) f.append("612.00\r\n");
        if (tick == 17) f.append("613.00");
        relay.tick(interval, [&](const std::string& line) {
            shown.push_back(line + "@" + std::to_string(tick));
        });
        intervals.push_back(interval);
    }
    // The line at tick 18 has no line end and is shown all the same; at tick 27 it is shown again
    // although the log has not changed.
    EXPECT_EQ(shown, (std::vector<std::string>{"612.00@9", "613.00@18", "613.00@27"}));
    const std::vector<int> cycle = {200, 300, 400, 500, 600, 700, 800, 900, 100};
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(std::vector<int>(intervals.begin() + 9 * c, intervals.begin() + 9 * c + 9),
                  cycle);
}

TEST(RelayCycle, EmptyLogShowsAnEmptyText) {
    Fixture f;
    // Appending nothing still creates the file, which makes this an empty log and not a missing
    // one.
    f.append("");
    QuoteLogRelay relay(f.log);
    std::vector<std::string> shown;
    int interval = 100;
    for (int tick = 0; tick < 9; ++tick)
        relay.tick(interval, [&](const std::string& l) { shown.push_back(l); });
    EXPECT_EQ(shown, std::vector<std::string>{""});
}

TEST(RelayCycle, LastingFaultIsReportedOnceAndAgainAfterRecovery) {
    Fixture f;
    QuoteLogRelay relay(f.log);
    // Starts inside a cycle, so an interval that stays can be told from one set back to 100.
    int interval = 300;
    int reports = 0;
    int shows = 0;
    // Counts a FileError as one report; an exception of another type would leave the lambda and
    // fail the test.
    auto tick = [&] {
        try {
            relay.tick(interval, [&](const std::string&) { ++shows; });
        } catch (const FileError& e) {
            ++reports;
            EXPECT_NE(std::string(e.what()).find("a.txt"), std::string::npos);
        }
    };
    // Missing: every tick fails at the read, the interval stays, one report.
    for (int i = 0; i < 30; ++i) tick();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(interval, 300);
    EXPECT_TRUE(relay.failing());
    EXPECT_EQ(shows, 0);

    // It comes back: the cycle goes on from where it stood.
    f.append("612.00\r\n");
    // From 300, six ticks raise the interval to 900 and the seventh shows the line and sets it to
    // 100.
    for (int i = 0; i < 7; ++i) tick();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(interval, 100 + 100 * 0);
    EXPECT_FALSE(relay.failing());

    // Goes up to 2 if the unreadable step runs, so the last check holds with or without it.
    int expected = 1;
#ifndef _WIN32
    // Unreadable: another fault, reported once.
    if (::geteuid() != 0) {
        fs::permissions(f.log, fs::perms::none);
        for (int i = 0; i < 10; ++i) tick();
        EXPECT_EQ(reports, ++expected);
        fs::permissions(f.log, fs::perms::owner_read | fs::perms::owner_write);
        // A single good read ends the fault, so the removal below counts as a new one.
        tick();
        EXPECT_FALSE(relay.failing());
    }
#endif

    // Gone again after a good read: reported anew, once.
    fs::remove(f.log);
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(reports, expected + 1);
    EXPECT_TRUE(relay.failing());
}

TEST(RelayCycle, FailedPopupStillStartsTheNextCycle) {
    Fixture f;
    f.append("612.00\r\n");
    QuoteLogRelay relay(f.log);
    // At 900 the very next tick is the one that shows the popup.
    int interval = 900;
    EXPECT_THROW(
        relay.tick(interval, [](const std::string&) { throw std::runtime_error("no popup"); }),
        std::runtime_error);
    // The interval goes back even though the popup threw. Left at 900, a popup that keeps failing
    // would be tried on every tick instead of every ninth.
    EXPECT_EQ(interval, 100);
    int shows = 0;
    for (int i = 0; i < 9; ++i) relay.tick(interval, [&](const std::string&) { ++shows; });
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(interval, 100);
}
