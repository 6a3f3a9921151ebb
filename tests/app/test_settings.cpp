// The settings read from the environment.
#include "app/settings.h"

#include "platform/codepage.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The settings only read: an unusable page is replaced in the settings, not
// in the environment, and the program's page stays unset for main to set.
TEST(Settings, UnusableCodePageIsReportedAndReplacedByTheDefault) {
    setEnvironment("QUOTEDESK_CODEPAGE", "UTF-8");
    const AppSettings s = AppSettings::fromEnvironment();
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_NE(s.problems[0].find("QUOTEDESK_CODEPAGE"), std::string::npos) << s.problems[0];
    ASSERT_NE(s.codePage, nullptr);
    EXPECT_EQ(s.codePage->name(), "CP950");
    EXPECT_STREQ(std::getenv("QUOTEDESK_CODEPAGE"), "UTF-8");
    EXPECT_EQ(ansiCodePage().name(), "windows-950");
    setEnvironment("QUOTEDESK_CODEPAGE", nullptr);
}

// An EBCDIC page decodes every byte, but its bytes for the ASCII letters are
// others: the host, the request and the files would all be built wrong. It is
// one problem, and a valid host is still taken.
TEST(Settings, CodePageWhoseAsciiIsNotAsciiIsOneProblem) {
    setEnvironment("QUOTEDESK_CODEPAGE", "IBM037");
    setEnvironment("QUOTEDESK_HOST", "quotes.example:8950");
    const AppSettings s = AppSettings::fromEnvironment();
    ASSERT_EQ(s.problems.size(), 1u);
    // Refused as not ASCII where the converter knows the page, as unknown
    // where it does not (Windows' own conversions).
    EXPECT_NE(s.problems[0].find("\"IBM037\""), std::string::npos) << s.problems[0];
    EXPECT_EQ(s.codePage->name(), "CP950");
    EXPECT_EQ(s.quotehost, "quotes.example:8950");
    setEnvironment("QUOTEDESK_CODEPAGE", nullptr);
    setEnvironment("QUOTEDESK_HOST", nullptr);
}

TEST(Settings, QuoteHostAcceptsHostsAndRejectsWhatWouldChangeTheRequest) {
    const struct {
        std::string host;
        bool ok;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:8950", true},
        {"quotes.example.com", true},
        {"my-host:80", true},
        {"[::1]:8950", true},
        {"[::1]", true},
        {"", false},
        {"host/path", false},
        {"host?x=1", false},
        {"user@host", false},
        {"host:", false},
        {"host:0", false},
        {"host:65536", false},
        {"host:12a", false},
        {"host name", false},
        {"host#frag", false},
        {":8950", false},
        {"[]:80", false},
        {"host:123456", false},
        {"[::1", false},
        // The browser refuses these at every request, so they are refused at
        // start instead.
        {"-", false},
        {"..", false},
        {"[:]", false},
        {"[1.2.3.4]:18950", false},
        {std::string(250, 'a').c_str(), false},
        {"a..b", false},
        {std::string(63, 'a').c_str(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppSettings::validQuoteHost(c.host, ansiCodePage()), c.ok) << c.host;
}

TEST(Settings, EnvironmentAndDefaults) {
    setEnvironment("QUOTEDESK_HOST", nullptr);
    setEnvironment("QUOTEDESK_LOG", nullptr);
    AppSettings s = AppSettings::fromEnvironment();
    EXPECT_EQ(s.quotehost, "127.0.0.1:8950");
    EXPECT_EQ(s.quoteLog, AppSettings::defaultQuoteLog());
    EXPECT_EQ(s.codePage->name(), "windows-950");
    EXPECT_TRUE(s.problems.empty());

    setEnvironment("QUOTEDESK_HOST", "10.1.2.3:81");
    setEnvironment("QUOTEDESK_LOG", "q/quotes.txt");
    s = AppSettings::fromEnvironment();
    EXPECT_EQ(s.quotehost, "10.1.2.3:81");
    EXPECT_EQ(s.quoteLog, std::filesystem::path("q") / "quotes.txt");

    // A bad host is reported, and the default stands in for it.
    setEnvironment("QUOTEDESK_HOST", "evil/../x?");
    s = AppSettings::fromEnvironment();
    EXPECT_EQ(s.quotehost, "127.0.0.1:8950");
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_NE(s.problems[0].find("QUOTEDESK_HOST"), std::string::npos);
    setEnvironment("QUOTEDESK_HOST", nullptr);
    setEnvironment("QUOTEDESK_LOG", nullptr);
}

TEST(Settings, BrowserValuesAndTheirDefaults) {
    setEnvironment("QUOTEDESK_TIMEOUT_MS", "2500");
    setEnvironment("QUOTEDESK_MAX_PAGE_BYTES", "4096");
    AppSettings s = AppSettings::fromEnvironment();
    EXPECT_EQ(s.browser.timeoutMs, 2500);
    EXPECT_EQ(s.browser.maxPageBytes, 4096);
    // Bad values keep the defaults (with a warning on stderr).
    const BrowserSettings defaults;
    for (const char* bad : {"ten", "-5", "0", "12ms", "99999999999999"}) {
        setEnvironment("QUOTEDESK_TIMEOUT_MS", bad);
        setEnvironment("QUOTEDESK_MAX_PAGE_BYTES", bad);
        s = AppSettings::fromEnvironment();
        EXPECT_EQ(s.browser.timeoutMs, defaults.timeoutMs) << bad;
        EXPECT_EQ(s.browser.maxPageBytes, defaults.maxPageBytes) << bad;
    }
    setEnvironment("QUOTEDESK_TIMEOUT_MS", nullptr);
    setEnvironment("QUOTEDESK_MAX_PAGE_BYTES", nullptr);
    s = AppSettings::fromEnvironment();
    EXPECT_EQ(s.browser.timeoutMs, defaults.timeoutMs);
    EXPECT_EQ(s.browser.maxPageBytes, defaults.maxPageBytes);
}

}  // namespace
