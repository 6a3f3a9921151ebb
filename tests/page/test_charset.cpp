// Which encoding a page is decoded with, and how bad bytes decode.
#include "page/charset.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the detection table. The row's name also becomes part of a test name, so it must be
// unique and made of letters, digits and underscores only.
struct DetectCase {
    const char* name;
    // A std::string rather than a char pointer, because the UTF-16 pages contain zero bytes.
    std::string bytes;
    std::string contentType;
    std::string encoding;  // empty: the ANSI code page
    CharsetSource source;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as the type. A failing case then prints its name instead of a raw dump of the object.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, EncodingAndSource) {
    const auto& c = GetParam();
    const DecodedPage page = decodePage(c.bytes, c.contentType);
    EXPECT_EQ(page.source, c.source);
    // The fallback is asked for at run time because the ANSI code page depends on the machine the
    // test runs on, so no fixed name could stand in the table.
    EXPECT_EQ(page.encoding, c.encoding.empty() ? ansiCodePage().name() : c.encoding);
}

// Must stay above the table that copies it: within one source file, such objects are initialised
// in the order they are written, and a later definition would be copied before it was constructed.
const std::string kMetaBig5 = "<html><head><meta charset=\"big5\"></head><body>x</body></html>";

// The rows pin the precedence: byte order mark, then a known header label, then a known <meta>
// label, then the code page. An unknown label counts as none, so "x-bogus" in the header lets the
// big5 <meta> decide. The UTF-16 rows pass the length 6 because a plain literal would end at its
// first zero byte: "\xFE\xFF\0<\0p" would shrink to the mark alone.
const DetectCase kDetectCases[] = {
    {"Utf8BomBeatsHeader", "\xEF\xBB\xBF<p>x", "text/html; charset=big5", "UTF-8",
     CharsetSource::Bom},
    {"Utf16LeBom", std::string("\xFF\xFE<\0p\0", 6), "", "UTF-16LE", CharsetSource::Bom},
    {"Utf16BeBom", std::string("\xFE\xFF\0<\0p", 6), "", "UTF-16BE", CharsetSource::Bom},
    {"HeaderBeatsMeta", kMetaBig5, "text/html; charset=utf-8", "UTF-8", CharsetSource::Http},
    {"HeaderQuotedAndCased", "<p>x", "Text/HTML; Charset=\"BIG5\"", "Big5", CharsetSource::Http},
    {"HeaderOtherParamsFirst", "<p>x", "text/html; q=1;charset=cn-big5 ; x=y", "Big5",
     CharsetSource::Http},
    {"HeaderHkscsAliasIsBig5", "<p>x", "text/html;charset=big5-hkscs", "Big5", CharsetSource::Http},
    {"UnknownHeaderLabelFallsToMeta", kMetaBig5, "text/html; charset=x-bogus", "Big5",
     CharsetSource::Meta},
    {"HeaderWithoutCharset", kMetaBig5, "text/html", "Big5", CharsetSource::Meta},
    {"MetaHttpEquiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-x-big5\">",
     "", "Big5", CharsetSource::Meta},
    {"MetaHttpEquivAfterContent",
     "<META CONTENT='text/html;charset=gb2312' HTTP-EQUIV=content-type>", "", "GBK",
     CharsetSource::Meta},
    {"MetaContentWithoutPragmaIgnored", "<meta content=\"text/html; charset=big5\">", "", "",
     CharsetSource::CodePage},
    {"MetaUnquotedAfterSlash", "<meta/charset=utf-8 />", "", "UTF-8", CharsetSource::Meta},
    // An unquoted value runs to a blank or ">": "utf-8/" is no label.
    {"MetaUnquotedValueTakesSlash", "<meta charset=utf-8/>", "", "", CharsetSource::CodePage},
    {"MetaUtf16MeansUtf8", "<meta charset=utf-16le>", "", "UTF-8", CharsetSource::Meta},
    {"MetaUserDefinedMeansWindows1252", "<meta charset=x-user-defined>", "", "windows-1252",
     CharsetSource::Meta},
    {"UnknownMetaLabelFallsThrough", "<meta charset=klingon>", "", "", CharsetSource::CodePage},
    {"FirstMetaWithKnownCharsetWins", "<meta charset=klingon><meta charset=latin1>", "",
     "windows-1252", CharsetSource::Meta},
    {"MetaInCommentIgnored", "<!-- <meta charset=utf-8> --><p>x", "", "", CharsetSource::CodePage},
    {"MetaInsideAttributeValueIgnored", "<div title=\"<meta charset=utf-8>\">", "", "",
     CharsetSource::CodePage},
    {"MetaAfterLongTextInHead", std::string(1024, ' ') + "<meta charset=utf-8>", "", "UTF-8",
     CharsetSource::Meta},
    {"NothingFallsBackToCodePage", "<p>\xA5\xE6</p>", "", "", CharsetSource::CodePage},
};

