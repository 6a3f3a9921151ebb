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

}  // namespace
