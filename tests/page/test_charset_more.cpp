// The encodings that a build on Windows' own conversions cannot be tested
// with here: Wine has no code pages 54936 (GB18030) and 50220 (ISO-2022-JP),
// which Windows has, and Windows none for ISO-8859-10 and -14.
#include "tests/support/charsetsamples.h"

namespace {

const CharsetSample kSamples[] = {
    {"gbk", "\xC4\xE3<", u"你<"},
    {"gb18030", "\xC4\xE3\x81\x30\x81\x30", u"你\u0080"},
    {"iso-2022-jp", "a\x1B$B$\"\x1B(Bb", u"aあb"},
    {"iso-8859-10", "\xA1", u"Ą"},
    {"iso-8859-14", "\xA1", u"Ḃ"},
    // JIS X 0212, which Windows' EUC-JP lacks: there one U+FFFD.
    {"euc-jp", "\x8F\xB0\xA1<", u"\u4E02<"},
};

TEST(CharsetMore, EveryEncodingDecodesItsOwnText) {
    expectEachDecodesItsOwnText(kSamples);
}

}  // namespace
