// The tray icon's frames: the pupils look right, ahead, left, ahead.
#include "app/eyes.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Icons need a GUI application object.
class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QGuiApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[8] = "eyes";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_app;
};
const auto* const guiEnvironment = testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Mean x of the dark pixels inside the left eyeball's rows, relative to the
// eyeball's middle.
double pupilX(const QImage& image) {
    double sum = 0;
    int n = 0;
    for (int y = 8; y <= 12; ++y)
        for (int x = 1; x <= 6; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.lightness() < 60) {
                sum += x;
                ++n;
            }
        }
    return n ? sum / n - 3.5 : 0.0;
}

TEST(Eyes, PupilsFollowTheCycle) {
    const double right = pupilX(eyesFrame(0));
    const double middle = pupilX(eyesFrame(5));
    const double left = pupilX(eyesFrame(6));
    EXPECT_GT(right, middle + 0.9);
    EXPECT_LT(left, middle - 0.9);
    for (int f : {1, 2, 3, 4}) EXPECT_EQ(eyesFrame(f), eyesFrame(0)) << f;
    EXPECT_EQ(eyesFrame(7), eyesFrame(5));
}

TEST(Eyes, SixteenPixelsOnTransparentGround) {
    const QList<QIcon> list = eyesImageList();
    ASSERT_EQ(list.size(), 8);
    const QImage frame = eyesFrame(0);
    EXPECT_EQ(frame.size(), QSize(16, 16));
    EXPECT_EQ(frame.pixelColor(0, 15).alpha(), 0);
    EXPECT_EQ(frame.pixelColor(15, 15).alpha(), 0);
    // White eyeballs.
    EXPECT_EQ(frame.pixelColor(3, 7), QColor(Qt::white));
}

enum class Ink { Clear, Dark, White };
struct InkAt {
    double x, y;  // in the 16-pixel frame's units
    Ink ink;
};
const InkAt kInkAt[] = {
    // Transparent ground at the corners and between the eyes' bottoms.
    {0, 15.9, Ink::Clear},
    {15.9, 15.9, Ink::Clear},
    {8, 0, Ink::Clear},
    // White eyeballs, each outlined in black on both sides, fully inside.
    {2.5, 7.5, Ink::White},
    {10.5, 7.5, Ink::White},
    {0.6, 10.5, Ink::Dark},
    {15.4, 10.5, Ink::Dark},
    // Pupils right of each eye's middle, with white on their left.
    {5.4, 10.6, Ink::Dark},
    {13.4, 10.6, Ink::Dark},
    {2.6, 10.6, Ink::White},
    // Brows, lower towards the middle.
    {1.8, 1.6, Ink::Dark},
    {1.8, 3.8, Ink::Clear},
    {5.2, 3.4, Ink::Dark},
};

TEST(Eyes, TheIconAtEverySizeIsTheEyesLookingRight) {
    EXPECT_EQ(eyesIcon(16), eyesFrame(0));
    for (int size : {22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage icon = eyesIcon(size);
        ASSERT_EQ(icon.size(), QSize(size, size));
        // Smoothed edges: judge a point by what it mostly is.
        const double unit = size / 16.0;
        for (const InkAt& p : kInkAt) {
            const QColor c =
                icon.pixelColor(static_cast<int>(p.x * unit), static_cast<int>(p.y * unit));
            const bool right = p.ink == Ink::Clear  ? c.alpha() < 40
                               : p.ink == Ink::Dark ? c.alpha() > 160 && c.lightness() < 90
                                                    : c.alpha() > 220 && c.lightness() > 220;
            EXPECT_TRUE(right) << "at " << p.x << "," << p.y;
        }
    }
}

}  // namespace
