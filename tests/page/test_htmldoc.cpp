// body.innerHTML as the fragment serialisation rules give it, on small pages
// whose expected markup was worked out by hand from the parsing and
// serialisation rules.
#include "page/htmldoc.h"
#include "page/htmlserialiser.h"
#include "page/markupshape.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SerialiseCase {
    const char* name;
    std::string page;      // UTF-8
    std::string expected;  // UTF-8
};

void PrintTo(const SerialiseCase& c, std::ostream* os) {
    *os << c.name;
}

class Serialise : public ::testing::TestWithParam<SerialiseCase> {};

TEST_P(Serialise, BodyInnerHtml) {
    const auto& c = GetParam();
    std::string out;
    ASSERT_EQ(bodyInnerHtmlUtf8(c.page, out), BodyHtml::Serialised);
    EXPECT_EQ(out, c.expected);
}

const SerialiseCase kCases[] = {
    {"MissingEndTags", "<body><p>one<p>two<ul><li>a<li>b</ul>",
     "<p>one</p><p>two</p><ul><li>a</li><li>b</li></ul>"},
    {"TableGetsTbody", "<table><tr><td>交易</td><td>1</td></tr></table>",
     "<table><tbody><tr><td>交易</td><td>1</td></tr></tbody></table>"},
    {"TextInTableIsFosterParented", "<table>x<tr><td>1</td></tr></table>",
     "x<table><tbody><tr><td>1</td></tr></tbody></table>"},
    {"WhitespaceInTableStays", "<table> <tr> <td>1</td> </tr> </table>",
     "<table> <tbody><tr> <td>1</td> </tr> </tbody></table>"},
    {"UnclosedCellsAndRows", "<table><tr><td>a<td>b<tr><td>c</table>after",
     "<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></tbody></table>after"},
    {"NoBodyTag", "<html><head><title>t</title></head>hello <b>w</b>", "hello <b>w</b>"},
    {"NoHtmlAtAll", "just text", "just text"},
    {"EmptyPage", "", ""},
    {"HeadOnlyStuffStaysInHead", "<title>t</title><meta charset=utf-8><p>x", "<p>x</p>"},
    {"ScriptAndCommentRaw",
     "<body><!-- c & d --><script>if (a < b && c) x = \"</p>\";</script><p>t</p></body>",
     "<!-- c & d --><script>if (a < b && c) x = \"</p>\";</script><p>t</p>"},
    {"StyleRaw", "<body><style>a > b { content: \"&amp;\" }</style>",
     "<style>a > b { content: \"&amp;\" }</style>"},
    {"XmpAndIframeRaw", "<xmp><b>&</b></xmp><iframe><i>&lt;</i></iframe>",
     "<xmp><b>&</b></xmp><iframe><i>&lt;</i></iframe>"},
    {"PlaintextRunsToTheEnd", "<plaintext><b>&amp;</b>", "<plaintext><b>&amp;</b></plaintext>"},
    // Parsed as markup, so its text must not come out as a live tag.
    {"NoscriptTextEscaped", "<body><noscript>a &lt;b&gt; &amp; c&nbsp;d \xC2\xA0< e></noscript>",
     "<noscript>a &lt;b&gt; &amp; c&nbsp;d &nbsp;&lt; e&gt;</noscript>"},
    {"NoscriptHoldsElements", "<body><noscript><b>n</b> & <i>m</i></noscript>x",
     "<noscript><b>n</b> &amp; <i>m</i></noscript>x"},
    {"EmptyAndBogusComments", "<body><!--><!---><?php x ?>", "<!----><!----><!--?php x ?-->"},
    {"TextEscapes", "<p>a&amp;b &lt;c&gt; &nbsp;\"q\" 'x' &copy; &#x3C;</p>",
     "<p>a&amp;b &lt;c&gt; &nbsp;\"q\" 'x' © &lt;</p>"},
    {"RawNbspEscaped",
     "<p>a\xC2\xA0"
     "b</p>",
     "<p>a&nbsp;b</p>"},
    {"AttributeEscapes", "<a title='say \"hi\" & <go>&nbsp;' href=x?a=1&b=2>l</a>",
     "<a title=\"say &quot;hi&quot; &amp; &lt;go&gt;&nbsp;\" href=\"x?a=1&amp;b=2\">l</a>"},
    {"AttributeWithoutValue", "<input disabled><td nowrap>", "<input disabled=\"\">"},
    {"VoidElements",
     "<br><img src=a.png alt=\"\"><input type=text value=1><hr/><p>x<br/>y</br></p><wbr>",
     "<br><img src=\"a.png\" alt=\"\"><input type=\"text\" value=\"1\"><hr><p>x<br>y<br></p><wbr>"},
    {"PreLeadingNewlineEaten", "<pre>\n\nline</pre><textarea>\nx</textarea>",
     "<pre>\nline</pre><textarea>x</textarea>"},
    {"NamesLowerCased", "<TABLE BORDER=1><TR><TD CLASS=Q>x</TD></TR></TABLE>",
     "<table border=\"1\"><tbody><tr><td class=\"Q\">x</td></tr></tbody></table>"},
    {"UnknownTagKeepsItsName", "<MyTag Data-X=1>z</MyTag>", "<mytag data-x=\"1\">z</mytag>"},
    {"DuplicateAttributeDropped", "<p id=a id=b>x", "<p id=\"a\">x</p>"},
    {"SvgNamesKeepCase",
     "<svg viewbox=\"0 0 1 1\" xlink:href=\"h\"><foreignObject><p>x</p></foreignObject>"
     "<clippath></clippath></svg>",
     "<svg viewBox=\"0 0 1 1\" xlink:href=\"h\"><foreignObject><p>x</p></foreignObject>"
     "<clipPath></clipPath></svg>"},
    {"MathAttributeCase", "<math definitionurl=u><mi>x</mi></math>",
     "<math definitionURL=\"u\"><mi>x</mi></math>"},
    {"CdataInSvgIsText", "<svg><![CDATA[a<b]]></svg>", "<svg>a&lt;b</svg>"},
    {"TemplateContents", "<body><template><b>t</b></template>", "<template><b>t</b></template>"},
    {"MisnestedFormatting", "<b>1<i>2</b>3</i>", "<b>1<i>2</i></b><i>3</i>"},
    {"FramesetIsTheBody", "<frameset><frame src=a></frameset>", "<frame src=\"a\">"},
    {"LateContentJoinsBody", "<body>a</body><p>b</p></html>c", "a<p>b</p>c"},
};

