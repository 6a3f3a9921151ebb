// The clock's text in the locales our users run: the day period as the
// locale's AM/PM text, and no time zone left behind.
#include "app/clock.h"

#include <QTime>

#include <gtest/gtest.h>

namespace {

TEST(Clock, LongTimeInTheUsersLocale) {
    struct Case {
        const char* locale;
        QTime time;
        const char* text;
    };
    const Case cases[] = {
        {"zh_TW", QTime(18, 8, 21), "下午 06:08:21"},
        {"zh_TW", QTime(9, 5, 3), "上午 09:05:03"},
        {"zh_TW", QTime(0, 0, 0), "上午 12:00:00"},
        {"en_US", QTime(18, 8, 21), "6:08:21 PM"},
        {"C", QTime(18, 8, 21), "18:08:21"},
        {"zh_CN", QTime(18, 8, 21), "18:08:21"},
        {"ko_KR", QTime(18, 8, 21), "오후 6시 8분 21초"},
    };
    for (const Case& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        // As the clock's timer writes it.
        EXPECT_EQ(locale.toString(c.time, clockFormat(locale)).toStdString(), c.text)
            << c.locale << " format " << clockFormat(locale).toStdString();
    }
}

}  // namespace
