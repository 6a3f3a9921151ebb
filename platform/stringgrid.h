#pragma once
// A grid of byte strings with the store semantics of a classic string-grid
// control: cell texts live independently of the column and row counts.
//
// Contract:
// - Writing a cell stores it whatever the counts are; changing a count never
//   discards or blanks a text, it only hides or shows it; only writing the
//   empty string blanks a cell; a cell never written reads as "".
// - putAwayHidden() moves the texts hidden beyond the counts, when there are
//   many, out of the per-cell store into one packed block (a few bytes a
//   cell instead of about eighty); what every read returns stays the same,
//   and a text comes back into the per-cell store when a count shows it again
//   or a write reaches it. Why: the ticker reads hidden rows, so they must
//   stay, but a page of ten thousand rows followed by small ones would
//   otherwise keep megabytes of hidden cells for good.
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
    // Hidden texts put away, column-major: for each column its first entry;
    // each entry's text ends where the next one's begins.
    struct Packed {
        struct Entry {
            int row;
            std::uint32_t end;  // kTaken set once the text went back or was overwritten
        };
        std::vector<std::pair<int, std::size_t>> columns;
        std::vector<Entry> entries;
        std::string text;
        std::size_t live = 0;
    };
    static constexpr std::uint32_t kTaken = std::uint32_t{1} << 31;

    // Entries of col with rows in [rowFrom, rowTo), as indexes [first, last).
    std::pair<std::size_t, std::size_t> packedRange(int col, int rowFrom, int rowTo) const;
    std::string_view packedText(std::size_t i) const;
    // visit(position, text) for every text put away, in column-major order.
    template <typename Visit>
    void eachPutAway(Visit visit) const;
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
    Packed m_packed;
};
