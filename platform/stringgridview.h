#pragma once
// The on-screen view of a StringGrid: shows the cells within the grid's
// counts, with the fixed row and column in the button colour. The view reads
// the grid's store only for the cells it draws, so a page that makes a huge
// grid costs no more to show than a small one.

#include "platform/stringgrid.h"

#include <QTableView>

#include <cstdint>

class StringGridModel;

class StringGridView : public QTableView {
    Q_OBJECT
public:
    explicit StringGridView(QWidget* parent = nullptr);
    ~StringGridView() override;

    StringGrid& grid() { return m_grid; }
    const StringGrid& grid() const { return m_grid; }

    // Redraws from the grid if it changed since the last call.
    void sync();

private:
    StringGrid m_grid;
    StringGridModel* m_model;
    std::uint64_t m_shown = ~std::uint64_t{0};
};
