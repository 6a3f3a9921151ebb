// The ASCII helpers leave every byte of 0x80 and above alone, whatever the
// locale, so a double-byte character at either end of a string survives.
#include "platform/ascii.h"

#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

struct TrimCase {
    const char* name;
    std::string in;
    bool (*drop)(char);
    std::string expected;
};

void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

const TrimCase kTrimCases[] = {
    {"ControlsAndBlank",
     std::string("\0\t\r\n \x1F"
                 "a b\x20\x01",
                 11),
     ascii::blankOrControl, "a b"},
    // CP950 "功" is 0xA5 0x5C and "　" (ideographic space) 0xA1 0x40.
    {"DoubleByteAtBothEnds", "\xA1\x40 x \xA5\x5C", ascii::blankOrControl, "\xA1\x40 x \xA5\x5C"},
    {"HighBytesAreNoSpace", "\xA0\x85x\x85\xA0", ascii::blankOrControl, "\xA0\x85x\x85\xA0"},
    {"HtmlKeepsOtherControls", "\f\v x \t", ascii::htmlSpace, "\v x"},
    {"HttpBlanksAndTabsOnly", " \t v \r", ascii::httpSpace, "v \r"},
    {"AllDropped", " \t ", ascii::httpSpace, ""},
};

class AsciiTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(AsciiTrim, DropsOnlyItsSet) {
    const auto& c = GetParam();
    EXPECT_EQ(ascii::trim(c.in, c.drop), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AsciiTrim, ::testing::ValuesIn(kTrimCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(AsciiCase, FoldsAsciiLettersOnlyInAnyLocale) {
    // A Latin-1 locale, where <cctype> would fold 0xC0 to 0xE0 (glibc's
    // name, then Windows' own).
    if (std::setlocale(LC_ALL, "en_US.ISO-8859-1") == nullptr &&
        std::setlocale(LC_ALL, ".1252") == nullptr)
        QD_SKIP_OR_FAIL("no Latin-1 locale to run in (install-deps.sh generates en_US ISO-8859-1)");
    EXPECT_EQ(ascii::toLower("Big5 \xC0\xA5\x5C Z"), "big5 \xC0\xA5\x5C z");
    EXPECT_TRUE(ascii::equalsNoCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(ascii::equalsNoCase("\xC0", "\xE0"));
    EXPECT_FALSE(ascii::equalsNoCase("ab", "abc"));
    EXPECT_TRUE(ascii::startsWithNoCase("CharSet=big5", "charset"));
    EXPECT_FALSE(ascii::startsWithNoCase("char", "charset"));
    std::setlocale(LC_ALL, "C");
}

}  // namespace
