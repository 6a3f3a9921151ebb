// A cell whose text was put away and then blanked reads as "", wherever it
// is when it is blanked and whatever count shows it afterwards: the packed
// block keeps the old bytes, which no read may give back while other texts
// are still put away.
#include "platform/stringgrid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct BlankCase {
    const char* name;
    bool showFirst;  // the row count shows the cell before the blank
    bool showAfter;  // and after it
};

TEST(StringGrid, BlankedPutAwayCellReadsEmpty) {
    const BlankCase cases[] = {
        {"blanked while hidden, read hidden", false, false},
        {"blanked while hidden, then shown", false, true},
        {"shown, blanked, hidden again", true, false},
        {"shown and blanked", true, true},
    };
    for (const BlankCase& c : cases) {
        SCOPED_TRACE(c.name);
        StringGrid grid(4, 2000);
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 2000; ++row)
                grid.setCell(col, row, std::to_string(col) + "/" + std::to_string(row));
        grid.setRowCount(2);
        grid.putAwayHidden();
        ASSERT_EQ(grid.cells().size(), 8u) << "nothing was put away";
        if (c.showFirst) grid.setRowCount(1600);
        grid.setCell(2, 1500, "");
        grid.setRowCount(c.showAfter ? 1800 : 2);
        EXPECT_EQ(grid.cell(2, 1500), "");
        EXPECT_EQ(grid.stored().count({2, 1500}), 0u);
        EXPECT_EQ(grid.cell(2, 1501), "2/1501");
        EXPECT_EQ(grid.cell(1, 1500), "1/1500");
    }
}

}  // namespace
