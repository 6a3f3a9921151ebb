// What the pre-parse tokenizer takes for tags: the cases where a byte scan
// and the HTML tokenizer disagree.
#include "page/htmltokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Start tags as "<name a=v>", end tags as "</name>", comments as "#",
// doctypes as "!", text as "t".
std::string tokens(std::string_view markup) {
    HtmlTokenizer tokenizer(markup);
    std::string out;
    for (;;) {
        // Each token is written out in full before the next call, so the loop needs nothing from
        // an earlier token. It ends only when the tokenizer reports EndOfFile.
        const HtmlToken& t = tokenizer.next();
        switch (t.type) {
            case HtmlToken::Type::EndOfFile:
                return out;
            case HtmlToken::Type::StartTag:
                out += "<" + t.name;
                // An attribute without a value still gets its "=", so an attribute named "=x"
                // comes out as " =x=".
                for (const auto& [name, value] : t.attributes) out += " " + name + "=" + value;
                out += t.selfClosing ? "/>" : ">";
                break;
            case HtmlToken::Type::EndTag:
                out += "</" + t.name + ">";
                break;
            case HtmlToken::Type::Comment:
                out += "#";
                break;
            case HtmlToken::Type::Doctype:
                out += "!";
                break;
            case HtmlToken::Type::Text:
                // One letter for each Text token, whatever its length, so the expected strings
                // also fix how text is split: "a < b <3 " must arrive as three tokens, "ttt".
                out += "t";
                break;
        }
    }
}

TEST(HtmlTokenizer, TagsAsTheTokenizerSeesThem) {
    const struct {
        const char* markup;
        // An empty string means that the markup gives no token at all, as for a tag the input ends
        // inside. Where an attribute is repeated, the string holds the first value.
        const char* expected;
    } cases[] = {
        {"<META CharSet='Big5' charset=utf-8>", "<meta charset=Big5>"},
        {"<meta/charset=utf-8/>", "<meta charset=utf-8/>"},
        {"<meta charset=\"a>b\">x", "<meta charset=a>b>t"},
        {"<div title='<meta charset=x>'>", "<div title=<meta charset=x>>"},
        {"<p =x>", "<p =x=>"},  // "=" may begin a name
        {"<!DOCTYPE html><!-- <meta> --><p>", "!#<p>"},
        {"<!--><meta><!---><b>", "#<meta>#<b>"},
        {"<!-- a --!><i>", "#<i>"},
        {"<!-- a ---><i>", "#<i>"},
        {"<!-- never closed <meta>", "#"},
        {"<?xml x?><![CDATA[<b>]]>", "##t"},
        {"</>a</ b><a", "#t#"},
        {"a < b <3 <meta>", "ttt<meta>"},
        {"<script>x = '<meta charset=k>'</script><meta>", "<script>t</script><meta>"},
        {"<script>a</scripts></script>", "<script>t</script>"},
        {"<script><!-- x --></script><b>", "<script>t</script><b>"},
        {"<script><!-- <script> </script> <meta> --></script><b>", "<script>t</script><b>"},
        {"<script><!-- <script> </script> </script><b>", "<script>t</script><b>"},
        {"<style><meta></style><title><meta></TITLE><meta>",
         "<style>t</style><title>t</title><meta>"},
        {"<textarea></textarea><xmp><p></xmp >", "<textarea></textarea><xmp>t</xmp>"},
        {"<plaintext></plaintext><b>", "<plaintext>t"},
        {"<noscript><meta></noscript>", "<noscript><meta></noscript>"},
        {"<meta charset=utf-8", ""},
        {"<meta charset=\"utf-8>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens(c.markup), c.expected) << c.markup;
}

TEST(HtmlTokenizer, KeepsABoundedNumberOfAttributes) {
    std::string tag = "<meta";
    // 1000 distinct attributes, then a second a0 and a charset, which is therefore the 1002nd in
    // the tag.
    for (int i = 0; i < 1000; ++i) tag += " a" + std::to_string(i) + "=" + std::to_string(i);
    tag += " a0=again charset=utf-8>";
    HtmlTokenizer tokenizer(tag);
    const HtmlToken& t = tokenizer.next();
    // The count covers the repeated a0 and the attributes past the bound, 1000 + 2, while the list
    // itself stops at kMaxKeptAttributes.
    EXPECT_EQ(t.attributeCount, 1002u);
    ASSERT_EQ(t.attributes.size(), HtmlToken::kMaxKeptAttributes);
    EXPECT_EQ(*t.attribute("a0"), "0");
    // An attribute past the bound is not found, though the tag has it. A caller can tell such a
    // tag by its attributeCount being larger than the list.
    EXPECT_EQ(t.attribute("charset"), nullptr);
}

TEST(HtmlTokenizer, CountsWhatItHasRead) {
    HtmlTokenizer tokenizer("<p>abc<b>");
    tokenizer.next();
    // consumed() is the offset just past the token last returned: 3 after "<p>", 6 after "abc", 9
    // after "<b>". The text token must therefore not count the "<" that ends it.
    EXPECT_EQ(tokenizer.consumed(), 3u);
    tokenizer.next();
    EXPECT_EQ(tokenizer.consumed(), 6u);
    tokenizer.next();
    EXPECT_EQ(tokenizer.consumed(), 9u);
    EXPECT_EQ(tokenizer.next().type, HtmlToken::Type::EndOfFile);
}

}  // namespace
