#pragma once
// HTML escaping of text bytes: for the pages the quote server writes and the
// body markup the page layer serialises.
//
// Contract:
// - & < > become &amp; &lt; &gt;; " becomes &quot; when quotes are escaped
//   (text that may stand in a double-quoted attribute value) and stays
//   otherwise. Every other byte passes unchanged, so UTF-8 and the ANSI code
//   pages (whose bytes 00 to 7F are ASCII) keep their characters.
// - The text is taken whole, NUL bytes included.
// - No Qt.

#include <string>
#include <string_view>

enum class HtmlQuotes { Kept, Escaped };

void appendHtmlEscaped(std::string& out, std::string_view text, HtmlQuotes quotes);

// text with every special character escaped, quotes included.
std::string htmlEscape(std::string_view text);