INSTANTIATE_TEST_SUITE_P(Pages, Serialise, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ParseHtmlDocument, Big5PageWithMeta) {
    // 交易 is A5 E6 A9 F6 in Big5.
    const std::string page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">"
        "</head><body><table><tr><td>\xA5\xE6\xA9\xF6</td><td>&nbsp;</td></tr></table>"
        "</body></html>";
    const HtmlDocument doc = parseHtmlDocument(page, "");
    EXPECT_TRUE(doc.hasBody);
    EXPECT_EQ(doc.encoding, "Big5");
    EXPECT_EQ(doc.charsetSource, CharsetSource::Meta);
    EXPECT_EQ(doc.bodyInnerHtml,
              u"<table><tbody><tr><td>交易</td><td>&nbsp;</td></tr></tbody></table>");
}

TEST(ParseHtmlDocument, BadBig5ByteDoesNotSwallowMarkup) {
    // 0x81 is no Big5 lead byte; the "<" after it must still open the tag.
    const std::string page = "<meta charset=big5><body>\x81<b>x</b>\xA5<i>y</i>";
    const HtmlDocument doc = parseHtmlDocument(page, "");
    EXPECT_EQ(doc.bodyInnerHtml, u"\uFFFD<b>x</b>\uFFFD<i>y</i>");
}

