// TableToGrid on token lists written by hand: the worked quote page, the
// edge cases of the table walk, and what the grid's store keeps between pages.
#include "quotes/tabletogrid.h"

#include "tests/support/gridtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kKey = "交易";

// Bounds on the writes held back: none (all written through), one that runs
// out in the middle of most cases, and the usual one.
const std::size_t kBounds[] = {0, 7, kDefaultMaxCollectedCells};

// The quote page of one table with a header row and two stock rows, as the
// splitter hands it over.
// clang-format off
const std::vector<std::string> kWorkedTokens = {
    "<TABLE border=1>",
    "<TR >",
    "<TH >", "代號", "</TH >",
    "<TH >", "交易", "</TH >",
    "<TH >", "名稱", "</TH >",
    "<TH >", "漲跌", "</TH >",
    "</TR >",
    "<TR >",
    "<TD >", "A01", "</TD >",
    "<TD >", "13:30", "</TD >",
    "<TD >", "<A href=q?A01>", "甲公司", "</A >", "</TD >",
    "<TD >", "1.50", "<BR >", "0.8%", "</TD >",
    "</TR >",
    "<TR >",
    "<TD >", "A02", "</TD >",
    "<TD >", "13:30", "</TD >",
    "<TD >", "乙公司", "</TD >",
    "<TD >", " ", "</TD >",
    "</TR >",
    "</TABLE >",
};
// clang-format on

const char* const kWorkedGrid =
    "4x3\n"
    "|交易|名稱|漲跌\n"
    "A01|13:30|甲公司|1.50,0.8%\n"
    "A02|13:30|乙公司|";

TEST(TableToGrid, WorkedExampleFillsFourByThree) {
    ASSERT_EQ(kWorkedTokens.size(), 48u);
    StringGrid grid(5, 5);
    TableToGrid(kWorkedTokens, kKey, grid);
    EXPECT_EQ(gridText(grid), kWorkedGrid);
    EXPECT_EQ(grid.FixedCols(), 1);
    EXPECT_EQ(grid.FixedRows(), 1);
    // The header in front of the key is not captured anywhere.
    for (const auto& [pos, text] : grid.stored()) EXPECT_NE(text, "代號");
}

TEST(TableToGrid, WorkedExampleIgnoresWhatAnEarlierPageStored) {
    for (const std::size_t bound : {std::size_t{0}, std::size_t{9}, kDefaultMaxCollectedCells}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        StringGrid grid = dirtyGrid();
        TableToGrid(kWorkedTokens, kKey, grid, bound);
        EXPECT_EQ(gridText(grid), kWorkedGrid);
        // Beyond the counts the old texts are still in the store.
        EXPECT_EQ(grid.cell(4, 0), " old4/0 ");
        EXPECT_EQ(grid.cell(0, 3), " old0/3 ");
        EXPECT_EQ(grid.cell(9, 9), " old9/9 ");
    }
}

TEST(TableToGrid, KeyDeepInARowWithCellsAfterItShowsOldTextsBetween) {
    // Cell 5 after the key in cell 4 raises ColCount from 2 to 5 at once and
    // blanks only the new last column, so columns 2 and 3 show what the store
    // held there, in row 0 and (with no later row) in row 1.
    const std::vector<std::string> tokens =
        toks("<TABLE >|<TR >|<TD >|p|<TD >|q|<TD >|r|<TD >|交易|<TD >|n|</TABLE >");
    for (const std::size_t bound : kBounds) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        StringGrid grid = dirtyGrid();
        TableToGrid(tokens, kKey, grid, bound);
        EXPECT_EQ(gridText(grid), "5x2\n|| old2/0 |交易|n\n|| old2/1 | old3/1 |");
        StringGrid fresh(5, 5);
        TableToGrid(tokens, kKey, fresh, bound);
        EXPECT_EQ(gridText(fresh), "5x2\n|||交易|n\n||||");
    }
}

