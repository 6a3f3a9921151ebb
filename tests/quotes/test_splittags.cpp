// The markup splitter: the worked example, the edge cases, and the fast byte
// walk against a plain per-code-unit reference.
#include "quotes/splittags.h"
#include "tests/support/splittags_reference.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The page is built on the first call and shared from then on by B(), split() and the cut test, so
// the conversion is set up once per run.
const CodePage& cp950() {
    static const CodePage page("CP950");
    return page;
}

// Page bytes from readable text; raw bytes are spliced in with std::string.
std::string B(std::u16string_view text) {
    return cp950().fromUtf16(text);
}

// A braced argument picks this overload even when it holds a single text, so B({u"x"}) is a list
// of one while B(u"x") is a plain string. The texts stay separate strings, which lets one helper
// write both source items, whose borders matter to the scan, and expected tokens.
std::vector<std::string> B(std::initializer_list<std::u16string_view> texts) {
    std::vector<std::string> out;
    for (std::u16string_view t : texts) out.push_back(B(t));
    return out;
}

// Brackets mark where a token begins and ends, and bytes outside printable ASCII come out as hex,
// so a failure message stays readable whatever the page. The tokens "a" and A5 E6 print as
// [a][\xA5\xE6].
std::string show(const TokenList& tokens) {
    std::string out;
    for (const std::string& t : tokens) {
        out += "[";
        // The loop variable must be unsigned: where char is signed, byte A5 would reach the format
        // as a negative int and print as FFFFFFA5.
        for (unsigned char c : t) {
            if (c >= 0x20 && c < 0x7F) {
                out += char(c);
            } else {
                // One escape takes four characters and the closing NUL, so eight bytes are enough.
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
                out += buffer;
            }
        }
        out += "]";
    }
    return out;
}

// The list handed over already holds two tokens, so every test that goes through here also checks
// that SplitTags replaces old content and does not append to it.
TokenList split(const std::vector<std::string>& source) {
    TokenList tokens = {"left over", "from before"};
    SplitTags(source, tokens, cp950());
    return tokens;
}

TEST(SplitTags, WorkedExampleGivesFourteenTokens) {
    // The adjacent literals join into one source item. The CR LF after the paragraph consists of
    // skipped control characters and so yields no token, while the blank before "end" is kept as
    // text.
    const std::vector<std::string> source = {
        B(u"<P class=note>Hi,  there</P>\r\n<TABLE border=1><TR><TD title='a>b'>交易</TD>"
          u"<TD>名稱 </TD></TR></TABLE> end"),
    };
    const TokenList expected = {
        B(u"<P class=note>"), B(u"Hi,  there"),
        B(u"</P >"),          B(u"<TABLE border=1>"),
        B(u"<TR >"),          B(u"<TD title='a>b'>"),
        B(u"交易"),           B(u"</TD >"),
        B(u"<TD >"),          B(u"名稱 "),
        B(u"</TD >"),         B(u"</TR >"),
        B(u"</TABLE >"),      B(u" end"),
    };
    const TokenList tokens = split(source);
    ASSERT_EQ(tokens.size(), 14u) << show(tokens);
    EXPECT_EQ(show(tokens), show(expected));
    // The expected list went through the same code page as the source, so a wrong conversion could
    // agree with itself. The literal bytes check the encoding independently.
    EXPECT_EQ(tokens[6], "\xA5\xE6\xA9\xF6");
}

struct Case {
    const char* what;
    std::vector<std::string> source;
    TokenList tokens;
};

// The length is passed in because building a string from a bare literal stops at the first NUL:
// "a\0b" with 3 keeps all three bytes.
std::string bytes(const char* s, std::size_t n) {
    return std::string(s, n);
}

