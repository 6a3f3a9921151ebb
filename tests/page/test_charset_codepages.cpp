// Every encoding of the page layer that goes through the converter, decoded
// from a few characters of its own: the same text with ICU and with Windows'
// own code pages (Windows' answer where the two differ elsewhere).
#include "tests/support/charsetsamples.h"

namespace {

const CharsetSample kSamples[] = {
    {"ibm866", "a\x80\xE0", u"aАр"},
    {"iso-8859-2", "\xA1\xB1", u"Ąą"},
    {"iso-8859-3", "\xA1\xA6", u"ĦĤ"},
    {"iso-8859-4", "\xA1\xA2", u"Ąĸ"},
    {"iso-8859-5", "\xB0\xD0", u"Аа"},
    {"iso-8859-6", "\xC7", u"ا"},
    {"iso-8859-7", "\xC1\xE1", u"Αα"},
    {"iso-8859-8", "\xE0", u"א"},
    {"iso-8859-8-i", "\xE0", u"א"},
    {"iso-8859-13", "\xC0\xA1", u"Ą”"},
    {"iso-8859-15", "\xA4", u"€"},
    {"koi8-r", "\xC1\xE1", u"аА"},
    {"koi8-u", "\xA4", u"є"},
    {"macintosh", "\x80\xA5", u"Ä•"},
    {"x-mac-cyrillic", "\x80\xE0\xA2\xB6", u"АаҐґ"},
    {"windows-874", "\xA1", u"ก"},
    {"windows-1250", "\x8A\xB9", u"Šą"},
    {"windows-1251", "\xC0\xE0", u"Аа"},
    {"windows-1252", "\x80\xE9", u"€é"},
    {"windows-1253", "\xC1", u"Α"},
    {"windows-1254", "\xD0", u"Ğ"},
    {"windows-1255", "\xE0", u"א"},
    {"windows-1256", "\xC7", u"ا"},
    {"windows-1257", "\xC0", u"Ą"},
    {"windows-1258", "\xC3", u"Ă"},
    {"big5", "\xA5\xE6\xA9\xF6<", u"交易<"},
    {"euc-jp", "\xA4\xA2\x8E\xB1", u"あｱ"},
    {"shift_jis", "\x82\xA0\xB1", u"あｱ"},
    {"euc-kr", "\xB0\xA1", u"가"},
};

TEST(CharsetCodePages, EveryEncodingDecodesItsOwnText) {
    expectEachDecodesItsOwnText(kSamples);
}

}  // namespace