TEST(TableToGrid, WideTableGivesTheSameGridPastTheBound) {
    // 4096 columns by 302 rows of held-back writes is more than the usual
    // bound, so the walk switches to writing through on the way.
    std::vector<std::string> tokens = toks("<TABLE >|<TR >|<TD >|交易");
    for (int c = 1; c < 4096; ++c) tokens.push_back("<TD >");
    tokens.push_back("w");
    for (int r = 0; r < 300; ++r) {
        tokens.push_back("<TR >");
        tokens.push_back("<TD >");
        tokens.push_back(" r" + std::to_string(r));
    }
    tokens.push_back("</TABLE >");
    ASSERT_GT(4096u * 302u, kDefaultMaxCollectedCells);

    StringGrid usual = dirtyGrid();
    TableToGrid(tokens, kKey, usual);
    StringGrid through = dirtyGrid();
    TableToGrid(tokens, kKey, through, 0);
    EXPECT_EQ(usual.ColCount(), 4096);
    EXPECT_EQ(usual.RowCount(), 301);
    EXPECT_EQ(usual.stored(), through.stored());
    EXPECT_EQ(usual.cell(4095, 0), "w");
    EXPECT_EQ(usual.cell(0, 300), "r299");
    EXPECT_EQ(usual.cell(5, 5), "");
    EXPECT_EQ(usual.stored().size(), 2u + 300u);
}

TEST(TableToGrid, ResetIsTwoByTwoBlankWithFixedHeaders) {
    StringGrid grid = dirtyGrid();
    grid.setFixedCols(0);
    grid.setFixedRows(3);
    TableToGrid({}, kKey, grid);
    EXPECT_EQ(gridText(grid), "2x2\n|\n|");
    EXPECT_EQ(grid.FixedCols(), 1);
    EXPECT_EQ(grid.FixedRows(), 1);
    // Only the four reset cells were blanked.
    EXPECT_EQ(grid.cell(2, 0), " old2/0 ");
    EXPECT_EQ(grid.cell(0, 2), " old0/2 ");
    EXPECT_EQ(grid.stored().size(), 100u - 4u);
}

TEST(TableToGrid, PageWithoutKeyKeepsHiddenTextsOfAnEarlierTable) {
    StringGrid grid(5, 5);
    TableToGrid(toks("<TABLE >|<TR >|<TD >|交易|<TD >|b|<TD >|c|"
                     "<TR >|<TD >|d|<TD >|e|<TD >|f|"
                     "<TR >|<TD >|g|<TD >|h|<TD >|i|</TABLE >"),
                kKey, grid);
    ASSERT_EQ(gridText(grid), "3x3\n交易|b|c\nd|e|f\ng|h|i");

    TableToGrid(toks("<TABLE >|<TR >|<TD >|other|</TABLE >"), kKey, grid);
    EXPECT_EQ(gridText(grid), "2x2\n|\n|");
    EXPECT_EQ(grid.cell(2, 2), "i");
    EXPECT_EQ(grid.cell(2, 0), "c");
    EXPECT_EQ(grid.cell(0, 2), "g");
    EXPECT_EQ(grid.cell(1, 1), "");

    // Growing the counts shows them again: the store, not the counts, holds them.
    grid.setColCount(3);
    grid.setRowCount(3);
    EXPECT_EQ(gridText(grid), "3x3\n||c\n||f\ng|h|i");
}

TEST(TableToGrid, KeyAtThirdCellOfItsRowIsStoredBeyondTheCount) {
    // No later row reaches column 2, so the key stays in the store, hidden.
    StringGrid grid(5, 5);
    TableToGrid(toks("<TABLE >|<TR >|<TD >|p|<TD >|q|<TD >|交易|<TR >|<TD >|a|<TD >|b|</TABLE >"),
                kKey, grid);
    EXPECT_EQ(gridText(grid), "2x2\n|\na|b");
    EXPECT_EQ(grid.cell(2, 0), "交易");
}

TEST(TableToGrid, SecondKeyedTableJoinsOntoTheFirst) {
    const std::string first =
        "<TABLE >|<TR >|<TD >|交易|<TD >|h|<TR >|<TD >|a|<TD >|b|<TR >|<TD >|c|<TD >|d|</TABLE >";
    const std::string second =
        "<TABLE >|<TR >|<TD >|交易|<TD >|H|<TR >|<TD >|A|<TD >|B|<TR >|<TD >|C|<TD >|D|</TABLE >";
    StringGrid grid(5, 5);
    TableToGrid(toks(first + "|" + second), kKey, grid);
    EXPECT_EQ(gridText(grid), "2x3\n交易|h,H\na,A|b,B\nC|D");
}

