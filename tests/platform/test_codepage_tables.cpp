// The packed code page tables answer exactly what the converter says: every
// byte, every byte pair and every code unit of pages of each kind, compared
// with the converter's own strict conversions.
#include "platform/codepage.h"
#include "platform/converter.h"
#include "tests/support/hexdump.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isSurrogatePair(std::u16string_view units) {
    return units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
           units[1] <= 0xDFFF;
}

// Collects the differences of one page, keeping the first few to show.
class Differences {
public:
    void add(const std::string& what) {
        if (m_total++ < 20) m_shown += what + "\n";
    }
    bool none() const { return m_total == 0; }
    std::string report() const {
        return std::to_string(m_total) + " differences, the first:\n" + m_shown;
    }

private:
    std::size_t m_total = 0;
    std::string m_shown;
};

struct Page {
    const char* name;
    bool needsIcu;  // Windows' own conversions have only Windows code pages
};

// Double-byte pages (one with supplementary characters and characters of a
// letter and an accent), and single-byte pages, one of them writing letters
// with accents as letter + accent where the converter does.
const Page kPages[] = {
    {"windows-950", false}, {"BIG5", true},    {"Big5-HKSCS", true},
    {"cp932", false},       {"cp1252", false}, {"cp1258", false},
};

std::vector<const char*> pagesOfThisBuild() {
    std::vector<const char*> names;
    for (const Page& page : kPages) {
        if (!page.needsIcu || Converter::backend() != "Windows") names.push_back(page.name);
    }
    return names;
}

class CodePageTables : public ::testing::TestWithParam<const char*> {};

TEST_P(CodePageTables, EveryByteAndPairDecodesAsTheConverterSays) {
    const CodePage page(GetParam());
    Converter conv(GetParam());
    Differences diff;
    std::u16string units;
    std::u16string pairUnits;
    std::u16string got;
    std::string out;
    for (unsigned first = 0; first < 256; ++first) {
        const char one = char(first);
        const Converter::Result alone = conv.decodeStrict(std::string_view(&one, 1), units);
        const bool lead = alone == Converter::Result::Incomplete;
        if (page.isLead(static_cast<unsigned char>(first)) != lead) {
            diff.add("byte " + hex(std::string_view(&one, 1)) + ": lead byte differs");
        }

        // The byte on its own: a lead byte at the end is one bad byte.
        const std::u16string oneWant = alone == Converter::Result::Ok ? units : u"\uFFFD";
        got.clear();
        const std::size_t oneTook = page.decodeNext(std::string_view(&one, 1), 0, got);
        if (oneTook != 1 || got != oneWant) {
            diff.add("byte " + hex(std::string_view(&one, 1)) + ": took " +
                     std::to_string(oneTook) + ", " + hex16(got) + " instead of " + hex16(oneWant));
        }
        const bool oneCanonical = alone == Converter::Result::Ok && units.size() == 1 &&
                                  conv.encodeStrict(units, out) && out == std::string_view(&one, 1);
        if (page.byteIsCanonical(static_cast<unsigned char>(first)) != oneCanonical) {
            diff.add("byte " + hex(std::string_view(&one, 1)) + ": canonical differs");
        }

        for (unsigned second = 0; second < 256; ++second) {
            const char pair[2] = {char(first), char(second)};
            const std::string_view bytes(pair, 2);
            const std::string where = "pair " + hex(bytes);
            std::size_t tookWant = 1;
            std::u16string want = oneWant;
            bool canonical = false;
            if (lead) {
                if (conv.decodeStrict(bytes, pairUnits) == Converter::Result::Ok) {
                    tookWant = 2;
                    want = pairUnits;
                    canonical =
                        pairUnits.size() == 1 && conv.encodeStrict(pairUnits, out) && out == bytes;
                    // A supplementary character converts back as a whole.
                    if (isSurrogatePair(pairUnits)) {
                        const std::string back =
                            conv.encodeStrict(pairUnits, out) && !out.empty() ? out : "?";
                        if (page.fromUtf16(pairUnits) != back) {
                            diff.add(where + ": " + hex16(pairUnits) + " encodes to " +
                                     hex(page.fromUtf16(pairUnits)) + " instead of " + hex(back));
                        }
                    }
                } else {
                    // A bad pair with an ASCII second byte leaves that byte.
                    tookWant = static_cast<unsigned char>(second) < 0x80 ? 1 : 2;
                    want = u"\uFFFD";
                }
            }
            got.clear();
            const std::size_t took = page.decodeNext(bytes, 0, got);
            if (took != tookWant || got != want) {
                diff.add(where + ": took " + std::to_string(took) + ", " + hex16(got) +
                         " instead of " + std::to_string(tookWant) + ", " + hex16(want));
            }
            if (page.pairIsCanonical(static_cast<unsigned char>(first),
                                     static_cast<unsigned char>(second)) != canonical) {
                diff.add(where + ": canonical differs");
            }
        }
    }
    EXPECT_TRUE(diff.none()) << GetParam() << ": " << diff.report();
}

TEST_P(CodePageTables, EveryUnitHasTheConvertersByteForm) {
    const CodePage page(GetParam());
    Converter conv(GetParam());
    std::vector<std::string> want(65536);
    std::vector<std::string_view> views(65536);
    std::string out;
    for (unsigned u = 0; u < 65536; ++u) {
        const char16_t unit = char16_t(u);
        const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
        want[u] = !surrogate && conv.encodeStrict(std::u16string_view(&unit, 1), out) ? out : "?";
        views[u] = page.unitBytes(unit);
    }
    // The views are read only after every unit was asked for, and after a
    // conversion each way: they must point into the page itself.
    EXPECT_EQ(page.fromUtf16(u"a\u4EA4\u00E9").substr(0, 1), "a");
    EXPECT_EQ(page.toUtf16("ab"), u"ab");
    Differences diff;
    for (unsigned u = 0; u < 65536; ++u) {
        if (views[u] != want[u]) {
            diff.add(hex16(std::u16string(1, char16_t(u))) + ": " + hex(views[u]) + " instead of " +
                     hex(want[u]));
        }
    }
    EXPECT_TRUE(diff.none()) << GetParam() << ": " << diff.report();
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePageTables, ::testing::ValuesIn(pagesOfThisBuild()),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name;
                             for (const char* c = param.param; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
