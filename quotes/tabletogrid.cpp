#include "quotes/tabletogrid.h"

#include "platform/ascii.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace {

enum class Token { TableStart, TableEnd, RowStart, RowEnd, CellStart, CellEnd, OtherTag, Text };

// Every literal starts with "<T" or "</T", so one look at the first bytes
// settles nearly every token; the full tests only run for those.
Token classify(std::string_view t) {
    const auto starts = [t](std::string_view literal) {
        return ascii::startsWithNoCase(t, literal);
    };
    if (t.empty() || t[0] != '<') return Token::Text;
    if (t.size() < 4) return Token::OtherTag;
    if (t[1] == '/') {
        if (ascii::toLower(t[2]) != 't') return Token::OtherTag;
        if (starts("</TABLE ")) return Token::TableEnd;
        if (starts("</TR ")) return Token::RowEnd;
        if (starts("</TD ") || starts("</TH ")) return Token::CellEnd;
        return Token::OtherTag;
    }
    if (ascii::toLower(t[1]) != 't') return Token::OtherTag;
    if (starts("<TABLE ")) return Token::TableStart;
    if (starts("<TR ")) return Token::RowStart;
    if (starts("<TD ") || starts("<TH ")) return Token::CellStart;
    return Token::OtherTag;
}

// The cell writes of one extraction, collected and applied to the grid at the
// end. A quote page is fetched again every few seconds and comes back nearly
// the same, so writing through would erase and re-insert every captured cell
// of the grid's store each time; collected, a cell whose text comes out as
// it was is not touched at all.
//
// Every write of the walk is a blank, the key, or a non-empty trimmed text
// joined with "," to what the cell holds, so a cell's final text is: its old
// text (unless a blank or the key came after it), then the texts written
// since, the empty ones left out, joined with ",". The parts are views into
// the token list, which outlives the walk.
//
// The collected cells form a dense block (rows times the widest row), so a
// page that opens far more cells than a quote table has would need memory
// for all of them: past maxCells, what is collected is applied and the rest
// of the walk writes straight through to the grid, which gives the same grid.
class CellWrites {
public:
    CellWrites(StringGrid& grid, std::size_t maxCells) : m_grid(grid), m_maxCells(maxCells) {}

    void blank(int col, int row) {
        if (Cell* cell = slot(col, row)) {
            *cell = Cell{};
            cell->touched = true;
        } else if (!m_grid.cell(col, row).empty()) {
            m_grid.setCell(col, row, std::string());
        }
    }

    void overwrite(int col, int row, std::string_view text) {
        if (Cell* cell = slot(col, row)) {
            *cell = Cell{};
            cell->touched = true;
            if (!text.empty()) append(*cell, text);
        } else {
            m_grid.setCell(col, row, std::string(text));
        }
    }

    void join(int col, int row, std::string_view text) {
        if (Cell* cell = slot(col, row)) {
            if (!cell->touched) {
                cell->touched = true;
                cell->keepsOld = true;
            }
            append(*cell, text);
            return;
        }
        const std::string& old = m_grid.cell(col, row);
        if (old.empty()) {
            m_grid.setCell(col, row, std::string(text));
        } else {
            std::string joined;
            joined.reserve(old.size() + 1 + text.size());
            joined.append(old).append(1, ',').append(text);
            m_grid.setCell(col, row, std::move(joined));
        }
    }

    void finish() {
        if (!m_direct) apply();
    }

private:
    struct Part {
        std::string_view text;
        int next;
    };
    struct Cell {
        bool touched = false;
        bool keepsOld = false;
        int head = -1;
        int tail = -1;
    };

