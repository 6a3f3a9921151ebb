// UTF-16 pages decode through the platform converter: every lone surrogate,
// cut-off pair and odd last byte is one U+FFFD, and the unit after a bad one
// is read again, in both byte orders.
#include "page/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf16Case {
    const char* name;
    std::u16string units;  // written out in the byte order under test
    std::string tail;      // bytes after them
    std::u16string expected;
};

void PrintTo(const Utf16Case& c, std::ostream* os) {
    *os << c.name;
}

std::string bytesOf(std::u16string_view units, bool bigEndian) {
    std::string out;
    for (char16_t u : units) {
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

const Utf16Case kCases[] = {
    {"Pair", u"a\U0001F600b", "", u"a\U0001F600b"},
    {"LoneHighBeforeAscii", u"\xD800<", "", u"\uFFFD<"},
    {"LoneLow", u"\xDC00<\xDFFF", "", u"\uFFFD<\uFFFD"},
    {"HighHighLow", u"\xD800\xD83D\xDE00", "", u"\uFFFD\U0001F600"},
    {"HighAtEnd", u"a\xDBFF", "", u"a\uFFFD"},
    {"HighThenOddByte", u"a\xD800", "x", u"a\uFFFD"},
    {"OddByte", u"ab", "x", u"ab\uFFFD"},
    {"MarksAndNoncharactersStay", u"\xFEFF\xFFFE\xFFFF", "", u"\xFEFF\xFFFE\xFFFF"},
};

class Utf16Decode : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Decode, BothByteOrders) {
    const auto& c = GetParam();
    for (const bool bigEndian : {false, true}) {
        const auto encoding = encodingForLabel(bigEndian ? "utf-16be" : "utf-16le");
        ASSERT_TRUE(encoding.has_value());
        EXPECT_EQ(decodeBytes(bytesOf(c.units, bigEndian) + c.tail, *encoding), c.expected)
            << (bigEndian ? "big-endian" : "little-endian");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16Decode, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
