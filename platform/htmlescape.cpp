/*
 * Escapes in a single pass, appending to the caller's string, so an ampersand that it writes
 * itself is never escaped again.
 */
#include "platform/htmlescape.h"

void appendHtmlEscaped(std::string& out, std::string_view text, HtmlQuotes quotes) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (quotes == HtmlQuotes::Escaped) {
                    out += "&quot;";
                } else {
                    out.push_back(c);
                }
                break;
            default:
                out.push_back(c);
        }
    }
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    // Only a lower bound: each escape adds three to five bytes, so text with special characters
    // may outgrow it.
    out.reserve(text.size());
    appendHtmlEscaped(out, text, HtmlQuotes::Escaped);
    return out;
}
