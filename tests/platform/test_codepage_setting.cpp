// The code page setting QUOTEDESK_CODEPAGE, turned into the program's code
// page. Runs in a process of its own, where nothing has used the page yet.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(CodePageSetting, UnusableSettingIsReportedAndTheProgramsPageIsSetOnce) {
    for (const char* bad : {"UTF-8", "IBM037"}) {
        try {
            makeAnsiCodePage(bad);
            ADD_FAILURE() << bad << " was accepted as the ANSI code page";
        } catch (const CodePageError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("QUOTEDESK_CODEPAGE"), std::string::npos) << message;
            EXPECT_NE(message.find(bad), std::string::npos) << message;
        }
    }
    EXPECT_EQ(makeAnsiCodePage("")->name(), "windows-950");
    setAnsiCodePage(makeAnsiCodePage("CP950"));
    EXPECT_EQ(ansiCodePage().name(), "CP950");
    // Set once: pages already converted in it stay what they were.
    EXPECT_THROW(setAnsiCodePage(makeAnsiCodePage("CP1252")), std::logic_error);
    EXPECT_EQ(ansiCodePage().name(), "CP950");
}

TEST(CodePageSetting, NotSetAfterItsFirstUse) {
    EXPECT_EQ(ansiCodePage().name(), "windows-950");
    EXPECT_THROW(setAnsiCodePage(makeAnsiCodePage("CP950")), std::logic_error);
    EXPECT_EQ(ansiCodePage().name(), "windows-950");
}