TEST(SplitTags, EdgeCases) {
    // The quote cases follow from the name and the attributes being gathered apart. In <a'b'c> the
    // quoted 'b' goes to the attributes while the name grows to "ac", giving <ac 'b'>. In <a'b' c>
    // the first blank outside quotes ends the name and discards what was gathered, so 'b' is lost
    // and <a c> remains. A blank inside quotes does not count, hence <a'b c'd e> has the name "ad"
    // and the attributes "e".
    const std::vector<Case> cases = {
        // The normal form of tags.
        {"tag without attributes", B({u"<TR>"}), B({u"<TR >"})},
        {"end tag keeps its slash", B({u"</TD>"}), B({u"</TD >"})},
        {"tag with a blank before >", B({u"<TD >"}), B({u"<TD >"})},
        {"attributes as written", B({u"<TABLE border=1 width=100%>"}),
         B({u"<TABLE border=1 width=100%>"})},
        {"second blank belongs to the attributes", B({u"<A  href=x>"}), B({u"<A  href=x>"})},
        {"> in quotes", B({u"<TD title='a>b'>"}), B({u"<TD title='a>b'>"})},
        {"self-closing slash joins the name", B({u"<br/>"}), B({u"<br/ >"})},
        {"empty tag", B({u"<>"}), B({u"< >"})},
        // Nothing, or nothing but control characters.
        {"empty source list", {}, {}},
        {"only control characters", {bytes("\r\n\t\x01\x1F\0", 6), "\n"}, {}},
        // Unfinished tags and quotes.
        {"unfinished tag is dropped", B({u"abc<def"}), B({u"abc"})},
        {"unfinished quote swallows the rest", B({u"x<a title='oops>y<b>z"}), B({u"x"})},
        {"> outside tags is text", B({u"a>b"}), B({u"a>b"})},
        {"< in running text opens a tag", B({u"1 < 2 > 0"}), B({u"1 ", u"< 2 >", u" 0"})},
        {"< and > in apostrophes", B({u"<IMG alt='<x>' src=a.gif>"}),
         B({u"<IMG alt='<x>' src=a.gif>"})},
        {"< and > in double quotes", B({u"<IMG alt=\"<x>\" src=a.gif>"}),
         B({u"<IMG alt=\"<x>\" src=a.gif>"})},
        {"the other quote inside quotes", B({u"<a t=\"it's\" u='say \"hi\"'>"}),
         B({u"<a t=\"it's\" u='say \"hi\"'>"})},
        {"< inside a tag is a name character", B({u"<<b>"}), B({u"<<b >"})},
        {"< in attributes", B({u"<a b<c>"}), B({u"<a b<c>"})},
        // Quotes opened while the name is read.
        {"quoted value in the name goes to the attributes", B({u"<a'b'c>"}), B({u"<ac 'b'>"})},
        {"first blank drops it again", B({u"<a'b' c>"}), B({u"<a c>"})},
        {"blank in quotes does not end the name", B({u"<a'b c'd e>"}), B({u"<ad e>"})},
        // Comments are not special.
        {"apostrophe in a comment without a partner", B({u"<!-- it's -->more"}), {}},
        {"apostrophe in a comment closed later", B({u"<!-- it's -->more'<b>x"}),
         B({u"<!-- it's -->more'<b>", u"x"})},
        {"text before the comment stays", B({u"keep<!-- it's -->"}), B({u"keep"})},
        // Control characters are skipped everywhere.
        {"line feed between name and attribute", B({u"<td\nclass=x>"}), B({u"<tdclass=x >"})},
        {"controls in text, name and quotes",
         {"a\tb<t\x01"
          "d x='\ny'>\r"},
         B({u"ab", u"<td x='y'>"})},
        {"NUL in text", {bytes("a\0b", 3)}, B({u"ab"})},
        {"DEL is no control character here",
         {"a\x7F"
          "b"},
         {"a\x7F"
          "b"}},
        {"line break between tags gives no text", B({u"<a>\r\n<b>"}), B({u"<a >", u"<b >"})},
        {"one blank between tags is a text token", B({u"<a> <b>"}), B({u"<a >", u" ", u"<b >"})},
        {"blanks only text is kept", B({u"   "}), B({u"   "})},
        // The scan runs on across items.
        {"tag carried into the next item", B({u"ab<T", u"D>c", u"d"}), B({u"ab", u"<TD >", u"cd"})},
        {"text run carried across items", B({u"x", u"", u"y"}), B({u"xy"})},
        {"quote carried across items", B({u"<a title='x", u"y>'>z"}),
         B({u"<a title='xy>'>", u"z"})},
        {"attributes carried across items", B({u"<a ", u"b=1", u">"}), B({u"<a b=1>"})},
        // Double-byte characters move whole, in their canonical form.
        {"second bytes that look like ASCII", B({u"<td>許功蓋</td>"}),
         B({u"<td >", u"許功蓋", u"</td >"})},
        {"double-byte text in a tag name and quotes", B({u"<交 易='名稱'>"}),
         B({u"<交 易='名稱'>"})},
        {"a duplicate pair comes out canonical",
         {"<a \xA2\xCC>\xA2\xA4"},
         {"<a \xA4\x51>", "\xF9\xF9"}},
        // Bad bytes come out as the page's form of U+FFFD, "?".
        {"pair that is no character", {"\xA3\xC0<b>"}, {"?", "<b >"}},
        {"lead byte before < does not hide it", {"a\xA4<b>"}, {"a?", "<b >"}},
        {"lead byte before a quote in a tag", {"<a \xA4'b>'>"}, {"<a ?'b>'>"}},
        {"lead byte before a line feed", {"a\xA4\nb"}, {"a?b"}},
        {"lead byte at the end of an item is not joined to the next",
         {"a\xA4",
          "\x40"
          "b"},
         {"a?@b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(split(c.source)), show(c.tokens)) << c.what;
    }
}

// Random markup built from the pieces that matter: the five special
// characters, control characters, plain ASCII, good, duplicate and bad
// double-byte characters, lone lead bytes and bytes that are no character.
class MarkupGenerator {
public:
    // Tries all 256 second bytes after each lead byte to sort the page's pairs for piece(). The
    // counters are wider than a byte, since an unsigned char would wrap from FF to 0 and never end
    // the loop. A page without lead bytes leaves the three lists empty.
    MarkupGenerator(const CodePage& page, std::uint32_t seed) : m_random(seed) {
        for (unsigned lead = 0x80; lead < 0x100; ++lead) {
            if (!page.isLead(static_cast<unsigned char>(lead))) continue;
            m_leads.push_back(char(lead));
            for (unsigned trail = 0; trail < 0x100; ++trail) {
                std::string pair = {char(lead), char(trail)};
                std::u16string units;
                // A pair counts when the decoder consumes both bytes and yields something other
                // than the replacement character. Pairs failing this are not collected, but can
                // still arise when random bytes meet.
                if (page.decodeNext(pair, 0, units) != 2 || units == u"\uFFFD") continue;
                (page.pairIsCanonical(static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(trail))
                     ? m_goodPairs
                     : m_otherPairs)
                    .push_back(pair);
            }
        }
    }

    // Joins 0 to 47 pieces, so an empty source is drawn too, then cuts the result without regard
    // to characters.
    std::vector<std::string> source() {
        std::string all;
        const std::size_t length = pick(48);
        for (std::size_t i = 0; i < length; ++i) all += piece();
        // Cut into one to four items at random places, splitting pairs too.
        std::vector<std::string> items;
        const std::size_t count = 1 + pick(4);
        std::size_t pos = 0;
        for (std::size_t i = 1; i < count; ++i) {
            // The added 1 makes the end of the string a possible cut. With 5 bytes and pos at 2,
            // pick(4) gives 0 to 3 and end lies between 2 and 5, so items may be empty but never
            // run past the end.
            const std::size_t end = pos + pick(all.size() - pos + 1);
            items.push_back(all.substr(pos, end - pos));
            pos = end;
        }
        items.push_back(all.substr(pos));
        return items;
    }

private:
    // Gives 0 to n - 1, and 0 for n == 0 to avoid a division by zero. The standard fixes the
    // output of mt19937, which it does not do for its distributions, so plain modulo keeps the
    // numbers the same across libraries.
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : m_random() % n; }

    std::string piece() {
        // Angle brackets are listed twice, so each has a chance of 2 in 7 here and tags open and
        // close often.
        static const std::string special = "<<>>\"' ";
        switch (pick(10)) {
            case 0:
            case 1:
            case 2:
                return std::string(1, special[pick(special.size())]);
            case 3:
                // The index stops at the sixth byte, and the count constructor keeps a drawn NUL
                // as a real character.
                return std::string(1, "\t\n\r\0\x01\x1F"[pick(6)]);
            case 4:
            case 5:
                return std::string(1, char('a' + pick(4)));
            case 6:
                return m_goodPairs.empty() ? "x" : m_goodPairs[pick(m_goodPairs.size())];
            case 7:
                // Half the draws give a non-canonical pair when the page has some; the rest give a
                // lone lead byte, which may pair up with whatever piece follows.
                if (!m_otherPairs.empty() && pick(2))
                    return m_otherPairs[pick(m_otherPairs.size())];
                return m_leads.empty() ? "y" : std::string(1, m_leads[pick(m_leads.size())]);
            case 8:
                // Any byte at all: bad bytes, high bytes, a lead before ASCII.
                return std::string(1, char(pick(256)));
            default:
                return std::string(1, char(0x80 + pick(128)));
        }
    }

    std::mt19937 m_random;
    std::vector<char> m_leads;
    std::vector<std::string> m_goodPairs;
    std::vector<std::string> m_otherPairs;
};

std::string showSource(const std::vector<std::string>& source) {
    TokenList asTokens(source.begin(), source.end());
    return show(asTokens);
}

class SplitTagsProperty : public ::testing::TestWithParam<const char*> {};

TEST_P(SplitTagsProperty, FastWalkEqualsThePerUnitRule) {
    std::unique_ptr<CodePage> page;
    try {
        // The pointer lets the page outlive the try block, which is there to catch a name the
        // platform cannot convert.
        page = std::make_unique<CodePage>(GetParam());
    } catch (const CodePageError& e) {
        QD_SKIP_OR_FAIL(e.what());
    }
    // The fixed seed makes a failing round come back on the next run.
    MarkupGenerator generator(*page, 20240229);
    for (int round = 0; round < 20000; ++round) {
        const std::vector<std::string> source = generator.source();
        const TokenList expected = SplitTagsReference(source, *page);
        TokenList tokens = {"stale"};
        SplitTags(source, tokens, *page);
        // Stops at the first difference, as later rounds would only flood the log.
        ASSERT_EQ(show(tokens), show(expected)) << "source " << showSource(source);
    }
}

// Real-looking markup cut into two items at every byte, through tags,
// quotes and double-byte characters alike.
TEST(SplitTags, EveryCutOfAPageEqualsThePerUnitRule) {
    const std::string page =
        B(u"<TABLE border=1 width=\"100%\">\r\n<TR bgcolor='#FFFFFF'><TD>交易</TD>"
          u"<TD><a href=\"/q?s=2330\" title='台積電 <x>'>台積電</a></TD>\t<TD>▲1.5</TD>") +
        "\xA2\xCC\xFF\xA4<br/> &nbsp;</TR></TABLE>";
    // The bounds include 0 and the full size, where one of the two items is empty.
    for (std::size_t cut = 0; cut <= page.size(); ++cut) {
        const std::vector<std::string> source = {page.substr(0, cut), page.substr(cut)};
        TokenList tokens;
        SplitTags(source, tokens, cp950());
        // The expected tokens are worked out anew for each cut because they can differ: a cut
        // inside a double-byte character leaves its lead byte alone at the end of an item, where
        // it becomes "?".
        ASSERT_EQ(show(tokens), show(SplitTagsReference(source, cp950()))) << "cut at " << cut;
    }
}

// CP950 is the page in use; BIG5-HKSCS has pairs that decode to two units,
// SJIS has ASCII bytes that are other characters, CP1255 has characters with
// forms of three bytes.
// Windows' own conversions know Windows' code pages only.
#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Pages, SplitTagsProperty,
                         ::testing::Values("CP950", "CP932", "CP936", "CP949", "CP1255"));
#else
// Each name becomes a test of its own. All start from the same seed, but the generator draws from
// the page's own pairs, so the markup differs between pages.
INSTANTIATE_TEST_SUITE_P(Pages, SplitTagsProperty,
                         ::testing::Values("CP950", "BIG5-HKSCS", "SJIS", "CP949", "CP1255"));
#endif

}  // namespace