TEST(TableToGrid, KeyOfSecondTableBlanksTheGridsLastRow) {
    // The second table has no row after its key's row, so only the blanking
    // at the key clears what the first table left in the last row.
    StringGrid grid(5, 5);
    TableToGrid(
        toks("<TABLE >|<TR >|<TD >|交易|<TD >|h|<TR >|<TD >|a|<TD >|b|<TR >|<TD >|c|<TD >|d|"
             "</TABLE >|<TABLE >|<TR >|<TD >|交易|<TD >|H|</TABLE >"),
        kKey, grid);
    EXPECT_EQ(gridText(grid), "2x3\n交易|h,H\na|b\n|");
}

struct Case {
    const char* name;
    const char* tokens;  // see toks()
    const char* grid;    // see gridText()
    const char* key = "交易";
};

// Shown by the test runner instead of the case's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class TableWalk : public ::testing::TestWithParam<Case> {};

TEST_P(TableWalk, FillsGrid) {
    const Case& c = GetParam();
    const std::vector<std::string> tokens = toks(c.tokens);
    for (const std::size_t bound : kBounds) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        StringGrid fresh(5, 5);
        TableToGrid(tokens, c.key, fresh, bound);
        EXPECT_EQ(gridText(fresh), c.grid);
        EXPECT_EQ(fresh.FixedCols(), 1);
        EXPECT_EQ(fresh.FixedRows(), 1);

        // What an earlier page left in the store does not show here (each
        // visible cell is blanked before it is written; the key deep in its
        // row, where that is not so, has cases of its own).
        StringGrid dirty = dirtyGrid();
        TableToGrid(tokens, c.key, dirty, bound);
        EXPECT_EQ(gridText(dirty), c.grid);
    }
}

