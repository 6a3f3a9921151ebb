// The settings' defaults on POSIX systems.
#include "app/settings.h"

#include <gtest/gtest.h>

namespace {

// Beside the program's current folder, like the watchlist.
TEST(SettingsPosix, QuoteLogDefaultsToTheCurrentFolder) {
    EXPECT_EQ(AppSettings::defaultQuoteLog(), std::filesystem::path("a.txt"));
}

}  // namespace
