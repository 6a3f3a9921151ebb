// The converter wrapper: names, strict answers and the lenient conversions,
// the same with ICU and with Windows' own conversions.
#include "platform/converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Converter, WindowsCodePageNamesAllMeanWindowsTable) {
    for (const char* name : {"CP950", "cp950", "950", "ms950", "Windows-950"}) {
        Converter converter(name);
        std::u16string text;
        // The euro and 0xFF are where IBM's 950 and Windows' differ.
        ASSERT_EQ(converter.decodeStrict("\xA3\xE1\xFF", text), Converter::Result::Ok) << name;
        EXPECT_EQ(text, u"\u20AC\uF8F8") << name;
    }
}

TEST(Converter, UnknownNamesAreAnError) {
    for (const char* name : {"NO-SUCH-PAGE", "CP99999", "windows-"}) {
        try {
            Converter converter(name);
            ADD_FAILURE() << "accepted " << name;
        } catch (const ConverterError& e) {
            // The name has to stand in the message between its own quotes, so a message that names
            // something else or only part of it does not pass.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + name + "\""),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_THROW(Converter(""), ConverterError);
}

TEST(Converter, StrictCallsTellWhatIsWrong) {
    Converter big5("CP950");
    std::u16string text;
    const struct {
        const char* what;
        std::string bytes;
        Converter::Result result;
    } cases[] = {
        {"two characters", "\xA5\xE6<", Converter::Result::Ok},
        {"nothing", "", Converter::Result::Ok},
        {"lead byte at the end", "a\xA5", Converter::Result::Incomplete},
        {"unmapped pair", "\xA3\xC0", Converter::Result::Invalid},
        {"lead byte with an ASCII trail", "\xA5\x0A", Converter::Result::Invalid},
    };
    // One converter serves all the cases, so a state left by one would show in the next. Were the
    // A5 of the cut-off case still held, the following A3 C0 would read as the pair A5 A3 and an
    // open lead byte: Incomplete instead of Invalid.
    for (const auto& c : cases) EXPECT_EQ(big5.decodeStrict(c.bytes, text), c.result) << c.what;

    std::string bytes;
    EXPECT_TRUE(big5.encodeStrict(u"交易", bytes));
    EXPECT_EQ(bytes, "\xA5\xE6\xA9\xF6");
    for (const std::u16string& missing :
         {std::u16string(u"é"), std::u16string(u"\u00AD"), std::u16string(1, char16_t(0xD800))}) {
        EXPECT_FALSE(big5.encodeStrict(missing, bytes));
    }
}

TEST(Converter, LenientCallsReplaceWhatTheyCannotConvert) {
    Converter big5("CP950");
    // A5 E6 is one character, the unmapped pair A3 C0 gives one U+FFFD for both its bytes, and the
    // lead byte at the end gives another.
    EXPECT_EQ(big5.decode("\xA5\xE6\xA3\xC0<\xA5"), u"交\uFFFD<\uFFFD");
    // 0x3C is no trail byte, so only the lead byte is replaced and the markup after it survives.
    EXPECT_EQ(big5.decode("\xA5<b>"), u"\uFFFD<b>");
    const char16_t text[] = {u'a', u'\u00AD', u'b', 0xD800, u'\u00E9', u'\u4EA4'};
    // The array has no closing zero, so its length is passed. The lone surrogate and the é after
    // it each give a question mark of their own, hence the two after b.
    EXPECT_EQ(big5.encode(std::u16string_view(text, 6)), "a?b??\xA5\xE6");

    Converter utf8("UTF-8");
    EXPECT_EQ(utf8.decode("a\xC3\xA9\xFF"), u"a\u00E9\uFFFD");
    EXPECT_EQ(utf8.encode(u"\u00E9"), "\xC3\xA9");
}

}  // namespace
