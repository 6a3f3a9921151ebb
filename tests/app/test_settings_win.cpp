// The settings' defaults on Windows.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The quote log where the program has always kept it.
TEST(SettingsWindows, QuoteLogDefaultsToDriveE) {
    const std::filesystem::path log = AppSettings::defaultQuoteLog();
    EXPECT_EQ(log, std::filesystem::path(L"e:\\a.txt"));
    EXPECT_EQ(log.root_name(), std::filesystem::path(L"e:"));
    EXPECT_EQ(log.filename(), std::filesystem::path(L"a.txt"));
}

// A log in a folder named in Chinese, as a user's profile often is: the
// path as the system holds it, not its bytes in the ANSI code page.
TEST(SettingsWindows, QuoteLogPathKeepsItsCharacters) {
    const std::wstring path = L"C:\\users\\\u738b\u5c0f\u660e\\a.txt";
    ASSERT_EQ(::_wputenv_s(L"QUOTEDESK_LOG", path.c_str()), 0);
    const AppSettings s = AppSettings::fromEnvironment();
    ::_wputenv_s(L"QUOTEDESK_LOG", L"");
    EXPECT_EQ(s.quoteLog.native(), path);
}

}  // namespace
