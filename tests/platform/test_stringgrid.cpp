// The string grid's store when many texts are hidden and put away: every
// read must give what a plain store of every text would, through any order
// of shrinking, growing, writing and putting away, and the per-cell store
// must really let go of what was put away.
#include "platform/stringgrid.h"
#include "quotes/tabletogrid.h"

#include "tests/support/gridtext.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The store as the grid's contract states it, with no packing at all.
struct Model {
    int cols;
    int rows;
    std::map<std::pair<int, int>, std::string> texts;
    std::string cell(int c, int r) const {
        auto it = texts.find({c, r});
        return it == texts.end() ? std::string() : it->second;
    }
};

struct Step {
    enum Kind { Fill, Cols, Rows, Write, PutAway } kind;
    int a = 0;  // Fill: columns; Cols, Rows: the count; Write: column
    int b = 0;  // Fill: rows; Write: row
    std::string text = {};
};

std::string textOf(int c, int r) {
    return std::to_string(c) + "/" + std::to_string(r);
}

void apply(const Step& s, StringGrid& grid, Model& model) {
    switch (s.kind) {
        case Step::Fill:
            for (int c = 0; c < s.a; ++c)
                for (int r = 0; r < s.b; ++r) {
                    grid.setCell(c, r, textOf(c, r));
                    model.texts[{c, r}] = textOf(c, r);
                }
            break;
        case Step::Cols:
            grid.setColCount(s.a);
            model.cols = s.a;
            break;
        case Step::Rows:
            grid.setRowCount(s.a);
            model.rows = s.a;
            break;
        case Step::Write:
            grid.setCell(s.a, s.b, s.text);
            if (s.text.empty())
                model.texts.erase({s.a, s.b});
            else
                model.texts[{s.a, s.b}] = s.text;
            break;
        case Step::PutAway:
            grid.putAwayHidden();
            break;
    }
}

void expectSame(const StringGrid& grid, const Model& model) {
    EXPECT_EQ(grid.ColCount(), model.cols);
    EXPECT_EQ(grid.RowCount(), model.rows);
    ASSERT_EQ(grid.stored(), model.texts);
    int wrong = 0;
    for (const auto& [pos, text] : model.texts)
        if (grid.cell(pos.first, pos.second) != text) ++wrong;
    EXPECT_EQ(wrong, 0) << "cells that read otherwise than stored";
    // Next to stored texts, and beyond all of them, nothing.
    for (const auto& [c, r] : {std::pair{0, 30000}, {300, 0}, {7, 10001}, {-1, 0}, {2, -1}})
        EXPECT_EQ(grid.cell(c, r), model.cell(c, r)) << c << "," << r;
    // Within the counts every text is in the per-cell store.
    for (const auto& [pos, text] : model.texts)
        if (pos.first < model.cols && pos.second < model.rows && !grid.cells().count(pos)) {
            ADD_FAILURE() << "cell " << pos.first << "," << pos.second << " shown but put away";
            break;
        }
}

std::size_t hiddenInCells(const StringGrid& grid) {
    std::size_t n = 0;
    for (const auto& [pos, text] : grid.cells())
        if (pos.first >= grid.ColCount() || pos.second >= grid.RowCount()) ++n;
    return n;
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Hidden texts left in the per-cell store at the end.
    std::size_t hiddenLeft;
};

