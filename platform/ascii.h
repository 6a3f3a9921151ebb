#pragma once
// ASCII character tests, case folding and trimming for byte strings.
//
// Contract:
// - Only the ASCII letters, digits and the named space bytes count; every
//   byte of 0x80 and above is left as it is and matches no test, so a
//   double-byte character of a code page is never split or changed.
// - Locale-free (unlike <cctype>), constexpr, header-only, no Qt: every
//   library of the program may use it, quotes/ among them.
// - trim takes the test for the bytes it drops, since each format trims its
//   own set: the program's strings the bytes 0x00 to 0x20 (blankOrControl),
//   HTML its five space characters (htmlSpace), HTTP blanks and tabs
//   (httpSpace).

#include <string>
#include <string_view>

namespace ascii {

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char toLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

inline std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = toLower(c);
    return out;
}

// The bytes 0x00 to 0x20: controls and the blank.
constexpr bool blankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// Tab, line feed, form feed, carriage return and the blank.
constexpr bool htmlSpace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The blank and the tab.
constexpr bool httpSpace(char c) {
    return c == ' ' || c == '\t';
}

template <typename Drop>
constexpr std::string_view trim(std::string_view s, Drop drop) {
    while (!s.empty() && drop(s.front())) s.remove_prefix(1);
    while (!s.empty() && drop(s.back())) s.remove_suffix(1);
    return s;
}

constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toLower(a[i]) != toLower(b[i])) return false;
    return true;
}

constexpr bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace ascii
