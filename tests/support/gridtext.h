#pragma once
// Helpers for the quote grid tests: token lists written compactly, and the
// visible part of a grid rendered as text so expectations read like tables.

#include "platform/stringgrid.h"

#include <string>
#include <string_view>
#include <vector>

// Tokens separated by "|" (tokens themselves keep their blanks):
// "<TR >|<TD >|a" -> {"<TR >", "<TD >", "a"}.
inline std::vector<std::string> toks(std::string_view spec) {
    std::vector<std::string> out;
    if (spec.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = spec.find('|', start);
        out.emplace_back(
            spec.substr(start, bar == std::string_view::npos ? spec.npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return out;
}

// "ColCount x RowCount" on the first line, then every visible row with its
// cells separated by "|"; blank cells stay empty.
inline std::string gridText(const StringGrid& grid) {
    std::string out = std::to_string(grid.ColCount()) + "x" + std::to_string(grid.RowCount());
    for (int r = 0; r < grid.RowCount(); ++r) {
        out += '\n';
        for (int c = 0; c < grid.ColCount(); ++c) {
            if (c > 0) out += '|';
            out += grid.cell(c, r);
        }
    }
    return out;
}

// A grid as the main window has it after some earlier page: 5 x 5 with
// every cell of a 10 x 10 store holding a text that must never show again.
inline StringGrid dirtyGrid() {
    StringGrid grid(5, 5);
    for (int c = 0; c < 10; ++c)
        for (int r = 0; r < 10; ++r)
            grid.setCell(c, r, " old" + std::to_string(c) + "/" + std::to_string(r) + " ");
    return grid;
}
