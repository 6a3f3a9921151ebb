// The page markup on its way to the grid: the splitter feeding the extraction
// in the ANSI code page, and quoteprobe's grid mode that shows the result.
#include "platform/codepage.h"
#include "quotes/splittags.h"
#include "quotes/tabletogrid.h"
#include "tools/probe.h"

#include "tests/support/gridtext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::string ansi(const std::u16string& text) {
    return ansiCodePage().fromUtf16(text);
}

const char16_t kWorkedMarkup[] =
    u"<TABLE border=1><TR><TH>代號</TH><TH>交易</TH><TH>名稱</TH><TH>漲跌</TH></TR>"
    u"<TR><TD>A01</TD><TD>13:30</TD><TD><A href=q?A01>甲公司</A></TD><TD>1.50<BR>0.8%</TD></TR>"
    u"<TR><TD>A02</TD><TD>13:30</TD><TD>乙公司</TD><TD> </TD></TR></TABLE>";

TEST(QuotePipeline, WorkedPageThroughSplitterAndExtraction) {
    TokenList tokens;
    SplitTags({ansi(kWorkedMarkup)}, tokens);
    ASSERT_EQ(tokens.size(), 48u);
    EXPECT_EQ(tokens[0], "<TABLE border=1>");
    EXPECT_EQ(tokens[23], "<A href=q?A01>");
    EXPECT_EQ(tokens[44], " ");

    StringGrid grid(5, 5);
    TableToGrid(tokens, ansi(u"交易"), grid);
    EXPECT_EQ(gridText(grid), ansi(u"4x3\n"
                                   u"|交易|名稱|漲跌\n"
                                   u"A01|13:30|甲公司|1.50,0.8%\n"
                                   u"A02|13:30|乙公司|"));
}

class ProbeGrid : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("quotes_grid_probe_" + std::to_string(std::random_device()()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string page(const std::string& name, const std::u16string& markup) {
        const std::filesystem::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << ansi(markup);
        return path.string();
    }

    // Runs the grid mode and returns its exit code, stdout and stderr.
    int run(const std::vector<std::string>& files, bool raw) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int rc = probeGrid(files, raw);
        m_out = ::testing::internal::GetCapturedStdout();
        m_err = ::testing::internal::GetCapturedStderr();
        return rc;
    }

    std::filesystem::path m_dir;
    std::string m_out;
    std::string m_err;
};

TEST_F(ProbeGrid, PrintsCountsAndTabSeparatedRowsInUtf8) {
    ASSERT_EQ(run({page("worked.html", kWorkedMarkup)}, false), 0);
    EXPECT_EQ(m_out,
              "4 3\n"
              "\t交易\t名稱\t漲跌\n"
              "A01\t13:30\t甲公司\t1.50,0.8%\n"
              "A02\t13:30\t乙公司\t\n");
    EXPECT_EQ(m_err, "");
}

TEST_F(ProbeGrid, RawPrintsCodePageBytes) {
    ASSERT_EQ(run({page("worked.html", kWorkedMarkup)}, true), 0);
    EXPECT_EQ(m_out, ansi(u"4 3\n"
                          u"\t交易\t名稱\t漲跌\n"
                          u"A01\t13:30\t甲公司\t1.50,0.8%\n"
                          u"A02\t13:30\t乙公司\t\n"));
}

TEST_F(ProbeGrid, PagesFillOneGridInTurn) {
    // The second page has no key: the grid falls back to 2 x 2 blank, and
    // the first page's texts beyond it stay hidden.
    const std::string first = page("a.html", kWorkedMarkup);
    const std::string second = page("b.html", u"<TABLE><TR><TD>沒有</TD></TR></TABLE>");
    ASSERT_EQ(run({first, second}, false), 0);
    EXPECT_EQ(m_out, "2 2\n\t\n\t\n");

    // A key deep in its row opens several columns at once and only the last
    // is blanked, so the earlier page's texts show in the columns between,
    // just as the program's grid shows them.
    const std::string third = page("c.html", u"<table><tr><td>p<td>q<td>r<td>交易<td>n</table>");
    ASSERT_EQ(run({first, third}, false), 0);
    EXPECT_EQ(m_out,
              "5 2\n"
              "\t\t名稱\t交易\tn\n"
              "\t\t甲公司\t1.50,0.8%\t\n");
}

TEST_F(ProbeGrid, MissingFileIsAnErrorAndPrintsNoGrid) {
    const std::string good = page("a.html", kWorkedMarkup);
    const std::string missing = (m_dir / "missing.html").string();
    EXPECT_NE(run({good, missing}, false), 0);
    EXPECT_EQ(m_out, "");
    EXPECT_NE(m_err.find("missing.html"), std::string::npos) << m_err;
}

}  // namespace
