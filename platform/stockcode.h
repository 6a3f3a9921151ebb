#pragma once
// What a stock code looks like, shared by the ticker's request and the quote
// server's gateway, so the two agree on which characters make a code.
//
// Contract:
// - A code character is an ASCII digit or letter; nothing else (no full-width
//   digits, no blanks, no punctuation).
// - The exchange's codes are 4 to 6 code characters: four for most shares,
//   five for most ETFs and preferred shares (00878, 2881A), six for
//   leveraged and bond ETFs (00631L, 00679B).
// - leadingCodeLength counts the code characters at the start of a text, in
//   whatever units the text is made of (bytes or UTF-16 units: both count an
//   ASCII character as one).
// - No Qt; header only.

#include <cstddef>
#include <string_view>

inline constexpr std::size_t kShortestExchangeCode = 4;
inline constexpr std::size_t kLongestExchangeCode = 6;

template <typename Char>
constexpr bool isCodeChar(Char c) {
    return (c >= Char('0') && c <= Char('9')) || (c >= Char('A') && c <= Char('Z')) ||
           (c >= Char('a') && c <= Char('z'));
}

template <typename Char>
constexpr std::size_t leadingCodeLength(std::basic_string_view<Char> text) {
    std::size_t n = 0;
    while (n < text.size() && isCodeChar(text[n])) ++n;
    return n;
}
