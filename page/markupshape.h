#pragma once
// What decides how long the HTML parser takes on a page, read before it runs.
//
// Contract:
// - depth is how deep the markup would nest (html and body included), by the
//   parsing rules that decide it: void elements, implied ends of p, li,
//   cells, rows and tables, end tags only within their scope, formatting
//   elements opened again, svg and math and what breaks out of them, the
//   raw text of script, style and the like. It may come out deeper than the
//   parser's tree, never much shallower.
// - Reading stops once the depth passes stopAbove or the elements opened
//   again pass kMaxReopened; what it read so far is the answer.
// - No Qt; safe to call from any thread.

#include <cstddef>
#include <string_view>

// The parser opens again the formatting elements (b, font, ...) that a
// paragraph or cell closed, in every new one: with many distinct ones that
// makes its tree grow with the square of the page. Real pages do it a few
// times.
constexpr std::size_t kMaxReopened = 100000;

struct MarkupShape {
    std::size_t depth = 0;
    std::size_t mostAttributes = 0;  // on one tag
    std::size_t reopened = 0;        // formatting elements the parser opens again
};

MarkupShape markupShape(std::string_view markup, std::size_t stopAbove);
