// The ticker's texts and colours from the quote grid, and the quote log, with
// no widget: the cases a completed page and a timer tick run into.
#include "app/quotelog.h"
#include "app/refresh.h"
#include "app/ticker.h"
#include "platform/codepage.h"
#include "platform/textfile.h"
#include "tests/support/failwriter.h"
#include "tests/support/fileerror.h"
#include "tests/support/testenv.h"
#include "tests/support/filebytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const CodePage& cp() {
    static const CodePage page("CP950");
    return page;
}
std::string ansi(const std::u16string& s) {
    return cp().fromUtf16(s);
}

struct Row {
    std::u16string name, price, change;
};

// A grid as the extraction leaves it: row 0 the headers, one row per stock
// with its name in column 1, price in 5 and change in 7.
StringGrid gridOf(const std::vector<Row>& rows) {
    StringGrid grid(10, static_cast<int>(rows.size()) + 1);
    grid.setCell(1, 0, ansi(u"名稱"));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i) + 1;
        grid.setCell(0, r, "x");
        grid.setCell(1, r, ansi(rows[i].name));
        grid.setCell(5, r, ansi(rows[i].price));
        grid.setCell(6, r, "1");
        grid.setCell(7, r, ansi(rows[i].change));
    }
    return grid;
}

const std::vector<Row> kFive = {
    {u"台積電", u"580.00", u"▲5.00"},    {u"鴻海", u"104.5", u"▼1.50"},
    {u"聯發科", u"870", u"0.00"},        {u"中華電", u"120.5", u""},
    {u"元大台灣50", u"130.1", u"▲0.35"},
};

struct ShownCase {
    const char* name;
    std::vector<Row> rows;
    std::size_t entries;
    std::vector<std::u16string> upper, lower;  // five each
    std::vector<TickerColour> colour;
    std::u16string lastquote;
};

using C = TickerColour;

// One completed page: blanked, then shown, as stockclear and display do.
TEST(Ticker, CompletedPage) {
    const std::vector<ShownCase> cases = {
        {"rise, fall, flat, empty change, rise",
         kFive,
         5,
         {u"台積電", u"鴻海", u"聯發科", u"中華電", u"元大台灣50"},
         {u"580.00▲5.00", u"104.5▼1.50", u"8700.00", u"120.5", u"130.1▲0.35"},
         {C::Red, C::Lime, C::White, C::White, C::Red},
         u"130.1▲0.35"},
        {"another first character",
         {{u"甲", u"1", u"△1"}, {u"乙", u"2", u"-▲1"}},
         2,
         {u"甲", u"乙", u"", u"", u""},
         {u"1△1", u"2-▲1", u"", u"", u""},
         {C::White, C::White, C::Aqua, C::Aqua, C::Aqua},
         u"2-▲1"},
        {"three entries over five rows",
         kFive,
         3,
         {u"台積電", u"鴻海", u"聯發科", u"", u""},
         {u"580.00▲5.00", u"104.5▼1.50", u"8700.00", u"", u""},
         {C::Red, C::Lime, C::White, C::Aqua, C::Aqua},
         u"8700.00"},
        {"seven entries show five",
         kFive,
         7,
         {u"台積電", u"鴻海", u"聯發科", u"中華電", u"元大台灣50"},
         {u"580.00▲5.00", u"104.5▼1.50", u"8700.00", u"120.5", u"130.1▲0.35"},
         {C::Red, C::Lime, C::White, C::White, C::Red},
         u"130.1▲0.35"},
        {"rows missing in the page",
         {kFive[0], kFive[1]},
         4,
         {u"台積電", u"鴻海", u"", u"", u""},
         {u"580.00▲5.00", u"104.5▼1.50", u"", u"", u""},
         {C::Red, C::Lime, C::White, C::White, C::Aqua},
         u""},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ticker ticker;
        std::string lastquote = "before";
        ticker.clear();
        ticker.show(gridOf(c.rows), c.entries, lastquote, cp());
        for (int i = 0; i < Ticker::kPairs; ++i) {
            const auto at = static_cast<std::size_t>(i);
            EXPECT_EQ(ticker.upper[at], ansi(c.upper[at])) << "p" << i;
            EXPECT_EQ(ticker.lower[at], ansi(c.lower[at])) << "l" << i;
            EXPECT_EQ(ticker.colour[at], c.colour[at]) << "l" << i;
        }
        EXPECT_EQ(lastquote, ansi(c.lastquote));
    }
}