const Case kCases[] = {
    {"NoTable", "交易|<TD >|交易", "2x2\n|\n|"},
    {"KeyInHeaderCell", "<TABLE >|<TR >|<TH >|交易|</TH >|<TH >|x|</TH >|</TR >|</TABLE >",
     "2x2\n交易|x\n|"},
    {"KeyInDataCell", "<TABLE >|<TR >|<TD >|交易|</TD >|</TR >|<TR >|<TD >|1|</TD >|</TABLE >",
     "2x2\n交易|\n1|"},
    {"KeyWithBlanksDoesNotMatch",
     "<TABLE >|<TR >|<TD >| 交易 |</TD >|</TR >|<TR >|<TD >|1|</TABLE >", "2x2\n|\n|"},
    {"KeySplitByTagDoesNotMatch",
     "<TABLE >|<TR >|<TD >|交|<B >|易|</B >|</TD >|<TR >|<TD >|1|</TABLE >", "2x2\n|\n|"},
    {"KeyIsCaseSensitive", "<TABLE >|<TR >|<TD >|key|<TR >|<TD >|1|</TABLE >", "2x2\n|\n|", "Key"},
    {"KeyPrefixDoesNotMatch", "<TABLE >|<TR >|<TD >|交易所|<TR >|<TD >|1|</TABLE >", "2x2\n|\n|"},
    {"TextBeforeKeyInItsCellIsLostTextAfterIsJoined",
     "<TABLE >|<TR >|<TD >|lost|交易|<BR >|time|</TD >|</TR >|</TABLE >", "2x2\n交易,time|\n|"},
    {"RowsAboveKeyRowAreNotCaptured",
     "<TABLE >|<TR >|<TD >|top|<TR >|<TD >|x|<TD >|交易|<TR >|<TD >|1|<TD >|2|</TABLE >",
     "2x2\n|交易\n1|2"},
    {"KeyAtSecondCellStays", "<TABLE >|<TR >|<TD >|p|<TD >|交易|<TR >|<TD >|a|<TD >|b|</TABLE >",
     "2x2\n|交易\na|b"},
    {"KeyInLastCellAtThirdIsBlankedByLaterRow",
     "<TABLE >|<TR >|<TD >|p|<TD >|q|<TD >|交易|</TR >|"
     "<TR >|<TD >|a|<TD >|b|<TD >|c|</TR >|</TABLE >",
     "3x2\n||\na|b|c"},
    {"KeyInLastCellAtFourthIsBlankedByLaterRow",
     "<TABLE >|<TR >|<TD >|p|<TD >|q|<TD >|r|<TD >|交易|</TR >|"
     "<TR >|<TD >|a|<TD >|b|<TD >|c|<TD >|d|</TR >|</TABLE >",
     "4x2\n|||\na|b|c|d"},
    {"MissingEndTagsGiveTheSameGrid",
     "<TABLE >|<TR >|<TD >|交易|<TD >|h|<TR >|<TD >|a|<TD >|b|<TR >|<TD >|c|<TD >|d|</TABLE >",
     "2x3\n交易|h\na|b\nc|d"},
    {"MissingCellEndJoinsTextsToTheOpenCell",
     "<TABLE >|<TR >|<TD >|交易|<TR >|<TD >|a|<P >|b|<TR >|<TD >|c|</TABLE >",
     "2x3\n交易|\na,b|\nc|"},
    {"TextAfterCellEndIsIgnored",
     "<TABLE >|<TR >|<TD >|交易|</TD >|stray|</TR >|<TR >|<TD >|a|</TD >|b|</TABLE >",
     "2x2\n交易|\na|"},
    {"EmptyRowGivesBlankGridRow",
     "<TABLE >|<TR >|<TD >|交易|<TD >|h|<TR >|</TR >|<TR >|<TD >|a|</TABLE >",
     "2x3\n交易|h\n|\na|"},
    {"WiderRowAddsBlankColumnsShorterRowLeavesRest",
     "<TABLE >|<TR >|<TD >|交易|<TD >|h|<TR >|<TD >|a|<TD >|b|<TD >|c|<TD >|d|"
     "<TR >|<TD >|e|</TABLE >",
     "4x3\n交易|h||\na|b|c|d\ne|||"},
    {"TextsAreTrimmedOfControlBytesAndBlanks",
     "<TABLE >|<TR >|<TD >|交易|<TR >|<TD >| \t a b\x01 |\x1f|  |<BR >|c |</TABLE >",
     "2x2\n交易|\na b,c|"},
    {"KeyAgainIsAnOrdinaryText",
     "<TABLE >|<TR >|<TD >|交易|<TR >|<TD >|交易|<TD >| 交易 |</TABLE >", "2x2\n交易|\n交易|交易"},
    {"NestedTableEndsTheCapture",
     "<TABLE >|<TR >|<TD >|交易|<TD >|h|<TR >|<TD >|a|<TD >|b|"
     "<TABLE >|<TR >|<TD >|inner|</TD >|</TR >|</TABLE >|more|</TD >|"
     "<TR >|<TD >|later|</TD >|</TR >|</TABLE >",
     "2x2\n交易|h\na|b"},
    {"KeyAfterNestedTableStartsAgainAtRowZero",
     "<TABLE >|<TR >|<TD >|交易|<TD >|h|<TR >|<TD >|a|<TD >|b|<TR >|<TD >|c|"
     "<TABLE >|<TR >|<TD >|x|</TABLE >|"
     "<TR >|<TD >|交易|<TD >|H|<TR >|<TD >|A|</TABLE >",
     "2x3\n交易|h,H\na,A|b\n|"},
    {"KeyedTableNestedInLayoutTable",
     "<TABLE >|<TR >|<TD >|menu|<TD >|"
     "<TABLE >|<TR >|<TD >|交易|<TD >|h|<TR >|<TD >|a|<TD >|b|</TABLE >|"
     "after|</TD >|</TR >|<TR >|<TD >|footer|</TD >|</TR >|</TABLE >",
     "2x2\n交易|h\na|b"},
    {"TableEndBeforeAnyStartHidesTheNextTable",
     "</TABLE >|<TABLE >|<TR >|<TD >|交易|<TR >|<TD >|a|</TABLE >", "2x2\n|\n|"},
    {"TableAfterTheStrayEndCountsAgainOnceDepthIsPositive",
     "</TABLE >|<TABLE >|<TABLE >|<TR >|<TD >|交易|<TR >|<TD >|a|</TABLE >", "2x2\n交易|\na|"},
    {"CellsOutsideRowsAreIgnored",
     "<TABLE >|<TD >|交易|</TD >|<TR >|<TD >|交易|</TR >|<TD >|x|<TR >|<TD >|a|</TABLE >",
     "2x2\n交易|\na|"},
    {"KeyInCellOutsideRowDoesNotMatch", "<TABLE >|<TD >|交易|<TR >|<TD >|a|</TABLE >", "2x2\n|\n|"},
    {"LowerAndMixedCaseTags",
     "<table width=\"100%\">|<tr class=x>|<th >|交易|</th >|<Th >|h|</tH >|</tr >|"
     "<Tr >|<td >|a|</Td >|<tD align=right>|b|</td >|</tR >|</Table >",
     "2x2\n交易|h\na|b"},
    {"TheadTbodyAreNotRowsOrCells",
     "<TABLE >|<THEAD >|<TR >|<TH >|交易|<THEAD >|x|</THEAD >|y|<TH >|h|</THEAD >|<TBODY >|"
     "<TR >|<TD >|a|<TD >|b|</TBODY >|</TABLE >",
     "2x2\n交易,x,y|h\na|b"},
    {"TagNamesNeedTheirBlank",
     "<TABLE >|<TR >|<TD >|交易|<TR >|<TDX >|<TD>|<TRACK >|<TABLEAU >|<TD >|a|"
     "</TDX >|</TD>|</TABLE>|<TD >|b|</TABLE >",
     "2x2\n交易|\na|b"},
    {"ShortTagTokensAreJustTags", "<TABLE >|<TR >|<TD >|交易|<TR >|<TD >|<|a|<T|</|</T|b|</TABLE >",
     "2x2\n交易|\na,b|"},
    {"TagTokensInsideCellsAreSkipped",
     "<TABLE >|<TR >|<TD >|交易|<TR >|<TD >|<FONT color=\"red\">|▲1|</FONT >|<IMG src='x'>|"
     "</TD >|</TABLE >",
     "2x2\n交易|\n▲1|"},
};

