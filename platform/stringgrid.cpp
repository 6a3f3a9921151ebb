#include "platform/stringgrid.h"

#include <algorithm>

namespace {

// Fewer hidden cells than this stay where they are: a quote page's own
// reset hides a few dozen every time.
constexpr std::size_t kPutAwayFrom = 1024;

}  // namespace

void StringGrid::setColCount(int n) {
    if (n > m_colCount) bringBack(m_colCount, n, 0, m_rowCount);
    m_colCount = n;
    ++m_revision;
}

void StringGrid::setRowCount(int n) {
    if (n > m_rowCount) bringBack(0, m_colCount, m_rowCount, n);
    m_rowCount = n;
    ++m_revision;
}

std::string StringGrid::cell(int col, int row) const {
    if (auto it = m_cells.find({col, row}); it != m_cells.end()) return it->second;
    const auto [first, last] = packedRange(col, row, row + 1);
    return first == last ? std::string() : std::string(packedText(first));
}

void StringGrid::setCell(int col, int row, std::string text) {
    ++m_revision;
    const auto [first, last] = packedRange(col, row, row + 1);
    if (first != last) take(first);
    if (text.empty())
        m_cells.erase({col, row});
    else
        m_cells[{col, row}] = std::move(text);
}

template <typename Visit>
void StringGrid::eachPutAway(Visit visit) const {
    for (std::size_t c = 0; c < m_packed.columns.size(); ++c) {
        const std::size_t last = c + 1 < m_packed.columns.size() ? m_packed.columns[c + 1].second
                                                                 : m_packed.entries.size();
        for (std::size_t i = m_packed.columns[c].second; i < last; ++i)
            if (!(m_packed.entries[i].end & kTaken))
                visit(std::pair{m_packed.columns[c].first, m_packed.entries[i].row}, packedText(i));
    }
}

StringGrid::Cells StringGrid::stored() const {
    Cells all = m_cells;
    eachPutAway([&all](std::pair<int, int> pos, std::string_view text) {
        all.emplace(pos, std::string(text));
    });
    return all;
}

void StringGrid::putAwayHidden() {
    auto hidden = [this](const std::pair<int, int>& pos) {
        return pos.first >= m_colCount || pos.second >= m_rowCount;
    };
    std::vector<std::pair<std::pair<int, int>, std::string_view>> away;
    std::size_t bytes = 0;
    for (const auto& [pos, text] : m_cells)
        if (hidden(pos)) {
            away.emplace_back(pos, text);
            bytes += text.size();
        }
    if (away.size() < kPutAwayFrom) return;
    const std::size_t fromMap = away.size();
    eachPutAway([&](std::pair<int, int> pos, std::string_view text) {
        away.emplace_back(pos, text);
        bytes += text.size();
    });
    // Offsets must stay below the taken mark; a block that large stays as it is.
    if (bytes >= kTaken) return;
    std::inplace_merge(away.begin(), away.begin() + static_cast<std::ptrdiff_t>(fromMap),
                       away.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    Packed packed;
    packed.entries.reserve(away.size());
    packed.text.reserve(bytes);
    for (const auto& [pos, text] : away) {
        if (packed.columns.empty() || packed.columns.back().first != pos.first)
            packed.columns.emplace_back(pos.first, packed.entries.size());
        packed.text.append(text);
        packed.entries.push_back({pos.second, static_cast<std::uint32_t>(packed.text.size())});
    }
    packed.live = away.size();
    for (std::size_t i = 0; i < fromMap; ++i) m_cells.erase(away[i].first);
    m_packed = std::move(packed);
}

std::pair<std::size_t, std::size_t> StringGrid::packedRange(int col, int rowFrom, int rowTo) const {
    const auto& columns = m_packed.columns;
    auto c = std::lower_bound(columns.begin(), columns.end(), col,
                              [](const auto& column, int value) { return column.first < value; });
    if (c == columns.end() || c->first != col) return {0, 0};
    const auto begin = m_packed.entries.begin() + static_cast<std::ptrdiff_t>(c->second);
    const auto end =
        std::next(c) == columns.end()
            ? m_packed.entries.end()
            : m_packed.entries.begin() + static_cast<std::ptrdiff_t>(std::next(c)->second);
    auto byRow = [](const Packed::Entry& e, int row) { return e.row < row; };
    const auto first = std::lower_bound(begin, end, rowFrom, byRow);
    const auto last = std::lower_bound(first, end, rowTo, byRow);
    std::size_t from = static_cast<std::size_t>(first - m_packed.entries.begin());
    std::size_t to = static_cast<std::size_t>(last - m_packed.entries.begin());
    // A single cell that went back already reads from the per-cell store.
    if (to == from + 1 && (m_packed.entries[from].end & kTaken)) return {0, 0};
    return {from, to};
}

std::string_view StringGrid::packedText(std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : m_packed.entries[i - 1].end & ~kTaken;
    const std::uint32_t end = m_packed.entries[i].end & ~kTaken;
    return std::string_view(m_packed.text).substr(begin, end - begin);
}

void StringGrid::take(std::size_t i) {
    Packed::Entry& e = m_packed.entries[i];
    if (e.end & kTaken) return;
    e.end |= kTaken;
    if (--m_packed.live == 0) m_packed = Packed{};
}

void StringGrid::bringBack(int colFrom, int colTo, int rowFrom, int rowTo) {
    if (m_packed.live == 0 || colFrom >= colTo || rowFrom >= rowTo) return;
    // Columns are few and far apart from the rows a count may span: walk the
    // put-away columns rather than every column number in the range.
    std::vector<int> cols;
    for (const auto& column : m_packed.columns)
        if (column.first >= colFrom && column.first < colTo) cols.push_back(column.first);
    for (int col : cols) {
        const auto [first, last] = packedRange(col, rowFrom, rowTo);
        for (std::size_t i = first; i < last && m_packed.live > 0; ++i) {
            if (m_packed.entries[i].end & kTaken) continue;
            m_cells.emplace(std::pair{col, m_packed.entries[i].row}, std::string(packedText(i)));
            take(i);
        }
        if (m_packed.live == 0) return;
    }
}
