/*
 * Turns a list of strings into text tokens and tag tokens with a small state machine. Each item is
 * converted to UTF-16, and each unit goes back to code page bytes before it is compared or stored.
 * The state lives outside the loop over items, so a tag, a quoted value or a run of text may begin
 * in one item and end in a later one.
 */
#pragma once
// The splitter's rule followed literally, one UTF-16 code unit at a time,
// sharing nothing with the fast scanner but the code page: what the tests and
// the fuzz target hold the scanner to.

#include "platform/codepage.h"
#include "quotes/splittags.h"

#include <string>
#include <vector>

namespace splittags_reference {

// Compares bytes as unsigned: with a signed char, a lead byte such as 0xA5 would be negative, sort
// below the space and be dropped as a control character.
inline bool lessThan(const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

inline TokenList SplitTagsReference(const std::vector<std::string>& source, const CodePage& page) {
    TokenList tokens;
    bool inTag = false, inAttributes = false, inQuotes = false;
    std::string tagName, attributeText, quoteCharacter, quotedValue, textRun;
    for (const std::string& item : source) {
        const std::u16string units = page.toUtf16(item);
        for (char16_t unit : units) {
            const std::string c(page.unitBytes(unit));
            // Runs before any state is looked at, so control characters vanish even inside quotes,
            // and a tab doesn't end a tag name: "<a", tab, "b>" gives "<ab >".
            if (lessThan(c, " ")) continue;
            if (!inTag) {
                if (c == "<") {
                    if (!textRun.empty()) tokens.push_back(textRun);
                    textRun.clear();
                    inTag = true;
                    tagName.clear();
                    attributeText.clear();
                    inAttributes = false;
                } else {
                    textRun += c;
                }
                continue;
            }
            if (inQuotes) {
                if (c == quoteCharacter) {
                    // Quoted text joins the attributes only once its quote closes, so a ">" or the
                    // other quote character inside it is plain text.
                    attributeText = attributeText + quoteCharacter + quotedValue + quoteCharacter;
                    inQuotes = false;
                    quoteCharacter.clear();
                    quotedValue.clear();
                } else {
                    quotedValue += c;
                }
                continue;
            }
            if (c == "\"" || c == "'") {
                inQuotes = true;
                quotedValue.clear();
                quoteCharacter = c;
            } else if (c == ">") {
                // The space is written even without attributes: "<TD>" becomes "<TD >".
                tokens.push_back("<" + tagName + " " + attributeText + ">");
                inTag = false;
                tagName.clear();
                attributeText.clear();
                inAttributes = false;
            } else if (inAttributes) {
                attributeText += c;
            } else if (c == " ") {
                // Only the first space separates name from attributes; later ones are kept as
                // attribute text.
                inAttributes = true;
                attributeText.clear();
            } else {
                tagName += c;
            }
        }
    }
    // Trailing text still becomes a token, but a tag left open at the end is dropped.
    if (!textRun.empty()) tokens.push_back(textRun);
    return tokens;
}

}  // namespace splittags_reference

using splittags_reference::SplitTagsReference;
