#pragma once
// Test helpers: a Big5 page as UTF-8, and the keyed table of a page read the
// way the ticker reads it (tag and text runs; the table holding a cell whose
// text run is exactly the key; the key's row first; each cell's trimmed texts
// joined with ","). Kept apart from the program's own extraction so the
// server's tests stand on their own.

#include "platform/codepage.h"
#include "platform/converter.h"

#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pagetest {

inline std::string big5ToUtf8(std::string_view big5) {
    Converter converter("windows-950");
    std::u16string text;
    if (converter.decodeStrict(big5, text) != Converter::Result::Ok)
        throw std::runtime_error("page is not valid Big5");
    return utf16ToUtf8(text);
}

inline std::string toBig5(std::string_view utf8) {
    Converter fromUtf8("UTF-8");
    Converter big5("windows-950");
    std::u16string text;
    std::string out;
    if (fromUtf8.decodeStrict(utf8, text) != Converter::Result::Ok || !big5.encodeStrict(text, out))
        throw std::runtime_error("text has no Big5 form");
    return out;
}

using Rows = std::vector<std::vector<std::string>>;

inline std::string upperName(std::string_view tag) {
    std::string name;
    std::size_t i = 1;
    if (i < tag.size() && tag[i] == '/') name += tag[i++];
    while (i < tag.size() && std::isalnum(static_cast<unsigned char>(tag[i])))
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(tag[i++])));
    return name;
}

inline std::string trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
    return std::string(s);
}

// The rows of the keyed table from the key's row on (row 0 has all its
// cells, so callers can see where the key stands), or nullopt.
inline std::optional<Rows> keyedTable(std::string_view html, std::string_view key = "交易") {
    Rows rows;
    bool matched = false, inRow = false, inCell = false;
    std::vector<std::string> row;
    std::string cell;
    std::optional<Rows> found;
    std::size_t i = 0;
    const auto endCell = [&] {
        if (inCell) row.push_back(cell);
        cell.clear();
        inCell = false;
    };
    const auto endRow = [&] {
        endCell();
        if (inRow && matched) rows.push_back(row);
        row.clear();
        inRow = false;
    };
    while (i < html.size()) {
        if (html[i] == '<') {
            const std::size_t end = html.find('>', i);
            const std::string_view tag = html.substr(i, end == html.npos ? html.npos : end - i + 1);
            i = end == html.npos ? html.size() : end + 1;
            const std::string name = upperName(tag);
            if (name == "TABLE" || name == "/TABLE") {
                endRow();
                if (matched && !found) found = rows;
                matched = false;
                rows.clear();
            } else if (name == "TR") {
                endRow();
                inRow = true;
            } else if (name == "/TR") {
                endRow();
            } else if ((name == "TD" || name == "TH") && inRow) {
                endCell();
                inCell = true;
            } else if (name == "/TD" || name == "/TH") {
                endCell();
            }
            continue;
        }
        const std::size_t end = html.find('<', i);
        const std::string_view text = html.substr(i, end == html.npos ? html.npos : end - i);
        i = end == html.npos ? html.size() : end;
        if (!inCell) continue;
        if (!matched && text == key) {
            matched = true;
            rows.clear();
        }
        const std::string t = trimmed(text);
        if (t.empty()) continue;
        if (!cell.empty()) cell += ",";
        cell += t;
    }
    endRow();
    if (matched && !found) found = rows;
    return found;
}

}  // namespace pagetest
