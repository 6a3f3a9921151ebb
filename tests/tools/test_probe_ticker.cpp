// quoteprobe ticker: the eleven lines after a run of pages, the quote log it
// appends to, and its arguments.
#include "platform/codepage.h"
#include "tests/support/testenv.h"
#include "tools/probe.h"
#include "tests/support/filebytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef QD_PROBE_BINARY
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string ansi(const std::u16string& s) {
    return ansiCodePage().fromUtf16(s);
}

// A page as the demo server sends it: the key in cell 1, the name in cell 2,
// the price in 6, the change in 8.
std::string page(const std::vector<std::vector<std::u16string>>& rows) {
    std::u16string m =
        u"<p>報價</p><table border=1><tr><th>交易</th><th>名稱</th><th>代號</th>"
        u"<th>買進</th><th>賣出</th><th>成交</th><th>單量</th><th>漲跌</th></tr>";
    for (const auto& r : rows)
        m += u"<tr><td>13:30:00</td><td>" + r[0] + u"</td><td>x</td><td>1</td><td>2</td><td>" +
             r[1] + u"</td><td>5</td><td>" + r[2] + u"</td></tr>";
    return ansi(m + u"</table>");
}

class ProbeTicker : public ::testing::Test {
protected:
    void SetUp() override { m_dir = makeTestFolder("qd-probe-ticker"); }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return (m_dir / name).string();
    }
    std::string read(const std::string& name) { return fileBytes(m_dir / name); }
    static std::pair<int, std::string> run(std::size_t n, const std::vector<std::string>& files,
                                           bool raw, const std::string& log = {}) {
        ::testing::internal::CaptureStdout();
        const int rc = probeTicker(n, files, raw, log);
        return {rc, ::testing::internal::GetCapturedStdout()};
    }
    fs::path m_dir;
};

TEST_F(ProbeTicker, ElevenLinesAfterThePages) {
    const std::string first = write("1.htm", page({{u"台積電", u"580.00", u"▲5.00"},
                                                   {u"鴻海", u"104.5", u"▼1.50"},
                                                   {u"聯發科", u"870", u"0.00"},
                                                   {u"中華電", u"120.5", u"▲0.5"}}));
    const std::string second =
        write("2.htm", page({{u"台積電", u"581.00", u"▲6.00"}, {u"鴻海", u"104.0", u""}}));
    const auto [rc, out] = run(3, {first, second}, false);
    EXPECT_EQ(rc, 0);
    // Three watched, the second page has two rows: the third row is still
    // in the grid's store from the first page, since only rows that a page
    // reaches are blanked. Pairs beyond the watchlist were blanked and keep
    // aqua.
    EXPECT_EQ(out,
              "p0\t台積電\np1\t鴻海\np2\t聯發科\np3\t\np4\t\n"
              "l0\t581.00▲6.00\tred\nl1\t104.0\twhite\nl2\t8700.00\twhite\nl3\t\taqua\n"
              "l4\t\taqua\nlastquote\t8700.00\n");

    // Four watched on a page of one row, on a fresh grid: the rows the page
    // lacks are blank and white, and so is the line for the log.
    const std::string one = write("3.htm", page({{u"台積電", u"580.00", u"▲5.00"}}));
    const auto [oneRc, oneOut] = run(4, {one}, false);
    EXPECT_EQ(oneRc, 0);
    EXPECT_EQ(oneOut,
              "p0\t台積電\np1\t\np2\t\np3\t\np4\t\n"
              "l0\t580.00▲5.00\tred\nl1\t\twhite\nl2\t\twhite\nl3\t\twhite\nl4\t\taqua\n"
              "lastquote\t\n");

    const auto [rawRc, rawOut] = run(1, {first}, true);
    EXPECT_EQ(rawRc, 0);
    EXPECT_EQ(rawOut, "p0\t" + ansi(u"台積電") + "\np1\t\np2\t\np3\t\np4\t\nl0\t" +
                          ansi(u"580.00▲5.00") +
                          "\tred\nl1\t\taqua\nl2\t\taqua\nl3\t\taqua\nl4\t\taqua\nlastquote\t" +
                          ansi(u"580.00▲5.00") + "\n");
}

TEST_F(ProbeTicker, EveryPageAppendsToTheLog) {
    const std::string p = write("1.htm", page({{u"甲", u"1.5", u"▼0.1"}, {u"乙", u"2", u"0"}}));
    const std::string none = write("2.htm", "<p>no table</p>");
    write("a.txt", "");
    const auto [rc, out] = run(2, {p, none, p}, false, (m_dir / "a.txt").string());
    EXPECT_EQ(rc, 0);
    // The page without the table blanks the first row's name only: the
    // grid keeps the rest of the old page in its store.
    EXPECT_EQ(read("a.txt"), "20\r\n20\r\n20\r\n");

    // A log that is missing: reported, never created, exit code 1, the
    // labels still printed.
    const auto [missingRc, missingOut] = run(2, {p}, false, (m_dir / "none.txt").string());
    EXPECT_EQ(missingRc, 1);
    EXPECT_NE(missingOut.find("lastquote\t20\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_dir / "none.txt"));
}

TEST_F(ProbeTicker, MissingPageFileIsAnError) {
    const auto [rc, out] = run(1, {(m_dir / "none.htm").string()}, false);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "");
}

#ifdef QD_PROBE_BINARY
int exitCodeOf(const std::string& args) {
    const std::string command = "'" QD_PROBE_BINARY "' " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ProbeTicker, Arguments) {
    const std::string p = write("1.htm", page({{u"甲", u"1", u"▲1"}}));
    write("a.txt", "");
    const std::string log = (m_dir / "a.txt").string();
    struct Case {
        std::string args;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"ticker 1 " + p, 0},
        {"--log " + log + " ticker 1 " + p, 0},
        {"--raw --log " + log + " ticker 0 " + p, 0},
        {"ticker 1", 2},
        {"ticker x " + p, 2},
        {"ticker -1 " + p, 2},
        {"ticker 99999999999 " + p, 2},
        {"--log " + log + " grid " + p, 2},
        {"--log", 2},
        {"--bogus ticker 1 " + p, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(exitCodeOf(c.args), c.exitCode) << c.args;
    // The first line from one watched stock, the second from none: an empty
    // lastquote is an empty line.
    EXPECT_EQ(read("a.txt"),
              "1\xA1\xB6"
              "1\r\n\r\n");
}
#endif

}  // namespace
