// Code page 950 gives Windows' answers, in the Linux build (ICU) and in the
// Windows build (the system's own conversions) alike: the rules that differ
// between converters, and then every byte, pair and code unit.
#include "platform/codepage.h"
#include "tests/platform/cp950_windows_digest.h"
#include "tests/support/hexdump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const CodePage& cp950() {
    static const CodePage page("windows-950");
    return page;
}

struct Rule {
    const char* what;
    std::string bytes;
    std::u16string text;  // what the bytes decode to
    std::string back;     // what that text encodes to
};

TEST(Cp950Windows, RulesWhereConvertersDiffer) {
    const std::vector<Rule> rules = {
        // The three user-defined areas map to private-use characters and back.
        {"first user-defined pair", "\x81\x40", u"\uEEB8", "\x81\x40"},
        {"last pair of the first area", "\xA0\xFE", u"\uEEB7", "\xA0\xFE"},
        {"first pair of the second area", "\xC6\xA1", u"\uF6B1", "\xC6\xA1"},
        {"last pair of the second area", "\xC8\xFE", u"\uF848", "\xC8\xFE"},
        {"first pair of the third area", "\xFA\x40", u"\uE000", "\xFA\x40"},
        {"last user-defined pair", "\xFE\xFE", u"\uE310", "\xFE\xFE"},
        // The two single bytes above ASCII.
        {"0x80", "\x80", u"\u0080", "\x80"},
        {"0xFF", "\xFF", u"\uF8F8", "\xFF"},
        // Characters with two codes convert back to the one Windows writes.
        {"box drawing at A2A4", "\xA2\xA4", u"\u2550", "\xF9\xF9"},
        {"box drawing at F9F9", "\xF9\xF9", u"\u2550", "\xF9\xF9"},
        {"box drawing at F9FA", "\xF9\xFA", u"\u256D", "\xA2\x7E"},
        {"ten at A2CC", "\xA2\xCC", u"\u5341", "\xA4\x51"},
        {"euro sign", "\xA3\xE1", u"\u20AC", "\xA3\xE1"},
        // Bad bytes decode to U+FFFD, which the page lacks: "?".
        {"lead byte with an ASCII trail keeps it", "\xA4\x0A", u"\uFFFD\n", "?\n"},
        {"lead byte with a trail outside the trail ranges", "\xA4\x80", u"\uFFFD", "?"},
        {"lead byte at the end", "\xA4", u"\uFFFD", "?"},
        {"unmapped pair", "\xA3\xC0", u"\uFFFD", "?"},
    };
    for (const Rule& r : rules) {
        const std::u16string text = cp950().toUtf16(r.bytes);
        EXPECT_EQ(hex16(text), hex16(r.text)) << r.what;
        EXPECT_EQ(hex(cp950().fromUtf16(text)), hex(r.back)) << r.what;
    }
}

TEST(Cp950Windows, CharactersThePageLacksAreQuestionMarks) {
    // Among them the invisible ones that some converters drop without a word.
    for (const char16_t unit : {u'\u00E9', u'\u00AD', u'\u200B', u'\uFE0F', u'\uFEFF'}) {
        const char16_t text[] = {u'a', unit, u'b'};
        EXPECT_EQ(cp950().fromUtf16(std::u16string_view(text, 3)), "a?b")
            << hex16(std::u16string(1, unit));
        EXPECT_EQ(cp950().unitBytes(unit), "?") << hex16(std::u16string(1, unit));
    }
}

// FNV-1a, 64 bits: a short fingerprint of one row of the tables.
std::uint64_t fnv1a(const std::string& data) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

void appendUnits(std::string& row, std::size_t took, const std::u16string& units) {
    row += char(took);
    row += char(units.size());
    for (char16_t u : units) {
        row += char(u & 0xFF);
        row += char(u >> 8);
    }
}

// Row 0: every single byte (lead or not, and what it decodes to alone).
// Row L: every pair L, T as decodeNext reads it (bytes taken, units).
std::uint64_t decodeRow(unsigned lead) {
    std::string row;
    for (unsigned b = 0; b < 256; ++b) {
        std::u16string units;
        if (lead == 0) {
            const char one = char(b);
            row += cp950().isLead(static_cast<unsigned char>(b)) ? 'L' : 'S';
            appendUnits(row, 1, cp950().toUtf16(std::string_view(&one, 1)));
        } else {
            const char pair[2] = {char(lead), char(b)};
            const std::size_t took = cp950().decodeNext(std::string_view(pair, 2), 0, units);
            appendUnits(row, took, units);
        }
    }
    return fnv1a(row);
}

// Block B: the byte forms of the units B * 4096 to B * 4096 + 4095.
std::uint64_t encodeBlock(unsigned block) {
    std::string row;
    for (unsigned u = block * 4096; u < (block + 1) * 4096; ++u) {
        const std::string_view form = cp950().unitBytes(char16_t(u));
        row += char(form.size());
        row += form;
    }
    return fnv1a(row);
}

TEST(Cp950Windows, EveryByteAndPairDecodesAsOnWindows) {
    std::vector<unsigned> rows = {0};
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) rows.push_back(lead);
    ASSERT_EQ(rows.size(), std::size(kCp950DecodeDigests));
    std::string table;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint64_t digest = decodeRow(rows[i]);
        EXPECT_EQ(digest, kCp950DecodeDigests[i])
            << (rows[i] == 0 ? std::string("single bytes")
                             : "lead byte " + hex(std::string(1, char(rows[i]))));
        char line[32];
        std::snprintf(line, sizeof line, "0x%016llXull,\n",
                      static_cast<unsigned long long>(digest));
        table += line;
    }
    if (HasFailure()) std::printf("decode digests of this build:\n%s", table.c_str());
}

TEST(Cp950Windows, EveryUnitEncodesAsOnWindows) {
    ASSERT_EQ(std::size(kCp950EncodeDigests), 16u);
    std::string table;
    for (unsigned block = 0; block < 16; ++block) {
        const std::uint64_t digest = encodeBlock(block);
        EXPECT_EQ(digest, kCp950EncodeDigests[block])
            << "units from U+" << std::hex << block * 4096;
        char line[32];
        std::snprintf(line, sizeof line, "0x%016llXull,\n",
                      static_cast<unsigned long long>(digest));
        table += line;
    }
    if (HasFailure()) std::printf("encode digests of this build:\n%s", table.c_str());
}

}  // namespace
