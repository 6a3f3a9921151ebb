#include "platform/stringgridview.h"

#include "platform/codepage.h"

#include <QHeaderView>

StringGridView::StringGridView(QWidget* parent) : QTableWidget(parent) {
    // The fixed row and column are drawn as headers; the cells themselves
    // are plain, uneditable texts.
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setDefaultSectionSize(24);
    sync();
}

void StringGridView::sync() {
    if (m_shown == m_grid.revision()) return;
    m_shown = m_grid.revision();
    const CodePage& cp = ansiCodePage();
    setColumnCount(m_grid.ColCount());
    setRowCount(m_grid.RowCount());
    const QColor fixedColour = palette().color(QPalette::Button);
    for (int r = 0; r < m_grid.RowCount(); ++r) {
        for (int c = 0; c < m_grid.ColCount(); ++c) {
            const std::u16string text = cp.toUtf16(m_grid.cell(c, r));
            auto* it = item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                setItem(r, c, it);
            }
            it->setText(QString::fromStdU16String(text));
            const bool fixed = c < m_grid.FixedCols() || r < m_grid.FixedRows();
            it->setBackground(fixed ? QBrush(fixedColour) : QBrush());
        }
    }
}