TEST(ParseHtmlDocument, HttpCharsetBeatsMeta) {
    const std::string page = "<meta charset=big5><p>\xC3\xA9</p>";
    const HtmlDocument doc = parseHtmlDocument(page, "text/html; charset=UTF-8");
    EXPECT_EQ(doc.charsetSource, CharsetSource::Http);
    EXPECT_EQ(doc.bodyInnerHtml, u"<p>é</p>");
}

TEST(ParseHtmlDocument, NonBmpCharacterSurvives) {
    const HtmlDocument doc =
        parseHtmlDocument("<p>\xF0\x9F\x98\x80</p>", "text/html;charset=utf-8");
    EXPECT_EQ(doc.bodyInnerHtml, u"<p>\U0001F600</p>");
}

TEST(ParseHtmlDocument, DeepNestingDoesNotOverflow) {
    // Outside input: a page may nest far deeper than any stack would take
    // with a recursive serialiser.
    std::string page = "<body>";
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) page += "<span>";
    page += "x";
    std::string out;
    ASSERT_EQ(bodyInnerHtmlUtf8(page, out), BodyHtml::Serialised);
    EXPECT_EQ(out.substr(0, 12), "<span><span>");
    EXPECT_EQ(out.size(), depth * (6 + 7) + 1u);
}

std::string repeated(std::string_view piece, int times, std::string_view tail = "x") {
    std::string s = "<body>";
    for (int i = 0; i < times; ++i) s += piece;
    s += tail;
    return s;
}

// Paragraphs each with a font of its own that the paragraph's end closes:
// the parser opens all the earlier fonts again in every new paragraph.
std::string reopening(int paragraphs) {
    std::string s = "<body>";
    for (int i = 0; i < paragraphs; ++i) s += "<p><font a=" + std::to_string(i) + ">x</p>";
    return s;
}

// The depth of the tree gumbo builds (html = 1), walked without recursion.
std::size_t gumboDepth(const std::string& page) {
    GumboOutput* out = gumbo_parse(page.c_str());
    std::size_t deepest = 0;
    std::vector<std::pair<const GumboNode*, std::size_t>> todo{{out->root, 1}};
    while (!todo.empty()) {
        auto [node, depth] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, depth);
        const GumboVector& kids = node->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            const auto* kid = static_cast<const GumboNode*>(kids.data[i]);
            if (kid->type == GUMBO_NODE_ELEMENT) todo.emplace_back(kid, depth + 1);
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return deepest;
}

struct DepthCase {
    const char* name;
    std::string page;
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.name;
}

class Depth : public ::testing::TestWithParam<DepthCase> {};

// The estimate must never be much shallower than the parser's tree (or a deep
// page would reach gumbo), and never much deeper (or a real page with unclosed
// cells, rows, items or paragraphs would be refused).
TEST_P(Depth, CloseToTheParsersTree) {
    const auto& c = GetParam();
    const std::size_t real = gumboDepth(c.page);
    const std::size_t estimate = markupShape(c.page, 1u << 20).depth;
    EXPECT_GE(estimate, real);
    EXPECT_LE(estimate, real * 2 + 3);
}

