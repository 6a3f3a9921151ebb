// The ANSI code page: round trips, bad bytes, per-unit forms and unusable pages.
#include "platform/codepage.h"
#include "platform/converter.h"
#include "tests/support/testenv.h"
#include "tests/support/hexdump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

// Built on the first call and shared by the tests below, so an exception from the constructor
// surfaces inside a running test and not during static initialisation.
const CodePage& cp950() {
    static const CodePage page("CP950");
    return page;
}

// Both directions are checked against the same row, so each character here must decode from
// exactly the bytes it encodes to. A duplicate mapping such as A2 CC would fail on the way back.
struct RoundTrip {
    std::u16string text;
    std::string bytes;
};

TEST(CodePage, RoundTripsTextTheQuotePagesUse) {
    // The "1.50" literal stands apart because a hex escape takes every hex digit after it: \xB61
    // would be read as one escape. The NUL row gives its length, since a plain literal would end
    // at the zero.
    const std::vector<RoundTrip> cases = {
        {u"", ""},
        {u"<TD class='x'>\r\n", "<TD class='x'>\r\n"},
        {u"交易", "\xA5\xE6\xA9\xF6"},
        {u"名稱 ", "\xA6\x57\xBA\xD9 "},
        {u"▲1.50",
         "\xA1\xB6"
         "1.50"},
        {u"▼", "\xA1\xBF"},
        // Second bytes in the ASCII range, among them "\" and "|"-like bytes.
        {u"許功蓋", "\xB3\x5C\xA5\x5C\xBB\x5C"},
        {u"一@", "\xA4\x40@"},
        {u"€", "\xA3\xE1"},
        {std::u16string(1, u'\0') + u"a", std::string("\0a", 2)},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(hex(cp950().fromUtf16(c.text)), hex(c.bytes)) << hex16(c.text);
        EXPECT_EQ(hex16(cp950().toUtf16(c.bytes)), hex16(c.text)) << hex(c.bytes);
    }
}

struct BadBytes {
    const char* what;
    std::string bytes;
    std::u16string text;
};

// When a lead byte starts no valid pair, the second byte decides how much is lost. Below 0x80 only
// the lead is consumed, so A4 3C 62 3E gives U+FFFD and then "<b>" whole. From 0x80 up both go, so
// A4 80 5A gives U+FFFD and then "Z".
TEST(CodePage, BadBytesBecomeReplacementAndResync) {
    const std::vector<BadBytes> cases = {
        {"lead byte at the end", "a\xA4", u"a\uFFFD"},
        {"bad pair with an ASCII second byte keeps it", "\xA4<b>", u"\uFFFD<b>"},
        {"bad pair with an ASCII blank", "\xA4 x", u"\uFFFD x"},
        {"bad pair with a control second byte", "\xA4\n", u"\uFFFD\n"},
        {"bad pair with a high second byte is one character", "\xA4\x80Z", u"\uFFFDZ"},
        {"two lead bytes that are no pair", "\xA3\xC0\xA3\xC0", u"\uFFFD\uFFFD"},
        {"unassigned pair", "\xA3\xC0x", u"\uFFFDx"},
        {"good pair after a bad one", "\xA4\x80\xA5\xE6", u"\uFFFD交"},
    };
    for (const BadBytes& c : cases) {
        EXPECT_EQ(hex16(cp950().toUtf16(c.bytes)), hex16(c.text)) << c.what;
    }
}

TEST(CodePage, ToUtf16IsDecodeNextInARow) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(950);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 12, '\0');
        // About a third of the bytes are "<" and the rest are 0x80 to 0xFF, which mixes good
        // pairs, bad high pairs and leads followed by ASCII.
        for (char& b : bytes) b = char(random() % 3 == 0 ? 0x3C : 0x80 + random() % 128);
        std::u16string steps;
        for (std::size_t pos = 0; pos < bytes.size();) {
            const std::size_t took = cp950().decodeNext(bytes, pos, steps);
            // A step of 0 would leave pos where it is and the loop would never end, so this has to
            // stop the test.
            ASSERT_GE(took, 1u);
            ASSERT_LE(took, 2u);
            pos += took;
        }
        ASSERT_EQ(hex16(cp950().toUtf16(bytes)), hex16(steps)) << hex(bytes);
    }
}

// Checked from text to bytes only, since a "?" can't be turned back into what it replaced.
struct Encode {
    const char* what;
    std::u16string text;
    std::string bytes;
};

TEST(CodePage, CharactersThePageLacksBecomeQuestionMarks) {
    const std::vector<Encode> cases = {
        {"letter the page lacks", u"é", "?"},
        {"replacement character", u"\uFFFD", "?"},
        {"lone high surrogate", u"a\xD800z", "a?z"},
        {"lone low surrogate", u"\xDC00", "?"},
        {"reversed pair is two lone surrogates", u"\xDC00\xD800", "??"},
        {"supplementary character is one question mark", u"\U00020000x", "?x"},
        {"duplicate mapping gives the canonical pair", u"\u5341", "\xA4\x51"},
    };
    for (const Encode& c : cases) {
        EXPECT_EQ(hex(cp950().fromUtf16(c.text)), hex(c.bytes)) << c.what;
    }
}

