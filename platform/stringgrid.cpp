#include "platform/stringgrid.h"

const std::string& StringGrid::cell(int col, int row) const {
    static const std::string blank;
    auto it = m_cells.find({col, row});
    return it == m_cells.end() ? blank : it->second;
}

void StringGrid::setCell(int col, int row, std::string text) {
    ++m_revision;
    if (text.empty())
        m_cells.erase({col, row});
    else
        m_cells[{col, row}] = std::move(text);
}
