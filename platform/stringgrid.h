#pragma once
// A grid of byte strings with the store semantics of a classic string-grid
// control: cell texts live independently of the column and row counts.
// Writing a cell stores it whatever the counts are; changing a count never
// discards or blanks a text, it only hides or shows it; only writing the
// empty string blanks a cell; a cell never written reads as "".

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class StringGrid {
public:
    StringGrid(int colCount = 5, int rowCount = 5) : m_colCount(colCount), m_rowCount(rowCount) {}

    int ColCount() const { return m_colCount; }
    int RowCount() const { return m_rowCount; }
    int FixedCols() const { return m_fixedCols; }
    int FixedRows() const { return m_fixedRows; }
    void setColCount(int n) {
        m_colCount = n;
        ++m_revision;
    }
    void setRowCount(int n) {
        m_rowCount = n;
        ++m_revision;
    }
    void setFixedCols(int n) {
        m_fixedCols = n;
        ++m_revision;
    }
    void setFixedRows(int n) {
        m_fixedRows = n;
        ++m_revision;
    }

    // Cells[col][row]
    const std::string& cell(int col, int row) const;
    void setCell(int col, int row, std::string text);

    // Every stored (non-blank) cell, in column-major order; for views and tests.
    const std::map<std::pair<int, int>, std::string>& stored() const { return m_cells; }

    // Bumped on every change of a count or a cell, so a view can tell it is stale.
    std::uint64_t revision() const { return m_revision; }

private:
    int m_colCount;
    int m_rowCount;
    int m_fixedCols = 1;
    int m_fixedRows = 1;
    std::uint64_t m_revision = 0;
    std::map<std::pair<int, int>, std::string> m_cells;
};
