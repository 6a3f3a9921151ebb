// The quote grid's view shows what lies within the grid's counts.
#include "platform/codepage.h"
#include "platform/stringgridview.h"

#include <QtTest>

class TestGridView : public QObject {
    Q_OBJECT

private slots:
    void showsCellsWithinTheCounts() {
        StringGridView view;
        QCOMPARE(view.columnCount(), 5);
        QCOMPARE(view.rowCount(), 5);

        StringGrid& g = view.grid();
        g.setCell(1, 0, ansiCodePage().fromUtf16(u"交易"));
        g.setCell(4, 4, "hidden later");
        g.setColCount(2);
        g.setRowCount(2);
        view.sync();
        QCOMPARE(view.columnCount(), 2);
        QCOMPARE(view.rowCount(), 2);
        QCOMPARE(view.item(0, 1)->text(), QStringLiteral("交易"));

        // Growing the counts again shows the stored text once more.
        g.setColCount(5);
        g.setRowCount(5);
        view.sync();
        QCOMPARE(view.item(4, 4)->text(), QStringLiteral("hidden later"));

        // Blanking a cell blanks its view.
        g.setCell(1, 0, "");
        view.sync();
        QCOMPARE(view.item(0, 1)->text(), QString());
    }
};

QTEST_MAIN(TestGridView)
#include "test_gridview.moc"
