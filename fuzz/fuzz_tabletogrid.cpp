// libFuzzer target for TableToGrid.
//
// Input: a mode byte, then the key up to the first LF, then the rest.
// Mode bit 0 clear: the rest split at LF is the token list as it is (any
// bytes, so also tokens the splitter never makes: empty ones, control bytes).
// Mode bit 0 set: the rest is one page of markup run through SplitTags.
// Mode bits 1-2 pick the bound on held-back cell writes (the usual one, or
// small ones that make the walk switch to writing through).
//
// Each token list is extracted into a blank 5 x 5 grid and into one whose
// store is full of texts of an earlier page, and both results must equal
// those of a plain reference walk written straight from the rules (same
// counts, same stored texts). Besides:
// - counts at least 2, fixed row and column 1;
// - in the blank grid a visible cell is blank, or trimmed of bytes
//   0x00-0x20, or a cell of row 0 starting with the key (written untrimmed);
// - outside the counts only row 0 (the key's cell) may change: every earlier
//   text below it is still in the store.
#include "quotes/splittags.h"
#include "quotes/tabletogrid.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int kOldCols = 9;
constexpr int kOldRows = 9;

std::string oldText(int c, int r) {
    return " o" + std::to_string(c) + "," + std::to_string(r) + " ";
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_tabletogrid: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

bool trimmed(std::string_view s) {
    return s.empty() || (static_cast<unsigned char>(s.front()) > 0x20 &&
                         static_cast<unsigned char>(s.back()) > 0x20);
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool visible(const StringGrid& g, int c, int r) {
    return c >= 0 && r >= 0 && c < g.ColCount() && r < g.RowCount();
}

void checkShape(const StringGrid& g, std::size_t tokenCount) {
    check(g.ColCount() >= 2 && g.RowCount() >= 2, "counts below 2");
    check(g.FixedCols() == 1 && g.FixedRows() == 1, "fixed counts not 1");
    // A column needs a cell start and a row a row start.
    check(static_cast<std::size_t>(g.ColCount()) <= std::max<std::size_t>(2, tokenCount),
          "more columns than tokens");
    check(static_cast<std::size_t>(g.RowCount()) <= std::max<std::size_t>(2, tokenCount + 1),
          "more rows than tokens");
}

// The rules, one by one, with nothing clever: an upper-cased copy of the
// token's first n bytes compared with the literal.
std::string upperPrefix(const std::string& token, std::size_t n) {
    std::string head = token.substr(0, n);
    for (char& ch : head)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return head;
}

struct RefGrid {
    int cols = 5, rows = 5, fixedCols = 1, fixedRows = 1;
    std::map<std::pair<int, int>, std::string> cells;
    std::string get(int c, int r) const {
        auto it = cells.find({c, r});
        return it == cells.end() ? std::string() : it->second;
    }
    void set(int c, int r, const std::string& t) {
        if (t.empty())
            cells.erase({c, r});
        else
            cells[{c, r}] = t;
    }
};

void referenceWalk(const TokenList& tokens, const std::string& key, RefGrid& g) {
    g.fixedCols = 1;
    g.fixedRows = 1;
    g.rows = 2;
    g.cols = 2;
    g.set(0, 0, "");
    g.set(0, 1, "");
    g.set(1, 0, "");
    g.set(1, 1, "");
    long long depth = 0;
    bool matched = false, inRow = false, inCell = false;
    int rowNumber = 0, cellNumber = 0;
    for (const std::string& t : tokens) {
        if (upperPrefix(t, 7) == "<TABLE " || upperPrefix(t, 8) == "</TABLE ") {
            depth += upperPrefix(t, 7) == "<TABLE " ? 1 : -1;
            matched = inRow = inCell = false;
            rowNumber = cellNumber = 0;
        } else if (depth <= 0) {
        } else if (upperPrefix(t, 4) == "<TR ") {
            inRow = true;
            inCell = false;
            cellNumber = 0;
            rowNumber++;
            if (matched) {
                if (g.rows < rowNumber) g.rows = rowNumber;
                for (int c = 0; c < g.cols; c++) g.set(c, g.rows - 1, "");
            }
        } else if (upperPrefix(t, 5) == "</TR ") {
            inRow = inCell = false;
            cellNumber = 0;
        } else if (!inRow) {
        } else if (upperPrefix(t, 4) == "<TD " || upperPrefix(t, 4) == "<TH ") {
            inCell = true;
            cellNumber++;
            if (matched && g.cols < cellNumber) {
                g.cols = cellNumber;
                for (int r = 0; r < g.rows; r++) g.set(g.cols - 1, r, "");
            }
        } else if (upperPrefix(t, 5) == "</TD " || upperPrefix(t, 5) == "</TH ") {
            inCell = false;
        } else if (!inCell || t.substr(0, 1) == "<") {
        } else if (!matched) {
            if (t == key) {
                matched = true;
                rowNumber = 1;
                for (int c = 0; c < g.cols; c++) g.set(c, g.rows - 1, "");
                g.set(cellNumber - 1, 0, t);
            }
        } else {
            std::size_t b = 0, e = t.size();
            while (b < e && static_cast<unsigned char>(t[b]) <= 0x20) b++;
            while (e > b && static_cast<unsigned char>(t[e - 1]) <= 0x20) e--;
            if (b == e) continue;
            const std::string text = t.substr(b, e - b);
            const std::string old = g.get(cellNumber - 1, rowNumber - 1);
            g.set(cellNumber - 1, rowNumber - 1, old.empty() ? text : old + "," + text);
        }
    }
}

void checkSame(const StringGrid& g, const RefGrid& ref) {
    check(g.ColCount() == ref.cols && g.RowCount() == ref.rows, "counts differ from the reference");
    check(g.FixedCols() == ref.fixedCols && g.FixedRows() == ref.fixedRows,
          "fixed counts differ from the reference");
    check(g.stored() == ref.cells, "stored texts differ from the reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool splitMarkup = (data[0] & 1) != 0;
    static const std::size_t kBounds[] = {kDefaultMaxCollectedCells, 0, 3, 17};
    const std::size_t bound = kBounds[(data[0] >> 1) & 3];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t lf = rest.find('\n');
    const std::string key(rest.substr(0, lf));
    const std::string_view body =
        lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);

    TokenList tokens;
    if (splitMarkup) {
        SplitTags({std::string(body)}, tokens);
    } else if (!body.empty()) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t next = body.find('\n', start);
            tokens.emplace_back(
                body.substr(start, next == std::string_view::npos ? body.npos : next - start));
            if (next == std::string_view::npos) break;
            start = next + 1;
        }
    }

    StringGrid fresh(5, 5);
    RefGrid freshRef;
    TableToGrid(tokens, key, fresh, bound);
    referenceWalk(tokens, key, freshRef);

    StringGrid old(5, 5);
    RefGrid oldRef;
    for (int c = 0; c < kOldCols; ++c)
        for (int r = 0; r < kOldRows; ++r) {
            old.setCell(c, r, oldText(c, r));
            oldRef.set(c, r, oldText(c, r));
        }
    old.setFixedCols(0);
    old.setFixedRows(0);
    TableToGrid(tokens, key, old, bound);
    referenceWalk(tokens, key, oldRef);

    checkShape(fresh, tokens.size());
    checkShape(old, tokens.size());
    checkSame(fresh, freshRef);
    checkSame(old, oldRef);
    check(fresh.ColCount() == old.ColCount() && fresh.RowCount() == old.RowCount(),
          "counts depend on the earlier store");

    for (int c = 0; c < fresh.ColCount(); ++c)
        for (int r = 0; r < fresh.RowCount(); ++r) {
            const std::string& text = fresh.cell(c, r);
            check(trimmed(text) || (r == 0 && startsWith(text, key)), "untrimmed cell text");
        }
    for (const auto& [pos, text] : fresh.stored()) {
        const auto [c, r] = pos;
        if (!visible(fresh, c, r))
            check(r == 0 && startsWith(text, key), "a text outside the counts other than the key");
    }
    for (int c = 0; c < kOldCols; ++c)
        for (int r = 1; r < kOldRows; ++r)
            if (!visible(old, c, r))
                check(old.cell(c, r) == oldText(c, r), "a hidden text was lost");
    return 0;
}
