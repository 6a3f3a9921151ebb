#pragma once
// The on-screen view of a StringGrid: draws the cells within the grid's
// counts, with the fixed row and column as headers.

#include "platform/stringgrid.h"

#include <QTableWidget>

class CodePage;

class StringGridView : public QTableWidget {
    Q_OBJECT
public:
    explicit StringGridView(QWidget* parent = nullptr);

    StringGrid& grid() { return m_grid; }
    const StringGrid& grid() const { return m_grid; }

    // Redraws from the grid if it changed since the last call.
    void sync();

private:
    StringGrid m_grid;
    std::uint64_t m_shown = ~std::uint64_t{0};
};