    std::size_t index(int col, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_stride) +
               static_cast<std::size_t>(col);
    }

    // The collected cell, or nullptr once writes go straight to the grid.
    Cell* slot(int col, int row) {
        if (m_direct) return nullptr;
        if (col >= m_stride || row >= m_rows) {
            const std::size_t rows = static_cast<std::size_t>(std::max(m_rows, row + 1));
            std::size_t stride = static_cast<std::size_t>(m_stride);
            if (col >= m_stride) {
                stride = std::max<std::size_t>({static_cast<std::size_t>(col) + 1, stride * 2, 8});
                if (rows * stride > m_maxCells) stride = static_cast<std::size_t>(col) + 1;
            }
            if (rows * stride > m_maxCells) {
                apply();
                m_direct = true;
                std::vector<Cell>().swap(m_cells);
                std::vector<Part>().swap(m_parts);
                return nullptr;
            }
            if (stride != static_cast<std::size_t>(m_stride)) widen(static_cast<int>(stride));
            if (row >= m_rows) {
                m_rows = row + 1;
                m_cells.resize(rows * stride);
            }
        }
        return &m_cells[index(col, row)];
    }

    void widen(int stride) {
        std::vector<Cell> cells(static_cast<std::size_t>(m_rows) *
                                static_cast<std::size_t>(stride));
        for (int r = 0; r < m_rows; ++r)
            std::copy_n(m_cells.begin() + static_cast<std::ptrdiff_t>(index(0, r)), m_stride,
                        cells.begin() + static_cast<std::ptrdiff_t>(r) * stride);
        m_cells = std::move(cells);
        m_stride = stride;
    }

    void append(Cell& cell, std::string_view text) {
        const int part = static_cast<int>(m_parts.size());
        m_parts.push_back({text, -1});
        if (cell.tail >= 0)
            m_parts[static_cast<std::size_t>(cell.tail)].next = part;
        else
            cell.head = part;
        cell.tail = part;
    }

    // The cell's parts joined with "," equal text.
    bool equals(const Cell& cell, std::string_view text) const {
        std::size_t pos = 0;
        for (int p = cell.head; p >= 0; p = m_parts[static_cast<std::size_t>(p)].next) {
            if (p != cell.head) {
                if (pos >= text.size() || text[pos] != ',') return false;
                ++pos;
            }
            const std::string_view part = m_parts[static_cast<std::size_t>(p)].text;
            if (text.substr(pos, part.size()) != part) return false;
            pos += part.size();
        }
        return pos == text.size();
    }

    // Walks the store column by column alongside the collected cells (both
    // in column-major order), so a page that changes little costs one pass
    // and no lookups; the changes are made after the pass.
    void apply() {
        const auto& stored = m_grid.cells();
        std::vector<std::pair<std::pair<int, int>, std::string>> changes;
        for (int col = 0; col < m_stride; ++col) {
            auto it = stored.lower_bound({col, 0});
            for (int row = 0; row < m_rows; ++row) {
                const Cell& cell = m_cells[index(col, row)];
                if (!cell.touched) continue;
                const std::pair<int, int> pos{col, row};
                while (it != stored.end() && it->first < pos) ++it;
                // Every text within the counts is in the per-cell store; one
                // beyond them (the key's) may be put away.
                const bool inStore = it != stored.end() && it->first == pos;
                std::string putAway;
                if (!inStore && (col >= m_grid.ColCount() || row >= m_grid.RowCount()))
                    putAway = m_grid.cell(col, row);
                const std::string& old = inStore ? it->second : putAway;
                if (!cell.keepsOld && equals(cell, old)) continue;
                std::string text = cell.keepsOld ? old : std::string();
                for (int p = cell.head; p >= 0; p = m_parts[static_cast<std::size_t>(p)].next) {
                    if (!text.empty()) text += ',';
                    text += m_parts[static_cast<std::size_t>(p)].text;
                }
                changes.emplace_back(pos, std::move(text));
            }
        }
        for (auto& [pos, text] : changes) m_grid.setCell(pos.first, pos.second, std::move(text));
    }

    StringGrid& m_grid;
    const std::size_t m_maxCells;
    bool m_direct = false;
    int m_stride = 0;
    int m_rows = 0;
    std::vector<Cell> m_cells;
    std::vector<Part> m_parts;
};

}  // namespace

void TableToGrid(const TokenList& tokens, const std::string& key, StringGrid& grid,
                 std::size_t maxCollectedCells) {
    grid.setFixedCols(1);
    grid.setFixedRows(1);
    grid.setRowCount(2);
    grid.setColCount(2);
    CellWrites writes(grid, maxCollectedCells);
    writes.blank(0, 0);
    writes.blank(0, 1);
    writes.blank(1, 0);
    writes.blank(1, 1);

    auto blankRow = [&](int row) {
        for (int c = 0, cols = grid.ColCount(); c < cols; ++c) writes.blank(c, row);
    };
    auto blankCol = [&](int col) {
        for (int r = 0, rows = grid.RowCount(); r < rows; ++r) writes.blank(col, r);
    };

    // 64 bits: a list can hold more table tags than an int counts.
    std::int64_t depth = 0;
    bool matched = false;
    bool inRow = false;
    bool inCell = false;
    int rowNumber = 0;
    int cellNumber = 0;

    auto clearState = [&] {
        matched = inRow = inCell = false;
        rowNumber = cellNumber = 0;
    };

    for (const std::string& token : tokens) {
        const Token kind = classify(token);
        if (kind == Token::TableStart) {
            ++depth;
            clearState();
            continue;
        }
        if (kind == Token::TableEnd) {
            --depth;
            clearState();
            continue;
        }
        if (depth <= 0) continue;
        if (kind == Token::RowStart) {
            inRow = true;
            inCell = false;
            cellNumber = 0;
            ++rowNumber;
            if (matched) {
                if (grid.RowCount() < rowNumber) grid.setRowCount(rowNumber);
                blankRow(grid.RowCount() - 1);
            }
            continue;
        }
        if (kind == Token::RowEnd) {
            inRow = inCell = false;
            cellNumber = 0;
            continue;
        }
        if (!inRow) continue;
        if (kind == Token::CellStart) {
            inCell = true;
            ++cellNumber;
            if (matched && grid.ColCount() < cellNumber) {
                grid.setColCount(cellNumber);
                blankCol(grid.ColCount() - 1);
            }
            continue;
        }
        if (kind == Token::CellEnd) {
            inCell = false;
            continue;
        }
        if (!inCell || kind == Token::OtherTag) continue;

        if (!matched) {
            if (token == key) {
                matched = true;
                rowNumber = 1;
                blankRow(grid.RowCount() - 1);
                writes.overwrite(cellNumber - 1, 0, token);
            }
            continue;
        }

        const std::string_view text = ascii::trim(token, ascii::blankOrControl);
        if (!text.empty()) writes.join(cellNumber - 1, rowNumber - 1, text);
    }

    writes.finish();
    grid.putAwayHidden();
}