const DepthCase kDepthCases[] = {
    {"NestedDivs", repeated("<div>", 300)},
    {"NestedTablesWithoutEndTags", repeated("<table><tr><td>x", 100)},
    {"NestedTablesCellOnly", repeated("<table><td>", 100)},
    {"UnclosedCellsAndRows", "<table>" + repeated("<tr><td>a<td>b<td>c", 300) + "</table>"},
    {"UnclosedParagraphs", repeated("<p>text", 300)},
    {"UnclosedListItems", "<ul>" + repeated("<li>item", 300)},
    {"NestedLists", repeated("<ul><li>", 100)},
    {"UnclosedDefinitions", "<dl>" + repeated("<dt>t<dd>d", 300)},
    {"ParagraphsClosedByBlocks", repeated("<p>a<div>b</div>", 200)},
    {"TableInTableIsClosed", repeated("<table>", 300)},
    {"UnclosedLinks", repeated("<a href=x>link", 300)},
    {"UnclosedOptions", "<select>" + repeated("<option>o", 300)},
    {"FormattingEndTagStoppedByTable", repeated("<b><table><tr><td></b>", 100)},
    {"SpanEndTagStoppedByDiv", repeated("<span><div></span>", 200)},
    {"VoidAndSelfClosing", repeated("<br><img src=x><input><div/>", 100)},
    {"TagsInScriptAndCommentsAreText",
     repeated("<script>document.write('<div><div>')</script><!-- <div> -->", 200)},
    {"TitleAndTextareaAreText", repeated("<textarea><div><div></textarea>", 200)},
    {"FormattingOpenedAgainInEachParagraph", reopening(100)},
    {"AlikeFormattingKeptToThree", repeated("<p><b>x</p>", 300)},
    {"UnclosedBoldAcrossParagraphs", repeated("<p><b class=q>x", 300)},
    {"FormattingClosedByCells", "<table>" + repeated("<tr><td><font color=red>x", 300)},
    {"MisnestedFormattingAcrossBlocks", repeated("<b>1<i>2</b>3</i><div>", 100)},
    {"LinksThatNeverClose", repeated("<p><a href=x>a<a href=y>b", 200)},
    {"SvgSelfClosing", repeated("<g><path/>", 100) + "<svg>" + repeated("<g><path/>", 100)},
    {"HtmlInSvgEndsIt", repeated("<svg><g><path/><div>", 100)},
    {"PlaintextInSvgIsAnElement",
     "<body><svg><plaintext></plaintext></svg>" + repeated("<div>", 300)},
    {"PlaintextInSelectIsDropped", "<body><select><plaintext></select>" + repeated("<div>", 300)},
    {"ScriptAndStyleInMathAreElements",
     repeated("<math><script><div></script><style><span></style>", 100)},
    {"MixedRealPage",
     "<html><head><title>q</title></head><body><center><font size=2>" +
         repeated("<table border=1><tr><th>a<th>b<tr><td>1<td>2</table><p>note<br>", 100) +
         "</font></center></body></html>"},
};