TEST(Ticker, EmptyWatchlistKeepsTheOldLastQuote) {
    Ticker ticker;
    std::string lastquote;
    ticker.show(gridOf(kFive), 2, lastquote, cp());
    ticker.clear();
    ticker.show(gridOf(kFive), 0, lastquote, cp());
    EXPECT_EQ(lastquote, ansi(u"104.5▼1.50"));
    for (int i = 0; i < Ticker::kPairs; ++i) {
        EXPECT_TRUE(ticker.upper[static_cast<std::size_t>(i)].empty());
        EXPECT_TRUE(ticker.lower[static_cast<std::size_t>(i)].empty());
    }
    // Colours stay as the last shown row left them.
    EXPECT_EQ(ticker.colour[1], TickerColour::Lime);

    // Never shown a row: an empty line goes into the log.
    std::string never;
    Ticker fresh;
    fresh.show(gridOf(kFive), 0, never, cp());
    EXPECT_TRUE(never.empty());
}

// A timer tick redraws without blanking: pairs beyond a shrunk watchlist keep
// their texts until the next completed page.
TEST(Ticker, TimerRedrawWithoutAPageBetween) {
    Ticker ticker;
    std::string lastquote;
    ticker.show(gridOf(kFive), 5, lastquote, cp());
    ticker.show(gridOf({{u"新", u"9", u"▼9"}}), 1, lastquote, cp());
    EXPECT_EQ(ticker.upper[0], ansi(u"新"));
    EXPECT_EQ(ticker.lower[0], ansi(u"9▼9"));
    EXPECT_EQ(ticker.colour[0], TickerColour::Lime);
    EXPECT_EQ(ticker.upper[4], ansi(u"元大台灣50"));
    EXPECT_EQ(ticker.lower[4], ansi(u"130.1▲0.35"));
    EXPECT_EQ(lastquote, ansi(u"9▼9"));
}

// Pages through the refresh into one grid: a page without the table after one
// with it blanks the first row's name only; the other texts of the old page
// stay in the grid's store, which the ticker reads whatever the grid's counts.
TEST(Ticker, PageWithoutTheTableAfterOneWithIt) {
    const std::u16string table =
        u"<table><tr><td>交易</td><td>名稱</td><td>代號</td><td>買進</td><td>賣出</td>"
        u"<td>成交</td><td>單量</td><td>漲跌</td></tr>"
        u"<tr><td>13:30</td><td>台積電</td><td>2330</td><td>1</td><td>2</td><td>580.00</td>"
        u"<td>3</td><td>▲5.00</td></tr>"
        u"<tr><td>13:30</td><td>鴻海</td><td>2317</td><td>1</td><td>2</td><td>104.5</td>"
        u"<td>3</td><td>▼1.50</td></tr></table>";
    StringGrid grid;
    Ticker ticker;
    std::string lastquote;
    const TickerTarget target{grid, ticker, lastquote, nullptr, {}};
    const auto page = [&](const std::u16string& markup) {
        refreshTicker(ansi(markup), ansi(u"交易"), 2, target, cp());
    };
    page(table);
    EXPECT_EQ(ticker.upper[1], ansi(u"鴻海"));
    EXPECT_EQ(lastquote, ansi(u"104.5▼1.50"));
    page(u"<p>Service unavailable</p>");
    EXPECT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(ticker.upper[0], "");
    EXPECT_EQ(ticker.lower[0], ansi(u"580.00▲5.00"));
    EXPECT_EQ(ticker.upper[1], ansi(u"鴻海"));
    EXPECT_EQ(lastquote, ansi(u"104.5▼1.50"));
}

