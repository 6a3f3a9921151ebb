// The settings' defaults on Windows.
#include "app/settings.h"

#include <gtest/gtest.h>

namespace {

// The quote log where the program has always kept it.
TEST(SettingsWindows, QuoteLogDefaultsToDriveE) {
    const std::filesystem::path log = AppSettings::defaultQuoteLog();
    EXPECT_EQ(log, std::filesystem::path(L"e:\\a.txt"));
    EXPECT_EQ(log.root_name(), std::filesystem::path(L"e:"));
    EXPECT_EQ(log.filename(), std::filesystem::path(L"a.txt"));
}

}  // namespace
