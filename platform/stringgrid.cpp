/*
 * Keeps cell texts in a sorted map and, on request, packs hidden ones into one string with a
 * sorted index of end offsets. Reads try the map first, then the packed block by binary search.
 * Growing a count or writing a cell retires the packed entries it reaches by marking them, so the
 * other offsets stay valid, and the block is freed once no unmarked entry is left.
 */
#include "platform/stringgrid.h"

#include <algorithm>

namespace {

// Fewer hidden cells than this stay where they are: a quote page's own
// reset hides a few dozen every time.
constexpr std::size_t kPutAwayFrom = 1024;

}  // namespace

void StringGrid::setColCount(int n) {
    // This must run before the count changes, as the old count is where the newly shown range
    // starts: growing from 5 to 8 columns brings back columns 5, 6 and 7, in the rows within the
    // row count.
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
    const std::size_t i = liveAt(col, row);
    return i < m_putAway.size() ? std::string(putAwayText(i)) : std::string();
}

void StringGrid::setCell(int col, int row, std::string text) {
    ++m_revision;
    // The packed text is retired even when the new text is empty; otherwise a blanked cell would
    // read its old text from the block again.
    if (const std::size_t i = liveAt(col, row); i < m_putAway.size()) take(i);
    if (text.empty())
        m_cells.erase({col, row});
    else
        m_cells[{col, row}] = std::move(text);
}

StringGrid::Cells StringGrid::stored() const {
    Cells all = m_cells;
    for (std::size_t i = 0; i < m_putAway.size(); ++i)
        if (!(m_putAway[i].end & kTaken))
            all.emplace(std::pair{m_putAway[i].col, m_putAway[i].row}, std::string(putAwayText(i)));
    return all;
}

// Leaves the revision alone, since no read gives a different result afterwards.
void StringGrid::putAwayHidden() {
    std::vector<std::pair<std::pair<int, int>, std::string_view>> away;
    std::size_t bytes = 0;
    for (const auto& [pos, text] : m_cells)
        if (pos.first >= m_colCount || pos.second >= m_rowCount) {
            away.emplace_back(pos, text);
            bytes += text.size();
        }
    if (away.size() < kPutAwayFrom) return;
    const std::size_t fromCells = away.size();
    // Entries still live in the old block are packed again, because the new block replaces it
    // whole; taken ones drop out here.
    for (std::size_t i = 0; i < m_putAway.size(); ++i)
        if (!(m_putAway[i].end & kTaken)) {
            away.emplace_back(std::pair{m_putAway[i].col, m_putAway[i].row}, putAwayText(i));
            bytes += away.back().second.size();
        }
    // Offsets must stay below the taken mark; that much stays as it is.
    if (bytes >= kTaken) return;
    // Both runs are already in column, row order, so a merge is enough to give the order that
    // firstAt's binary search needs.
    std::inplace_merge(away.begin(), away.begin() + static_cast<std::ptrdiff_t>(fromCells),
                       away.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Built aside, because the views in away still point into the map's strings and the old block.
    std::vector<PutAway> entries;
    std::string text;
    entries.reserve(away.size());
    text.reserve(bytes);
    for (const auto& [pos, part] : away) {
        text.append(part);
        entries.push_back({pos.first, pos.second, static_cast<std::uint32_t>(text.size())});
    }
    for (std::size_t i = 0; i < fromCells; ++i) m_cells.erase(away[i].first);
    m_putAway = std::move(entries);
    m_putAwayText = std::move(text);
    m_putAwayLive = m_putAway.size();
}

std::size_t StringGrid::firstAt(int col, int row) const {
    const auto it = std::lower_bound(m_putAway.begin(), m_putAway.end(), std::pair{col, row},
                                     [](const PutAway& e, const std::pair<int, int>& pos) {
                                         return std::pair{e.col, e.row} < pos;
                                     });
    return static_cast<std::size_t>(it - m_putAway.begin());
}

std::size_t StringGrid::liveAt(int col, int row) const {
    const std::size_t i = firstAt(col, row);
    const bool live = i < m_putAway.size() && m_putAway[i].col == col && m_putAway[i].row == row &&
                      !(m_putAway[i].end & kTaken);
    return live ? i : m_putAway.size();
}

std::string_view StringGrid::putAwayText(std::size_t i) const {
    // An entry begins where its predecessor ends, taken or not, hence the mask: with ends 2 and 5,
    // entry 1 is the 3 bytes from offset 2.
    const std::uint32_t begin = i == 0 ? 0 : m_putAway[i - 1].end & ~kTaken;
    return std::string_view(m_putAwayText).substr(begin, (m_putAway[i].end & ~kTaken) - begin);
}

void StringGrid::take(std::size_t i) {
    m_putAway[i].end |= kTaken;
    if (--m_putAwayLive > 0) return;
    // The last one gone: the block goes too.
    std::vector<PutAway>().swap(m_putAway);
    std::string().swap(m_putAwayText);
}

void StringGrid::bringBack(int colFrom, int colTo, int rowFrom, int rowTo) {
    if (rowFrom >= rowTo) return;
    // Through the put-away columns only, skipping what lies outside the rows.
    for (std::size_t i = firstAt(colFrom, rowFrom);
         i < m_putAway.size() && m_putAway[i].col < colTo;) {
        // A copy, since take() may free the vector; the loop test then sees size 0 and stops.
        const PutAway e = m_putAway[i];
        if (e.row < rowFrom || e.row >= rowTo) {
            // For rows 10 to 19, an entry at column 3, row 4 jumps to (3, 10), and one at row 25
            // to (4, 10). Both lie past the entry, so the loop moves on.
            i = firstAt(e.row < rowFrom ? e.col : e.col + 1, rowFrom);
            continue;
        }
        if (!(e.end & kTaken)) {
            m_cells.emplace(std::pair{e.col, e.row}, std::string(putAwayText(i)));
            take(i);
        }
        ++i;
    }
}
