// What the converter on Windows' own conversions does itself, where Windows
// gives no answer or a wrong one.
#include "platform/converter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConverterWindows, CharsetNamesMeanTheirCodePages) {
    const struct {
        const char* name;
        const char* resolved;
    } cases[] = {
        {"Big5", "cp950"},           {"GBK", "cp936"},
        {"gb2312", "cp936"},         {"Shift_JIS", "cp932"},
        {"EUC-JP", "cp20932"},       {"EUC-KR", "cp949"},
        {"ISO-8859-2", "cp28592"},   {"KOI8-R", "cp20866"},
        {"KOI8-U", "cp21866"},       {"MACINTOSH", "cp10000"},
        {"MAC-CYRILLIC", "cp10017"}, {"CP1252", "cp1252"},
        {"UTF-16LE", "utf-16le"},    {"UTF-16BE", "utf-16be"},
        {"utf8", "utf-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(Converter(c.name).resolvedName(), c.resolved) << c.name;
}

// Windows' 20932 would give U+008F and a wrong kanji for a JIS X 0212 character.
TEST(ConverterWindows, EucJpThreeByteCharactersAreOneBadCharacter) {
    Converter eucJp("EUC-JP");
    // A4 A2 is あ, the three bytes 8F B0 A1 together give one U+FFFD, and decoding picks up again
    // at the <.
    EXPECT_EQ(eucJp.decode("\xA4\xA2\x8F\xB0\xA1<"), u"あ\uFFFD<");
    std::u16string text;
    EXPECT_EQ(eucJp.decodeStrict("\x8F\xB0\xA1", text), Converter::Result::Invalid);
    EXPECT_EQ(eucJp.decodeStrict("\xA4\xA2", text), Converter::Result::Ok);
    EXPECT_EQ(text, u"あ");
}

TEST(ConverterWindows, Utf16ByTheConverterItself) {
    Converter le("UTF-16LE");
    Converter be("UTF-16BE");
    std::u16string text;
    // The explicit length keeps the zero bytes, at which a plain literal would end. 61 00 is a; 3D
    // D8 and 00 DE are the units D83D and DE00, the surrogate pair of U+1F600.
    EXPECT_EQ(le.decodeStrict(std::string("a\0\x3D\xD8\x00\xDE", 6), text), Converter::Result::Ok);
    EXPECT_EQ(text, u"a\U0001F600");
    // Three bytes are one whole unit and half of another, which is cut off but not wrong. The low
    // surrogate with nothing before it in the next call is wrong.
    EXPECT_EQ(be.decodeStrict(std::string("\0a\0", 3), text), Converter::Result::Incomplete);
    EXPECT_EQ(be.decodeStrict(std::string("\xDC\x00", 2), text), Converter::Result::Invalid);
    // D800 is followed by < and not by a low surrogate, so it alone is replaced.
    EXPECT_EQ(le.decode(std::string("a\0\x00\xD8<\0", 6)), u"a\uFFFD<");
    std::string bytes;
    EXPECT_TRUE(be.encodeStrict(u"交", bytes));
    EXPECT_EQ(bytes, "\x4E\xA4");
    EXPECT_FALSE(be.encodeStrict(std::u16string(1, char16_t(0xD800)), bytes));
    // The replacement is a question mark in the target's own form, the two bytes 3F 00, so the
    // output stays in whole 16-bit units.
    EXPECT_EQ(le.encode(u"a" + std::u16string(1, char16_t(0xDC00))), std::string("a\0?\0", 4));
}

}  // namespace
