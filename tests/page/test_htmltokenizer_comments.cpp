// Where the pre-parse tokenizer ends a comment: a wrong end hides a <meta>
// from the charset decision or shows it one that is commented out.
#include "page/htmltokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HtmlTokenizer, CommentEnds) {
    const struct {
        const char* markup;
        std::size_t end;  // where the comment ends
    } cases[] = {
        {"<!-->x", 5},           {"<!--->x", 6},
        {"<!---->x", 7},         {"<!-- a -- b -->x", 15},
        {"<!-- a ------>x", 14}, {"<!-- a --!>x", 11},
        {"<!-- a ---!>x", 12},   {"<!-- a --!x -->x", 15},
        {"<!-- a --", 9},        {"<!-- a ---", 10},
        {"<!-- a --!", 10},
    };
    for (const auto& c : cases) {
        HtmlTokenizer tokenizer(c.markup);
        EXPECT_EQ(tokenizer.next().type, HtmlToken::Type::Comment) << c.markup;
        EXPECT_EQ(tokenizer.consumed(), c.end) << c.markup;
    }
}

}  // namespace