TEST(Ticker, ArrowIsTheFirstCharacterNotByte) {
    struct Case {
        std::string change;
        TickerColour colour;
    };
    const std::vector<Case> cases = {
        {"\xA1\xBF", C::Lime},
        {"\xA1\xB6"
         "1.00",
         C::Red},
        {"\xA1", C::White},  // a lead byte alone is no arrow
        {"\xA1\xBE", C::White},
        {" \xA1\xB6", C::White},
        {"", C::White},
    };
    for (const Case& c : cases) EXPECT_EQ(arrowColour(c.change, cp()), c.colour) << c.change;
    EXPECT_STREQ(tickerColourName(C::Aqua), "aqua");
    EXPECT_STREQ(tickerColourName(C::Lime), "lime");
}

class QuoteLogTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = makeTestFolder("qd-quotelog"); }
    void TearDown() override { fs::remove_all(m_dir); }
    static std::string bytes(const fs::path& p) { return fileBytes(p); }
    fs::path m_dir;
};

TEST_F(QuoteLogTest, AppendsTheLineAndCrLf) {
    const fs::path file = m_dir / "a.txt";
    std::ofstream(file, std::ios::binary) << "old\r\n";
    QuoteLog log(file);
    log.append(ansi(u"580.00▲5.00"));
    log.append("");
    EXPECT_EQ(bytes(file),
              "old\r\n580.00\xA1\xB6"
              "5.00\r\n\r\n");
}

// The labels take the new texts before the line is written, so a quote log
// that cannot be written loses the line and nothing else.
TEST_F(QuoteLogTest, RefreshShowsTheNewTextsBeforeTheLineFails) {
    QuoteLog log(m_dir / "missing.txt");
    StringGrid grid;
    Ticker ticker;
    std::string lastquote;
    std::vector<std::string> shown;
    const TickerTarget target{grid, ticker, lastquote, &log,
                              [&] { shown.push_back(ticker.lower[0]); }};
    const std::u16string page =
        u"<table><tr><td>交易</td></tr><tr><td></td><td>台積電</td><td></td><td></td>"
        u"<td></td><td>580.00</td><td></td><td>▲5.00</td></tr></table>";
    EXPECT_THROW(refreshTicker(ansi(page), ansi(u"交易"), 1, target, cp()), FileError);
    EXPECT_EQ(shown, std::vector<std::string>{ansi(u"580.00▲5.00")});
    EXPECT_EQ(lastquote, ansi(u"580.00▲5.00"));
}

TEST_F(QuoteLogTest, MissingFileIsReportedOnceAndNeverCreated) {
    const fs::path file = m_dir / "a.txt";
    FailWriter disk;
    QuoteLog log(file, disk);
    const std::string first = errorOf([&] { log.append("1"); });
    EXPECT_NE(first.find("No such file or directory"), std::string::npos) << first;
    EXPECT_NE(first.find(file.string()), std::string::npos) << first;
    // The fault lasts: quiet, and still nothing created.
    EXPECT_EQ(errorOf([&] { log.append("2"); }), "");
    EXPECT_EQ(errorOf([&] { log.append("3"); }), "");
    EXPECT_TRUE(log.failing());
    EXPECT_FALSE(fs::exists(file));

    // Recovered, then failing anew: reported again.
    std::ofstream(file, std::ios::binary).flush();
    log.append("4");
    EXPECT_FALSE(log.failing());
    disk.failAfter(ENOSPC, 0);
    EXPECT_NE(errorOf([&] { log.append("5"); }).find("No space left on device"), std::string::npos);
    // Another fault while one lasts is news too.
    disk.heal();
    fs::remove(file);
    EXPECT_NE(errorOf([&] { log.append("6"); }), "");
    EXPECT_EQ(errorOf([&] { log.append("7"); }), "");
    std::ofstream(file, std::ios::binary).flush();
    log.append("8");
    EXPECT_EQ(bytes(file), "8\r\n");
}

}  // namespace
