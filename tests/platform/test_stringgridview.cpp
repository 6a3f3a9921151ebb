// The quote grid's view shows what lies within the grid's counts.
#include "platform/codepage.h"
#include "platform/stringgridview.h"

#include <QtTest>

namespace {

// The model index takes row before column, while setCell takes column before row, so setCell(1, 0)
// is read back as shown(view, 0, 1).
QString shown(const StringGridView& view, int row, int col) {
    return view.model()->index(row, col).data().toString();
}

}  // namespace

class TestGridView : public QObject {
    Q_OBJECT

private slots:
    void showsCellsWithinTheCounts() {
        StringGridView view;
        QCOMPARE(view.model()->columnCount(), 5);
        QCOMPARE(view.model()->rowCount(), 5);

        StringGrid& g = view.grid();
        g.setCell(1, 0, ansiCodePage().fromUtf16(u"交易"));
        // Column 4, row 4 is the last cell of the initial 5 by 5 grid; it falls outside once both
        // counts drop to 2.
        g.setCell(4, 4, "hidden later");
        g.setColCount(2);
        g.setRowCount(2);
        view.sync();
        QCOMPARE(view.model()->columnCount(), 2);
        QCOMPARE(view.model()->rowCount(), 2);
        QCOMPARE(shown(view, 0, 1), QStringLiteral("交易"));

        // Growing the counts again shows the stored text once more.
        g.setColCount(5);
        g.setRowCount(5);
        view.sync();
        QCOMPARE(shown(view, 4, 4), QStringLiteral("hidden later"));

        // Blanking a cell blanks its view.
        g.setCell(1, 0, "");
        view.sync();
        // QString() equals any empty string here, null or not.
        QCOMPARE(shown(view, 0, 1), QString());
    }

    void aHugeGridIsShownWithoutTouchingEveryCell() {
        StringGridView view;
        view.resize(247, 131);
        StringGrid& g = view.grid();
        // 100000 by 100000 makes 10,000,000,000 cells, so a sync that walked them all would stall
        // the test; only one holds text.
        g.setColCount(100000);
        g.setRowCount(100000);
        // Indexes start at 0, so this is the last cell within the counts.
        g.setCell(99999, 99999, "far");
        view.sync();
        QCOMPARE(view.model()->rowCount(), 100000);
        QCOMPARE(shown(view, 99999, 99999), QStringLiteral("far"));
    }
};

QTEST_MAIN(TestGridView)
#include "test_stringgridview.moc"