TEST(CodePage, UnitBytesIsEachUnitOnItsOwn) {
    const std::vector<Encode> cases = {
        {"ASCII", u"A", "A"},
        {"NUL", std::u16string(1, u'\0'), std::string(1, '\0')},
        {"double-byte character", u"交", "\xA5\xE6"},
        {"surrogate", u"\xD83D", "?"},
        {"missing character", u"\u00E9", "?"},
        {"replacement character", u"\uFFFD", "?"},
    };
    for (const Encode& c : cases) {
        // Only the first unit is passed on below, so a longer row would go partly untested.
        ASSERT_EQ(c.text.size(), 1u);
        EXPECT_EQ(hex(cp950().unitBytes(c.text[0])), hex(c.bytes)) << c.what;
    }
    // Every unit agrees with fromUtf16 of that unit alone.
    for (unsigned u = 0; u < 0x10000; ++u) {
        // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and loop forever.
        // The view borrows this local's address.
        const char16_t unit = char16_t(u);
        ASSERT_EQ(cp950().unitBytes(unit), cp950().fromUtf16(std::u16string_view(&unit, 1))) << u;
    }
}

TEST(CodePage, NonCanonicalPairsAreKnown) {
    // A2 CC and A4 51 both decode to U+5341; the page writes it as A4 51.
    EXPECT_EQ(hex16(cp950().toUtf16("\xA2\xCC")), "5341");
    EXPECT_FALSE(cp950().pairIsCanonical(0xA2, 0xCC));
    EXPECT_TRUE(cp950().pairIsCanonical(0xA4, 0x51));
    EXPECT_TRUE(cp950().pairIsCanonical(0xA5, 0xE6));
    // Not a pair at all: A4 before "<" decodes as a bad lead, so there is nothing to convert back.
    EXPECT_FALSE(cp950().pairIsCanonical(0xA4, 0x3C));
    EXPECT_TRUE(cp950().isLead(0xA4));
    EXPECT_FALSE(cp950().isLead('<'));
    EXPECT_TRUE(cp950().byteIsCanonical('<'));
    EXPECT_TRUE(cp950().byteIsCanonical(0xFF));
    // 0x80 and 0xFF lie just outside the lead bytes, 0x81 and 0xFE at their two ends.
    EXPECT_FALSE(cp950().isLead(0x80));
    EXPECT_TRUE(cp950().isLead(0x81));
    EXPECT_TRUE(cp950().isLead(0xFE));
    EXPECT_TRUE(cp950().asciiSafe());
}

TEST(CodePage, OtherPagesOfTheRightKindWork) {
    const CodePage latin("CP1252");
    EXPECT_EQ(hex(latin.fromUtf16(u"é€")), "E9 80");
    EXPECT_EQ(hex16(latin.toUtf16("\xE9\x80")), "00E9 20AC");
    EXPECT_TRUE(latin.asciiSafe());

    // A pair that decodes to two code units: a supplementary character,
    // which converts back as a whole. Windows' own conversions have no
    // HKSCS page.
    if (Converter::backend() == "Windows") return;
    const CodePage hkscs("BIG5-HKSCS");
    // D85C DE67 is 0x10000 + (0x5C << 10) + 0x267 = U+27267, the character encoded on the next
    // line.
    EXPECT_EQ(hex16(hkscs.toUtf16("\x87\x45")), "D85C DE67");
    EXPECT_EQ(hex(hkscs.fromUtf16(u"\U00027267")), "87 45");
}

TEST(CodePage, SaysWhetherItsBytesForAsciiAreAscii) {
    EXPECT_EQ(cp950().asciiMismatch(), "");
    EXPECT_EQ(CodePage("CP1252").asciiMismatch(), "");
    // Windows' own conversions name EBCDIC pages by number only.
    if (Converter::backend() == "Windows") return;
    // EBCDIC: every byte is a character, but 0x00 to 0x03 are the only ones
    // below 0x80 that are their ASCII selves.
    const CodePage ebcdic("IBM037");
    // The message names the lowest byte that differs; an empty one means that none does.
    EXPECT_EQ(ebcdic.asciiMismatch(), "byte 0x04 is U+009C, not U+0004");
    EXPECT_FALSE(ebcdic.asciiSafe());
}

TEST(CodePage, RejectsPagesThatAreNotSingleOrDoubleByte) {
    for (const char* name :
         {"UTF-8", "UTF-16", "UCS-2", "GB18030", "EUC-JP", "ISO-2022-JP", "NO-SUCH-PAGE", ""}) {
        try {
            CodePage page(name);
            ADD_FAILURE() << "accepted " << name;
        } catch (const CodePageError& e) {
            // The message must quote the rejected name. An exception of another type isn't caught
            // here and fails the test.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + name + "\""),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(CodePage, TheProgramsPageDefaultsToWindows950) {
    EXPECT_EQ(ansiCodePage().name(), "windows-950");
    // Comparing addresses shows that each call returns the same object, not an equal copy.
    EXPECT_EQ(&ansiCodePage(), &ansiCodePage());
}

}  // namespace