// The lambda replaces GoogleTest's running index with the row's name, giving tests such as
// Pages/Detect.EncodingAndSource/Utf16LeBom that can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Pages, Detect, ::testing::ValuesIn(kDetectCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Where a <meta> counts, as headless Chromium 156 (Debian) reports it in
// document.characterSet for the same pages served as "text/html". Chromium
// falls back to windows-1252 there; this program falls back to its code page.
struct MetaCase {
    const char* name;
    std::string page;
    const char* contentType;
    const char* chromium;  // nullptr: no label counted, the fallback
};

void PrintTo(const MetaCase& c, std::ostream* os) {
    *os << c.name;
}

class LikeChromium : public ::testing::TestWithParam<MetaCase> {};

TEST_P(LikeChromium, MetaCharset) {
    const auto& c = GetParam();
    const DecodedPage page = decodePage(c.page, c.contentType);
    // The two fallbacks have different names, so a row without a counted label checks that the
    // code page was used, not that Chromium's encoding came out.
    if (c.chromium == nullptr) {
        EXPECT_EQ(page.source, CharsetSource::CodePage);
        EXPECT_EQ(page.encoding, ansiCodePage().name());
    } else {
        // Checks only that some label was used, since the table mixes pages decided by their
        // <meta> with one decided by its HTTP header.
        EXPECT_NE(page.source, CharsetSource::CodePage);
        EXPECT_EQ(page.encoding, c.chromium);
    }
}

// Its encoding is not Chromium's windows-1252 fallback, so a row shows clearly whether this <meta>
// counted.
const std::string kKoi8 = "<meta charset=\"koi8-r\">";
// Puts the pieces into a complete page. The head's content starts at byte 12, after
// "<html><head>", which matters for rows that depend on the 1024-byte limit.
std::string headPage(const std::string& head, const std::string& body = "x") {
    return "<html><head>" + head + "</head><body>" + body + "</body></html>";
}
// 200 lines of 11 bytes plus the tags make 2217 bytes, so whatever follows lies well past the
// first 1024.
std::string longScript() {
    std::string s = "<script>";
    for (int i = 0; i < 200; ++i) s += "var a = 1;\n";
    return s + "</script>";
}
// Each tag has 44 or 45 bytes, depending on the digits of its number: 10 * 44 + 50 * 45 = 2690
// bytes. None of them names a charset, so all must be passed over without ending the search.
std::string manyMetas() {
    std::string s;
    for (int i = 0; i < 60; ++i)
        s += "<meta name=\"k" + std::to_string(i) + "\" content=\"quote quote quote\">";
    return s;
}
// 150 rules of 13 bytes plus the tags make 1965 bytes, again more than 1024.
std::string longStyle() {
    std::string s = "<style>";
    for (int i = 0; i < 150; ++i) s += "p{color:red}\n";
    return s + "</style>";
}

