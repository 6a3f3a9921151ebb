// The one line written when the display cannot be opened.
#include "platform/guistart.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NoDisplayLine, NamesTheDisplayOnOneShortLine) {
    struct Case {
        const char* name;
        const char* display;
        std::string expected;
    };
    // The cases keep a bare pointer into this string, so it has to outlive them. Its 200
    // characters are well over the 64 that the line shows.
    const std::string longName(200, 'x');
    const Case cases[] = {
        {"unset", nullptr, "quotedesk: cannot open the display: DISPLAY is not set"},
        {"empty", "", "quotedesk: cannot open the display: DISPLAY is not set"},
        {"named", ":0", "quotedesk: cannot open the display \":0\""},
        {"host and screen", "remote:10.0", "quotedesk: cannot open the display \"remote:10.0\""},
        // Outside input: no line breaks or terminal controls get through.
        {"control characters", ":0\n\x1b[2J", "quotedesk: cannot open the display \":0??[2J\""},
        {"long", longName.c_str(),
         "quotedesk: cannot open the display \"" + std::string(64, 'x') + "\""},
    };
    for (const Case& c : cases) {
        char buffer[512];
        EXPECT_EQ(noDisplayLine("quotedesk", c.display, buffer, sizeof buffer), c.expected)
            << c.name;
    }
}

TEST(WindowSystemLine, GivesTheFirstLineOfTheReason) {
    char buffer[512];
    // Only the text before the line break is kept, so "more" must not appear, while the quotes
    // inside the reason pass unchanged.
    EXPECT_EQ(std::string(windowSystemLine(
                  "quotedesk", "Could not find the Qt platform plugin \"x\" in \"\"\nmore", buffer,
                  sizeof buffer)),
              "quotedesk: cannot start the window system: Could not find the Qt platform plugin "
              "\"x\" in \"\"");
    // Of 1000 characters 200 are kept, and the fixed words before them do not count toward that
    // limit.
    const std::string longReason(1000, 'r');
    EXPECT_EQ(std::string(windowSystemLine("quotedesk", longReason.c_str(), buffer, sizeof buffer)),
              "quotedesk: cannot start the window system: " + std::string(200, 'r'));
}

TEST(NoDisplayLine, FitsASmallBuffer) {
    char buffer[16];
    // Sixteen bytes hold 15 characters and the closing zero: the 11 of "quotedesk: " and then
    // "cann". A short buffer gives a cut line that is still terminated, not an empty one.
    EXPECT_EQ(std::string(noDisplayLine("quotedesk", ":0", buffer, sizeof buffer)),
              "quotedesk: cann");
}

}  // namespace
