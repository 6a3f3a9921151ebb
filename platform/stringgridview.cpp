/*
 * Shows a StringGrid through a read-only table model that holds no texts of its own and looks each
 * cell up when the view asks for it. Changes to the grid send no signal; they appear after sync(),
 * which compares revision numbers and resets the model when they differ.
 */
#include "platform/stringgridview.h"

#include "platform/codepage.h"

#include <QAbstractTableModel>
#include <QHeaderView>

// Presents the grid's store to the view, converting only what is drawn.
class StringGridModel : public QAbstractTableModel {
public:
    StringGridModel(const StringGrid& grid, QObject* parent)
        : QAbstractTableModel(parent), m_grid(grid) {}

    // The table is flat: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_grid.RowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_grid.ColCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole) {
            // cell() returns by value; the const reference keeps that temporary alive to the end
            // of the block.
            const std::string& text = m_grid.cell(index.column(), index.row());
            if (text.empty()) return QString();
            return QString::fromStdU16String(ansiCodePage().toUtf16(text));
        }
        if (role == Qt::BackgroundRole &&
            (index.column() < m_grid.FixedCols() || index.row() < m_grid.FixedRows()))
            return QBrush(QPalette().color(QPalette::Button));
        return {};
    }
    // Makes attached views ask for the counts and cells afresh.
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    const StringGrid& m_grid;
};

StringGridView::StringGridView(QWidget* parent)
    : QTableView(parent), m_model(new StringGridModel(m_grid, this)) {
    // Hidden before the model comes: a shown header measures its sections
    // in the bold header font, which would load that face for nothing.
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setDefaultSectionSize(24);
    // m_shown starts with all bits set, which differs from the new grid's revision 0, so this
    // first call does reset.
    sync();
}

StringGridView::~StringGridView() = default;

void StringGridView::sync() {
    // However many writes came since the last call, they cost one reset.
    if (m_shown == m_grid.revision()) return;
    m_shown = m_grid.revision();
    m_model->reset();
}