// Taken together, the rows say that a <meta> counts anywhere in the first 1024 bytes, even in the
// body, and after that only while the head is still open. A <div> or <body> tag ends the head, so
// the same long script followed by the same <meta> gives KOI8-R in one row and the fallback in
// another. In InEscapedScript the inner "<script>" after "<!--" uses up the first "</script>", so
// the <meta> behind it is still script text.
const MetaCase kMetaCases[] = {
    {"InFirst1024Bytes", headPage(kKoi8), "text/html", "KOI8-R"},
    {"InHeadAfterLongScript", headPage(longScript() + kKoi8), "text/html", "KOI8-R"},
    {"AfterManyOtherMetas", headPage(manyMetas() + kKoi8), "text/html", "KOI8-R"},
    {"AfterLongTitle", headPage("<title>" + std::string(1500, 't') + "</title>" + kKoi8),
     "text/html", "KOI8-R"},
    {"AfterLongStyle", headPage(longStyle() + kKoi8), "text/html", "KOI8-R"},
    {"AfterBaseLinkObject",
     headPage("<base href=\"/\"><link rel=stylesheet href=\"a.css\"><object></object>" +
              longScript() + kKoi8),
     "text/html", "KOI8-R"},
    {"AfterLongTextAndCommentInHead",
     headPage(std::string(800, 'y') + "<!--" + std::string(800, 'c') + "-->" + kKoi8), "text/html",
     "KOI8-R"},
    {"HttpEquivAfterLongScript",
     headPage(longScript() +
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"),
     "text/html", "KOI8-R"},
    {"NoHtmlOrHeadTags", longScript() + kKoi8 + " x", "text/html", "KOI8-R"},
    {"InNoscript", headPage("<noscript><meta charset=koi8-r></noscript>"), "text/html", "KOI8-R"},
    {"InScriptString", headPage("<script>var s = \"<meta charset=koi8-r>\";</script>"), "text/html",
     nullptr},
    {"InEscapedScript",
     headPage("<script><!-- document.write('<script></script>'); <meta charset=koi8-r> "
              "--></script>"),
     "text/html", nullptr},
    {"InComment", headPage("<!-- <meta charset=koi8-r> -->"), "text/html", nullptr},
    {"InTitle", headPage("<title><meta charset=koi8-r></title>"), "text/html", nullptr},
    {"InStyle", headPage("<style><meta charset=koi8-r></style>"), "text/html", nullptr},
    {"InAttributeValue", headPage("", "<div title=\"<meta charset=koi8-r>\">x</div>"), "text/html",
     nullptr},
    {"InBodyWithinFirst1024Bytes", headPage("", "<p>x</p>" + kKoi8), "text/html", "KOI8-R"},
    {"InBodyPastFirst1024Bytes", headPage("", "<p>" + std::string(1500, 'x') + "</p>" + kKoi8),
     "text/html", nullptr},
    {"AfterHeadEndsPastFirst1024Bytes", headPage(longScript(), kKoi8 + " x"), "text/html", nullptr},
    {"OtherTagInHeadThenPast1024Bytes", headPage("<div></div>" + longScript() + kKoi8), "text/html",
     nullptr},
    {"BodyTagThenPast1024Bytes", headPage("", longScript() + kKoi8), "text/html", nullptr},
    {"FirstKnownMetaWins", headPage("<meta charset=\"iso-8859-2\">" + kKoi8), "text/html",
     "ISO-8859-2"},
    {"UnknownLabelThenKnown", headPage("<meta charset=\"klingon\">" + kKoi8), "text/html",
     "KOI8-R"},
    {"Utf16MeansUtf8", headPage("<meta charset=utf-16le>"), "text/html", "UTF-8"},
    {"HttpLabelBeatsMeta", headPage(kKoi8), "text/html; charset=windows-1250", "windows-1250"},
    {"NoLabelAnywhere", headPage(""), "text/html", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Pages, LikeChromium, ::testing::ValuesIn(kMetaCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Labels match without regard to case or surrounding blanks, but a blank inside one makes it
// unknown. The name reported and the converter's name can differ: "gb2312" is reported as GBK but
// converted as GB18030.
TEST(EncodingForLabel, StandardLabelsOnly) {
    const struct {
        const char* label;
        const char* name;  // nullptr: unknown
        // Empty in the rows for UTF-8, UTF-16LE and replacement, which name no converter. It is
        // not read when name is nullptr.
        const char* iconv;
    } cases[] = {
        {"big5", "Big5", "BIG5"},
        {"BIG5-HKSCS", "Big5", "BIG5"},
        {"csbig5", "Big5", "BIG5"},
        {" \tx-x-big5\n", "Big5", "BIG5"},
        {"latin1", "windows-1252", "CP1252"},
        {"US-ASCII", "windows-1252", "CP1252"},
        {"utf8", "UTF-8", ""},
        {"unicode-1-1-utf-8", "UTF-8", ""},
        {"utf-16", "UTF-16LE", ""},
        {"gb2312", "GBK", "GB18030"},
        {"sjis", "Shift_JIS", "CP932"},
        {"ks_c_5601-1987", "EUC-KR", "CP949"},
        {"iso-2022-kr", "replacement", ""},
        {"cp950", nullptr, nullptr},  // an iconv name, but no standard label
        {"big-5", nullptr, nullptr},
        {"utf 8", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // All rows share the same expectation lines, so the trace is what tells which label
        // failed.
        SCOPED_TRACE(c.label);
        const auto e = encodingForLabel(c.label);
        if (c.name == nullptr) {
            EXPECT_FALSE(e.has_value());
        } else {
            // A fatal check, because reading through an empty optional is undefined. It leaves the
            // whole test, so the rows after a failing one are not run.
            ASSERT_TRUE(e.has_value());
            EXPECT_EQ(e->name, c.name);
            EXPECT_EQ(e->iconv, c.iconv);
        }
    }
}

TEST(CharsetParameter, Forms) {
    EXPECT_EQ(charsetParameter("text/html; charset=big5"), "big5");
    // The header holds "a\"b" in quotes: the backslash escapes the inner quote, which therefore
    // does not end the value, and is itself dropped from the result.
    EXPECT_EQ(charsetParameter("text/html;charset=\"a\\\"b\""), "a\"b");
    EXPECT_EQ(charsetParameter("text/html; format=flowed"), std::nullopt);
    // An empty value is reported like a missing parameter, so callers need not tell the two apart.
    EXPECT_EQ(charsetParameter("text/html; charset="), std::nullopt);
    EXPECT_EQ(charsetParameter(""), std::nullopt);
    EXPECT_EQ(charsetParameter("text/html; charset"), std::nullopt);
}

struct DecodeCase {
    const char* name;
    const char* label;
    std::string bytes;
    // Counted in UTF-16 units, so a character beyond U+FFFF takes two of them.
    std::u16string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, Bytes) {
    const auto& c = GetParam();
    const auto e = encodingForLabel(c.label);
    // Stops the case before the optional is dereferenced, should the label not be known.
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(decodeBytes(c.bytes, *e), c.expected);
}

// A bad sequence must not swallow the byte that ends it: C3 before "(" gives one U+FFFD and the
// "(" is read again, which also keeps a "<" after a bad Big5 or GB18030 lead byte. A sequence cut
// off at the end is one U+FFFD (E2 82), while ED A0 80 gives three, as A0 may not follow ED.
// User-defined bytes from 80 up map to F780 + (byte - 80), so FF becomes F7FF. Some literals are
// split before "b" because a hex escape would take that letter as another digit.
const DecodeCase kDecodeCases[] = {
    {"Utf8Plain", "utf-8",
     "a\xE4\xBA\xA4"
     "b",
     u"a交b"},
    {"Utf8Astral", "utf-8", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"Utf8BadTrailResyncs", "utf-8", "a\xC3(b", u"a\uFFFD(b"},
    {"Utf8TruncatedAtEnd", "utf-8", "a\xE2\x82", u"a\uFFFD"},
    {"Utf8SurrogateEncoded", "utf-8", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"Utf8Overlong", "utf-8", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"Utf8LoneContinuation", "utf-8", "\x80<", u"\uFFFD<"},
    {"Utf16LeOddByte", "utf-16le", std::string("a\0b", 3), u"a\uFFFD"},
    {"Utf16LeLoneSurrogate", "utf-16le", std::string("\x00\xD8<\0", 4), u"\uFFFD<"},
    {"Utf16BePair", "utf-16be", std::string("\xD8\x3D\xDE\x00", 4), u"\U0001F600"},
    {"Big5Text", "big5", "\xA5\xE6\xA9\xF6", u"交易"},
    {"Big5BadLeadKeepsAscii", "big5", "\x81<p>", u"\uFFFD<p>"},
    {"Windows1252Euro", "latin1", "\x80\xE9", u"€é"},
    {"Windows1252UndefinedBytesAreC1", "windows-1252",
     "a\x81\x8D\x8F\x90\x9D"
     "b",
     u"a\u0081\u008D\u008F\u0090\u009D"
     "b"},
    {"Gb18030BadPairKeepsAscii", "gb18030", "\xFF<", u"\uFFFD<"},
    {"EucJp", "euc-jp", "\xA4\xA2", u"あ"},
    {"Replacement", "iso-2022-kr", "anything", u"\uFFFD"},
    {"ReplacementEmpty", "iso-2022-kr", "", u""},
    {"UserDefined", "x-user-defined", "a\x80\xFF", u"a\uF780\uF7FF"},
};

INSTANTIATE_TEST_SUITE_P(Encodings, Decode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Utf16ToUtf8, LoneSurrogateBecomesReplacement) {
    // D800 has no low surrogate after it, so it is written as EF BF BD, the UTF-8 form of U+FFFD,
    // and the "b" behind it is kept.
    EXPECT_EQ(utf16ToUtf8(u"a\xD800"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A complete pair must be joined before it is encoded: D83D DE00 gives 10000 + (3D << 10) +
    // 200 = 1F600 in hex, hence one four-byte sequence and not two of three bytes.
    EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

}  // namespace