std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TableWalk, ::testing::ValuesIn(kCases), caseName);

TEST(TableToGrid, UpperCasingTouchesAsciiLettersOnly) {
    // A careless "& ~0x20" folds the blank after a tag name into NUL.
    std::vector<std::string> tokens = toks("<TABLE >|<TR >|<TD >|交易|<TR >|<TD >|a");
    tokens.push_back(std::string("<TD\0>", 5));
    tokens.push_back("b");
    tokens.push_back(std::string("<TR\0>", 5));
    tokens.push_back("c");
    tokens.push_back("</TABLE >");
    StringGrid grid(5, 5);
    TableToGrid(tokens, kKey, grid);
    EXPECT_EQ(gridText(grid), "2x2\n交易|\na,b,c|");
}

TEST(TableToGrid, KeyIsComparedByteForByteIncludingNul) {
    const std::string key("A\0B", 3);
    std::vector<std::string> tokens = toks("<TABLE >|<TR >|<TD >|A|<TD >");
    tokens.push_back(key);
    tokens.push_back("<TR >");
    tokens.push_back("<TD >");
    tokens.push_back("x");
    StringGrid grid(5, 5);
    TableToGrid(tokens, key, grid);
    EXPECT_EQ(grid.cell(0, 0), "");
    EXPECT_EQ(grid.cell(1, 0), key);
    EXPECT_EQ(grid.cell(0, 1), "x");
}

TEST(TableToGrid, ManyRowsGrowRowCountOneAtATime) {
    std::vector<std::string> tokens = toks("<TABLE >|<TR >|<TD >|交易|<TD >|h");
    for (int i = 0; i < 300; ++i) {
        tokens.push_back("<TR >");
        tokens.push_back("<TD >");
        tokens.push_back(std::to_string(i));
        tokens.push_back("<TD >");
        tokens.push_back(" v" + std::to_string(i) + " ");
    }
    tokens.push_back("</TABLE >");
    StringGrid grid = dirtyGrid();
    TableToGrid(tokens, kKey, grid);
    ASSERT_EQ(grid.ColCount(), 2);
    ASSERT_EQ(grid.RowCount(), 301);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(grid.cell(0, i + 1), std::to_string(i));
        EXPECT_EQ(grid.cell(1, i + 1), "v" + std::to_string(i));
    }
    EXPECT_EQ(grid.cell(2, 5), " old2/5 ");
}

}  // namespace
