#include "quotes/tabletogrid.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace {

enum class Token { TableStart, TableEnd, RowStart, RowEnd, CellStart, CellEnd, OtherTag, Text };

inline unsigned char upperAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The first literal.size() bytes of token, ASCII letters upper-cased, equal
// literal. A token shorter than the literal never matches.
inline bool hasPrefix(std::string_view token, std::string_view literal) {
    if (token.size() < literal.size()) return false;
    for (std::size_t i = 0; i < literal.size(); ++i)
        if (upperAscii(static_cast<unsigned char>(token[i])) !=
            static_cast<unsigned char>(literal[i]))
            return false;
    return true;
}

// Every literal starts with "<T" or "</T", so one look at the first bytes
// settles nearly every token; the full tests only run for those.
Token classify(std::string_view t) {
    if (t.empty() || t[0] != '<') return Token::Text;
    if (t.size() < 4) return Token::OtherTag;
    if (t[1] == '/') {
        if (upperAscii(static_cast<unsigned char>(t[2])) != 'T') return Token::OtherTag;
        if (hasPrefix(t, "</TABLE ")) return Token::TableEnd;
        if (hasPrefix(t, "</TR ")) return Token::RowEnd;
        if (hasPrefix(t, "</TD ") || hasPrefix(t, "</TH ")) return Token::CellEnd;
        return Token::OtherTag;
    }
    if (upperAscii(static_cast<unsigned char>(t[1])) != 'T') return Token::OtherTag;
    if (hasPrefix(t, "<TABLE ")) return Token::TableStart;
    if (hasPrefix(t, "<TR ")) return Token::RowStart;
    if (hasPrefix(t, "<TD ") || hasPrefix(t, "<TH ")) return Token::CellStart;
    return Token::OtherTag;
}

inline bool isTrimmed(unsigned char c) { return c <= 0x20; }

std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isTrimmed(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && isTrimmed(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Blanking a cell that holds nothing is a no-op for the store; checking first
// keeps the common case (fresh rows and columns) to one lookup.
inline void blank(StringGrid& grid, int col, int row) {
    if (!grid.cell(col, row).empty()) grid.setCell(col, row, std::string());
}

void blankRow(StringGrid& grid, int row) {
    const int cols = grid.ColCount();
    for (int c = 0; c < cols; ++c) blank(grid, c, row);
}

void blankCol(StringGrid& grid, int col) {
    const int rows = grid.RowCount();
    for (int r = 0; r < rows; ++r) blank(grid, col, r);
}

}  // namespace

void TableToGrid(const TokenList& tokens, const std::string& key, StringGrid& grid) {
    grid.setFixedCols(1);
    grid.setFixedRows(1);
    grid.setRowCount(2);
    grid.setColCount(2);
    grid.setCell(0, 0, std::string());
    grid.setCell(0, 1, std::string());
    grid.setCell(1, 0, std::string());
    grid.setCell(1, 1, std::string());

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
                blankRow(grid, grid.RowCount() - 1);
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
                blankCol(grid, grid.ColCount() - 1);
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
                blankRow(grid, grid.RowCount() - 1);
                grid.setCell(cellNumber - 1, 0, token);
            }
            continue;
        }

        const std::string_view text = trim(token);
        if (text.empty()) continue;
        const int col = cellNumber - 1;
        const int row = rowNumber - 1;
        const std::string& old = grid.cell(col, row);
        if (old.empty()) {
            grid.setCell(col, row, std::string(text));
        } else {
            std::string joined;
            joined.reserve(old.size() + 1 + text.size());
            joined.append(old).append(1, ',').append(text);
            grid.setCell(col, row, std::move(joined));
        }
    }
}
