// Attributes of svg and math keep their prefixes in the body's markup, as a
// browser's innerHTML writes them.
#include "page/htmlserialiser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HtmlSerialiser, ForeignAttributesKeepTheirPrefixes) {
    const struct {
        const char* page;
        const char* expected;
    } cases[] = {
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
         "</svg>"},
        {"<svg><a xlink:href=\"#x\" xlink:title=\"t\">a</a></svg>",
         "<svg><a xlink:href=\"#x\" xlink:title=\"t\">a</a></svg>"},
        {"<math><mi xml:lang=\"zh\" XML:space=\"preserve\">x</mi></math>",
         "<math><mi xml:lang=\"zh\" xml:space=\"preserve\">x</mi></math>"},
        // Outside svg and math the same names are plain attributes.
        {"<p xml:lang=\"en\" xlink:href=\"h\" xmlns=\"n\">",
         "<p xml:lang=\"en\" xlink:href=\"h\" xmlns=\"n\"></p>"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(bodyInnerHtmlUtf8(c.page, out), BodyHtml::Serialised) << c.page;
        EXPECT_EQ(out, c.expected) << c.page;
    }
}

}  // namespace
