#pragma once
// A grid of byte strings with the store semantics of a classic string-grid
// control: cell texts live independently of the column and row counts.
//
// Contract:
// - Writing a cell stores it whatever the counts are; changing a count never
//   discards or blanks a text, it only hides or shows it; only writing the
//   empty string blanks a cell; a cell never written reads as "".
// - putAwayHidden() moves the texts hidden beyond the counts, when there are
//   many, out of the per-cell store into one packed block (12 bytes and the
//   text a cell, instead of about 80); every read returns what it did, and
//   a text comes back into the per-cell store when a count shows it again or
//   a write reaches it. Why: the ticker reads hidden rows, so they must stay,
//   but a page of ten thousand rows followed by small ones would otherwise
//   keep megabytes of hidden cells for good.
// - cells() is the per-cell store: every text within the counts, in
//   column-major order, and any hidden ones not put away. stored() is every
//   text, a copy, for tests.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class StringGrid {
public:
    using Cells = std::map<std::pair<int, int>, std::string>;

    StringGrid(int colCount = 5, int rowCount = 5) : m_colCount(colCount), m_rowCount(rowCount) {}

    int ColCount() const { return m_colCount; }
    int RowCount() const { return m_rowCount; }
    int FixedCols() const { return m_fixedCols; }
    int FixedRows() const { return m_fixedRows; }
    void setColCount(int n);
    void setRowCount(int n);
    void setFixedCols(int n) {
        m_fixedCols = n;
        ++m_revision;
    }
    void setFixedRows(int n) {
        m_fixedRows = n;
        ++m_revision;
    }

    // Cells[col][row]
    std::string cell(int col, int row) const;
    void setCell(int col, int row, std::string text);

    void putAwayHidden();

    const Cells& cells() const { return m_cells; }
    Cells stored() const;

    // Bumped on every change of a count or a cell, so a view can tell it is stale.
    std::uint64_t revision() const { return m_revision; }

private:
    // Hidden texts put away, in column-major order; each entry's text ends
    // where the next one's begins.
    struct PutAway {
        int col;
        int row;
        std::uint32_t end;  // kTaken set once the text went back or was overwritten
    };
    static constexpr std::uint32_t kTaken = std::uint32_t{1} << 31;

    // The first entry at or after (col, row).
    std::size_t firstAt(int col, int row) const;
    // The entry of (col, row) whose text is still put away, or
    // m_putAway.size() when there is none.
    std::size_t liveAt(int col, int row) const;
    std::string_view putAwayText(std::size_t i) const;
    void take(std::size_t i);
    // Brings the put-away texts of columns [colFrom, colTo) and rows
    // [rowFrom, rowTo) back into the per-cell store.
    void bringBack(int colFrom, int colTo, int rowFrom, int rowTo);

    int m_colCount;
    int m_rowCount;
    int m_fixedCols = 1;
    int m_fixedRows = 1;
    std::uint64_t m_revision = 0;
    Cells m_cells;
    std::vector<PutAway> m_putAway;
    std::string m_putAwayText;
    std::size_t m_putAwayLive = 0;
};