INSTANTIATE_TEST_SUITE_P(Pages, Depth, ::testing::ValuesIn(kDepthCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Pages that once crashed the parse (a recursive free of a 70,000-level tree)
// or took it seconds to minutes (its time grows with the square of the
// depth): refused before the parse, with the reason. A shallow page of the
// same size parses.
TEST(ParseHtmlDocument, DeepPagesGiveTheErrorDocument) {
    const struct {
        const char* name;
        std::string page;
    } deep[] = {
        {"100,000 nested table rows", repeated("<table><tr><td>x", 100000)},
        {"100,000 nested divs", repeated("<div>", 100000)},
        {"40,000 nested divs", repeated("<div>", 40000)},
        {"just past the bound", repeated("<div>", int(kMaxNestingDepth) - 2)},
    };
    for (const auto& c : deep) {
        SCOPED_TRACE(c.name);
        const HtmlDocument doc = parseHtmlDocument(c.page, "text/html; charset=utf-8");
        EXPECT_NE(doc.error.find("more than 4096 deep"), std::string::npos) << doc.error;
        EXPECT_TRUE(doc.hasBody);
        EXPECT_NE(doc.bodyInnerHtml.find(u"無法顯示網頁"), std::u16string::npos);
    }
    // html, body, 4093 divs and room for a leaf: at the bound, parsed.
    const HtmlDocument atBound =
        parseHtmlDocument(repeated("<div>", int(kMaxNestingDepth) - 3), "text/html; charset=utf-8");
    EXPECT_TRUE(atBound.error.empty()) << atBound.error;
    EXPECT_EQ(atBound.bodyInnerHtml.substr(0, 10), u"<div><div>");

    const HtmlDocument wide =
        parseHtmlDocument("<table>" + repeated("<tr><td>2330<td>x", 100000), "text/html");
    EXPECT_TRUE(wide.error.empty()) << wide.error;
    EXPECT_NE(wide.bodyInnerHtml.find(u"<tr><td>2330</td><td>x</td></tr>"), std::u16string::npos);
}

// One tag with 150,000 attributes took the parse 87 s (each attribute is
// checked against all earlier ones): past the bound the page is refused.
TEST(ParseHtmlDocument, TagWithTooManyAttributesGivesTheErrorDocument) {
    auto pageWith = [](std::size_t attributes) {
        std::string page = "<body><p";
        for (std::size_t i = 0; i < attributes; ++i) page += " a" + std::to_string(i) + "=1";
        return page + ">x";
    };
    const HtmlDocument atBound = parseHtmlDocument(pageWith(kMaxAttributes), "text/html");
    EXPECT_TRUE(atBound.error.empty()) << atBound.error;
    EXPECT_NE(atBound.bodyInnerHtml.find(u" a255=\"1\">x</p>"), std::u16string::npos);
    for (std::size_t n : {kMaxAttributes + 1, std::size_t(150000)}) {
        SCOPED_TRACE(n);
        const HtmlDocument doc = parseHtmlDocument(pageWith(n), "text/html");
        EXPECT_EQ(doc.error, "a tag of the page has more than 256 attributes");
        EXPECT_NE(doc.bodyInnerHtml.find(u"無法顯示網頁"), std::u16string::npos);
    }
}

// 2,000 such paragraphs (a 40 KB page) made the parser build a tree of two
// million elements, 0.9 GB; a 200 KB page would have taken tens of GB.
TEST(ParseHtmlDocument, FormattingOpenedAgainWithoutEndGivesTheErrorDocument) {
    const HtmlDocument doc = parseHtmlDocument(reopening(2000), "text/html");
    EXPECT_EQ(doc.error,
              "the page has its formatting elements opened again more than 100000 times");
    EXPECT_NE(doc.bodyInnerHtml.find(u"無法顯示網頁"), std::u16string::npos);
    const HtmlDocument few = parseHtmlDocument(reopening(300), "text/html");
    EXPECT_TRUE(few.error.empty()) << few.error;
}

// gumbo before 0.13 failed an assertion on this markup, which ended the
// whole program (a select in MathML text in a cell of a table); the parser
// the program is built with keeps its assertions and parses it as the
// standard says: the math is put before the table, its td and mi stay MathML.
TEST(ParseHtmlDocument, SelectInMathInTableParses) {
    const HtmlDocument doc =
        parseHtmlDocument("<table><math><td><mi><select></table>", "text/html");
    EXPECT_EQ(doc.error, "");
    EXPECT_EQ(doc.bodyInnerHtml,
              u"<math><td><mi><select></select></mi></td></math><table></table>");
    const HtmlDocument next = parseHtmlDocument("<table><td>2330</table>", "text/html");
    EXPECT_TRUE(next.error.empty());
    EXPECT_EQ(next.bodyInnerHtml, u"<table><tbody><tr><td>2330</td></tr></tbody></table>");
}

TEST(ErrorPage, HoldsReasonEscapedAndNoTable) {
    const std::string html = errorPageHtml("HTTP 500 <oops> & more");
    std::string out;
    ASSERT_EQ(bodyInnerHtmlUtf8(html, out), BodyHtml::Serialised);
    EXPECT_EQ(out, "<h1>無法顯示網頁</h1><p>HTTP 500 &lt;oops&gt; &amp; more</p>");
    EXPECT_EQ(out.find("<table"), std::string::npos);
    EXPECT_EQ(out.find("交易"), std::string::npos);
}

}  // namespace
