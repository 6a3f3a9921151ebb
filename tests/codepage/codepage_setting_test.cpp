// The code page setting QUOTEDESK_CODEPAGE, read when the program's code page
// is first used. Runs in a process of its own, where nothing has used it yet.
#include "platform/codepage.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(CodePageSetting, UnusableSettingIsReportedUntilAUsableOneIsGiven) {
    setCodePageSetting("UTF-8");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            ansiCodePage();
            ADD_FAILURE() << "UTF-8 was accepted as the ANSI code page";
        } catch (const CodePageError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("QUOTEDESK_CODEPAGE"), std::string::npos) << message;
            EXPECT_NE(message.find("UTF-8"), std::string::npos) << message;
        }
    }
    setCodePageSetting("CP950");
    EXPECT_EQ(ansiCodePage().name(), "CP950");
    // Built once: a later change of the setting does not swap the page.
    setCodePageSetting("CP1252");
    EXPECT_EQ(ansiCodePage().name(), "CP950");
}
