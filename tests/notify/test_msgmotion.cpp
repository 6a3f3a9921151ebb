// The popup's geometry and animation, tick by tick, without a display.
#include "notify/msgmotion.h"
#include "notify/msgsettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SlideRun {
    std::vector<std::int32_t> speeds;  // of the moves
    std::vector<std::int32_t> lefts;   // after each move
    int restTick = 0;                  // the tick that found it at rest
};

SlideRun slideIn(MsgMotion& m, const WorkArea& wa, int limit = 1000) {
    SlideRun run;
    for (int tick = 1; tick <= limit; ++tick) {
        if (m.fadeInTick(wa)) {
            run.restTick = tick;
            return run;
        }
        run.speeds.push_back(m.speed());
        run.lefts.push_back(m.left());
    }
    return run;
}

int slideOut(MsgMotion& m, const WorkArea& wa, int limit = 1000) {
    for (int tick = 1; tick <= limit; ++tick)
        if (m.fadeOutTick(wa)) return tick;
    return -1;
}

}  // namespace

TEST(MsgMotion, SpeedRisesByTheRule) {
    const std::vector<std::int32_t> expected = {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(SpeedOf(static_cast<std::int32_t>(i + 1)), expected[i]) << "step " << i + 1;
    EXPECT_EQ(SpeedOf(0), 1);
}

TEST(MsgMotion, SlideInOver178PixelsTakes34MovesAndLandsExactly) {
    const WorkArea wa{0, 0, 1280, 800};
    MsgMotion m(0, 179, 159);
    m.place(wa);
    ASSERT_EQ(m.left(), -178);
    const SlideRun run = slideIn(m, wa);
    ASSERT_EQ(run.speeds.size(), 34u);
    EXPECT_EQ(run.restTick, 35);
    const std::vector<std::int32_t> first = {1, 1, 1, 2, 2, 2, 2, 3};
    EXPECT_EQ(std::vector<std::int32_t>(run.speeds.begin(), run.speeds.begin() + 8), first);
    // 33 full moves cover 171 pixels; the 34th is cut from 10 to 7.
    EXPECT_EQ(run.lefts[32], -178 + 171);
    EXPECT_EQ(run.lefts.back(), 0);
    EXPECT_EQ(m.left(), 0);
    EXPECT_EQ(m.step(), 35);
    // Every move went toward the rest, none past it.
    for (std::size_t i = 1; i < run.lefts.size(); ++i) EXPECT_GT(run.lefts[i], run.lefts[i - 1]);
    // The slide-out starts at the last move's speed and slows down to 1.
    m.fadeOutTick(wa);
    EXPECT_EQ(m.speed(), 10);
    EXPECT_EQ(m.left(), -10);
}

struct EdgeCase {
    std::uint8_t position;
    WorkArea wa;
    std::int32_t startLeft, startTop;
    int moves;
    std::int32_t restLeft, restTop;
    int outTicks;
    std::int32_t outLeft, outTop;
};

class MsgMotionEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(MsgMotionEdges, StartRestAndOut) {
    const EdgeCase& c = GetParam();
    MsgMotion m(c.position, 185, 165);
    m.park(800);
    EXPECT_EQ(m.left(), -300);
    EXPECT_EQ(m.top(), 1100);
    m.place(c.wa);
    EXPECT_EQ(m.left(), c.startLeft);
    EXPECT_EQ(m.top(), c.startTop);
    const SlideRun run = slideIn(m, c.wa);
    EXPECT_EQ(static_cast<int>(run.speeds.size()), c.moves);
    EXPECT_EQ(m.left(), c.restLeft);
    EXPECT_EQ(m.top(), c.restTop);
    // At rest, a further slide-in tick does not move it.
    MsgMotion again = m;
    EXPECT_TRUE(again.fadeInTick(c.wa));
    EXPECT_EQ(again.left(), c.restLeft);
    EXPECT_EQ(again.top(), c.restTop);

    EXPECT_EQ(slideOut(m, c.wa), c.outTicks);
    EXPECT_EQ(m.left(), c.outLeft);
    EXPECT_EQ(m.top(), c.outTop);
}

// Outer size 185 x 165. Left and right popups are centred between 0 and the
// work area's bottom (truncating toward zero), top and bottom ones stand at
// the right end.
INSTANTIATE_TEST_SUITE_P(
    Edges, MsgMotionEdges,
    testing::Values(EdgeCase{0, {0, 0, 1280, 775}, -184, 305, 35, 0, 305, 30, -184, 305},
                    EdgeCase{1, {0, 0, 1280, 775}, 1279, 305, 35, 1095, 305, 30, 1279, 305},
                    EdgeCase{2, {0, 30, 1280, 800}, 1095, -134, 33, 1095, 30, 28, 1095, -134},
                    EdgeCase{3, {0, 0, 1280, 775}, 1095, 774, 33, 1095, 610, 28, 1095, 774},
                    EdgeCase{0, {100, 20, 1024, 700}, -84, 267, 35, 100, 267, 30, -84, 267},
                    EdgeCase{1, {-50, 0, 1000, 601}, 999, 218, 35, 815, 218, 30, 999, 218},
                    EdgeCase{0, {0, 0, 300, 100}, -184, -32, 35, 0, -32, 30, -184, -32},
                    EdgeCase{4, {0, 0, 1280, 775}, 1095, 774, 33, 1095, 610, 28, 1095, 774},
                    EdgeCase{255, {0, 0, 1280, 775}, 1095, 774, 33, 1095, 610, 28, 1095, 774}));

TEST(MsgMotion, PositionsAboveTwoAreTheBottom) {
    EXPECT_EQ(EdgeOf(0), MsgEdge::Left);
    EXPECT_EQ(EdgeOf(1), MsgEdge::Right);
    EXPECT_EQ(EdgeOf(2), MsgEdge::Top);
    for (int p = 3; p <= 255; ++p)
        EXPECT_EQ(EdgeOf(static_cast<std::uint8_t>(p)), MsgEdge::Bottom) << p;
}

TEST(MsgMotion, TurnedBackDuringTheSlideIn) {
    const WorkArea wa{0, 0, 1280, 800};
    MsgMotion m(0, 179, 159);
    m.place(wa);
    for (int i = 0; i < 10; ++i) ASSERT_FALSE(m.fadeInTick(wa));
    const std::int32_t turnedAt = m.left();
    ASSERT_EQ(m.step(), 10);
    // The slide-out counts the step down from where the slide-in left it.
    ASSERT_FALSE(m.fadeOutTick(wa));
    EXPECT_EQ(m.step(), 9);
    EXPECT_EQ(m.left(), turnedAt - SpeedOf(9));
    const int ticks = slideOut(m, wa);
    EXPECT_GT(ticks, 0);
    EXPECT_LE(m.left(), wa.left + 2 - 179);
    EXPECT_EQ(m.step(), 0);
}

TEST(MsgMotion, FollowsAWorkAreaThatChangesBetweenTicks) {
    // The task bar moves to the left edge while the popup slides in: the
    // next ticks aim at the new edge, and the out test uses the new area too.
    WorkArea wa{0, 0, 1280, 800};
    MsgMotion m(0, 179, 159);
    m.place(wa);
    for (int i = 0; i < 20; ++i) ASSERT_FALSE(m.fadeInTick(wa));
    wa.left = 60;
    slideIn(m, wa);
    EXPECT_EQ(m.left(), 60);
    wa.left = 0;
    slideOut(m, wa);
    EXPECT_LE(m.left(), 2 - 179);

    // A bottom popup whose work area shrinks from below while it rests.
    WorkArea bottom{0, 0, 1280, 800};
    MsgMotion b(3, 179, 159);
    b.place(bottom);
    slideIn(b, bottom);
    ASSERT_EQ(b.top(), 800 - 159);
    bottom.bottom = 760;
    slideIn(b, bottom);
    EXPECT_EQ(b.top(), 760 - 159);
}

TEST(MsgMotion, GrownWindowStartsRestsAndLeavesWithItsHeight) {
    const WorkArea wa{0, 0, 1280, 800};
    MsgMotion m(3, 185, 165);
    m.resize(185, 265);
    m.place(wa);
    EXPECT_EQ(m.top(), 799);
    slideIn(m, wa);
    EXPECT_EQ(m.top(), 800 - 265);
    MsgMotion left(0, 185, 265);
    left.place(wa);
    EXPECT_EQ(left.top(), (800 - 265) / 2);
}

TEST(MsgSettings, InitialValuesAndKinds) {
    ResetMsgSettings();
    EXPECT_EQ(MsgPosition, 3);
    EXPECT_EQ(MsgDelay, 5);
    // 0x00BBGGRR: light blue, light yellow and light red ends, white starts.
    EXPECT_EQ(ColorToRGB(InfoEndColor, nullptr), (Rgb{0x80, 0xE0, 0xF0}));
    EXPECT_EQ(ColorToRGB(WarningEndColor, nullptr), (Rgb{0xE0, 0xF0, 0x80}));
    EXPECT_EQ(ColorToRGB(ErrorEndColor, nullptr), (Rgb{0xF0, 0x80, 0x80}));
    for (TColor c : {InfoStartColor, WarningStartColor, ErrorStartColor})
        EXPECT_EQ(ColorToRGB(c, nullptr), (Rgb{0xFF, 0xFF, 0xFF}));

    struct Case {
        std::uint8_t kind;
        MsgKind expected;
        const char* caption;
    };
    for (const Case& c : {Case{0, MsgKind::Error, "錯誤"}, Case{1, MsgKind::Information, "提示"},
                          Case{2, MsgKind::Warning, "警告"}, Case{3, MsgKind::Information, "提示"},
                          Case{255, MsgKind::Information, "提示"}}) {
        const KindLook look = LookOf(c.kind);
        EXPECT_EQ(look.kind, c.expected) << int(c.kind);
        EXPECT_STREQ(look.caption, c.caption) << int(c.kind);
    }
    EXPECT_EQ(LookOf(7).endColor, InfoEndColor);
    EXPECT_EQ(LookOf(0).endColor, ErrorEndColor);
}

TEST(MsgSettings, SystemColoursAreResolvedWhenTaken) {
    std::vector<int> asked;
    const SystemColorLookup lookup = [&asked](std::uint8_t index) {
        asked.push_back(index);
        return Rgb{1, 2, static_cast<std::uint8_t>(index)};
    };
    // clBtnFace is the system colour flag with index 15.
    EXPECT_EQ(ColorToRGB(0x8000000Fu, lookup), (Rgb{1, 2, 15}));
    EXPECT_EQ(ColorToRGB(0xFF000005u, lookup), (Rgb{1, 2, 5}));
    EXPECT_EQ(ColorToRGB(0x00123456u, lookup), (Rgb{0x56, 0x34, 0x12}));
    EXPECT_EQ(asked, (std::vector<int>{15, 5}));
    // A setting changed between popups is read when the next one is made.
    InfoEndColor = 0x0000FF;
    EXPECT_EQ(ColorToRGB(LookOf(1).endColor, nullptr), (Rgb{0xFF, 0, 0}));
    ResetMsgSettings();
}