const Case kCases[] = {
    {"a large page, then a small one, then a large one again",
     {{Step::Fill, 8, 10001},
      {Step::Rows, 3},
      {Step::PutAway},
      {Step::Rows, 5000},
      {Step::PutAway},
      {Step::Rows, 10001}},
     0},
    {"rows hidden, then shown one at a time as an extraction grows them",
     {{Step::Fill, 8, 3000},
      {Step::Rows, 2},
      {Step::Cols, 2},
      {Step::PutAway},
      {Step::Cols, 8},
      {Step::Rows, 3},
      {Step::Rows, 4},
      {Step::Rows, 5}},
     0},
    {"columns hidden, then half of them shown",
     {{Step::Fill, 300, 10}, {Step::Cols, 2}, {Step::PutAway}, {Step::Cols, 150}},
     0},
    {"writes to put-away cells: a new text, a blank, a write beyond the counts",
     {{Step::Fill, 8, 2000},
      {Step::Rows, 2},
      {Step::PutAway},
      {Step::Write, 5, 1500, "new"},
      {Step::Write, 7, 1999, ""},
      {Step::Write, 9, 2500, "far"},
      {Step::Write, 0, 0, ""},
      {Step::PutAway},
      {Step::Write, 5, 1500, "newer"},
      {Step::Rows, 2000}},
     2},
    {"a second put-away joins the first",
     {{Step::Fill, 8, 4000},
      {Step::Rows, 3000},
      {Step::PutAway},
      {Step::Rows, 10},
      {Step::PutAway},
      {Step::Rows, 3500}},
     0},
    {"every put-away text taken back by writes",
     {{Step::Fill, 2, 1100},
      {Step::Rows, 1},
      {Step::Cols, 1},
      {Step::PutAway},
      {Step::Fill, 2, 1100},
      {Step::PutAway},
      {Step::Cols, 2},
      {Step::Rows, 1100}},
     0},
    {"a few hidden texts stay where they are",
     {{Step::Fill, 10, 10}, {Step::Rows, 2}, {Step::Cols, 2}, {Step::PutAway}},
     96},
};

TEST(StringGrid, PuttingHiddenTextsAwayChangesNoRead) {
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        StringGrid grid(5, 5);
        Model model{5, 5, {}};
        for (std::size_t i = 0; i < test.steps.size(); ++i) {
            SCOPED_TRACE("after step " + std::to_string(i));
            apply(test.steps[i], grid, model);
            expectSame(grid, model);
        }
        EXPECT_EQ(hiddenInCells(grid), test.hiddenLeft);
    }
}

TEST(StringGrid, PutAwayLetsGoOfTheHiddenCells) {
    StringGrid grid(8, 10001);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 10001; ++r) grid.setCell(c, r, textOf(c, r));
    grid.setRowCount(3);
    grid.putAwayHidden();
    EXPECT_EQ(grid.cells().size(), 8u * 3u);
    EXPECT_EQ(grid.cell(7, 10000), "7/10000");
}

// A page of 10,000 rows, then one of two: the ticker still reads the large
// page's rows 3 to 5 beyond the row count, as it did before anything was put
// away, and the next large page shows no text of the first.
TEST(StringGrid, SmallPageAfterALargeOneReadsTheSame) {
    auto page = [](int rows, const std::string& tag) {
        std::vector<std::string> tokens = toks("<TABLE >|<TR >|<TD >|代號|<TD >|交易");
        for (int r = 0; r < rows; ++r) {
            tokens.push_back("<TR >");
            for (int c = 0; c < 8; ++c) {
                tokens.push_back("<TD >");
                tokens.push_back(tag + textOf(c, r));
            }
        }
        tokens.push_back("</TABLE >");
        return tokens;
    };
    StringGrid grid(5, 5);
    TableToGrid(page(10000, "a"), "交易", grid);
    TableToGrid(page(2, "b"), "交易", grid);
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.cell(5, 2), "b5/1");
    EXPECT_EQ(grid.cell(5, 3), "a5/2");
    EXPECT_EQ(grid.cell(7, 5), "a7/4");
    EXPECT_EQ(grid.cell(1, 10000), "a1/9999");
    EXPECT_LE(grid.cells().size(), 8u * 3u);

    TableToGrid(page(9000, "c"), "交易", grid);
    EXPECT_EQ(grid.cell(5, 3), "c5/2");
    EXPECT_EQ(grid.cell(7, 9000), "c7/8999");
    EXPECT_EQ(grid.cell(7, 9001), "a7/9000");
    EXPECT_EQ(gridText(grid).find("a"), std::string::npos);
}

}  // namespace
