#include "page/htmltokenizer.h"

#include "platform/ascii.h"

#include <algorithm>
#include <utility>

namespace {

using ascii::isAlpha;
using ascii::toLower;
constexpr auto isSpace = ascii::htmlSpace;

// "<name" or "</name" at pos, ended by a blank, "/" or ">" as the standard's
// raw text states require ("</scripts" does not end a script).
bool tagAt(std::string_view s, std::size_t pos, std::string_view name, bool end) {
    const std::size_t open = end ? 2 : 1;
    if (s.substr(pos, open) != (end ? "</" : "<")) return false;
    if (!ascii::startsWithNoCase(s.substr(pos + open), name)) return false;
    const std::size_t after = pos + open + name.size();
    return after < s.size() && (isSpace(s[after]) || s[after] == '/' || s[after] == '>');
}

}  // namespace

const std::string* HtmlToken::attribute(std::string_view wanted) const {
    for (const auto& [name, value] : attributes)
        if (name == wanted) return &value;
    return nullptr;
}

HtmlTokenizer::HtmlTokenizer(std::string_view bytes, bool collectAttributes)
    : m_s(bytes), m_collect(collectAttributes) {}

std::size_t HtmlTokenizer::findEndTag(std::size_t from, std::string_view name) const {
    for (std::size_t i = m_s.find("</", from); i != std::string_view::npos;
         i = m_s.find("</", i + 1)) {
        if (tagAt(m_s, i, name, true)) return i;
    }
    return m_s.size();
}

// Script text ends at "</script", except inside "<!--" ... "-->" where a
// "<script" opens a nested run that its own "</script" closes first.
void HtmlTokenizer::readScriptData() {
    constexpr auto npos = std::string_view::npos;
    enum { Normal, Escaped, DoubleEscaped } state = Normal;
    // The next "-->" at or after i, looked up again only once i has passed
    // it. Out of the Normal state i is past a "<!", so 0 is "not yet".
    std::size_t close = 0;
    for (std::size_t i = m_pos;;) {
        const std::size_t lt = m_s.find('<', i);
        if (state != Normal && close < i) close = m_s.find("-->", i);
        if (state != Normal && close != npos && close < lt) {
            state = Normal;
            i = close + 3;
            continue;
        }
        if (lt == npos) break;
        const bool endTag = tagAt(m_s, lt, "script", true);
        if (endTag && state != DoubleEscaped) {
            m_pos = lt;
            return;
        }
        if (state == Normal && m_s.substr(lt, 4) == "<!--") {
            state = Escaped;
            i = lt + 2;  // "<!-->" already ends the escape
        } else if (endTag) {
            state = Escaped;
            i = lt + 8;
        } else if (state == Escaped && tagAt(m_s, lt, "script", false)) {
            state = DoubleEscaped;
            i = lt + 7;
        } else {
            i = lt + 1;
        }
    }
    m_pos = m_s.size();
}

void HtmlTokenizer::readAttributes() {
    const std::size_t n = m_s.size();
    const auto skipBlanks = [&] {
        while (m_pos < n && isSpace(m_s[m_pos])) ++m_pos;
    };
    for (;;) {
        skipBlanks();
        if (m_pos >= n) return;
        const char c = m_s[m_pos];
        if (c == '>') return;
        if (c == '/') {
            ++m_pos;
            if (m_pos < n && m_s[m_pos] == '>') m_token.selfClosing = true;
            continue;
        }
        // The name: its first character may be "=", the rest runs to a blank,
        // "/", ">" or "=".
        const std::size_t nameStart = m_pos++;
        while (m_pos < n && !isSpace(m_s[m_pos]) && m_s[m_pos] != '/' && m_s[m_pos] != '>' &&
               m_s[m_pos] != '=')
            ++m_pos;
        const std::size_t nameEnd = m_pos;
        skipBlanks();
        std::size_t valueStart = m_pos, valueEnd = m_pos;
        if (m_pos < n && m_s[m_pos] == '=') {
            ++m_pos;
            skipBlanks();
            if (m_pos >= n) return;
            const char q = m_s[m_pos];
            if (q == '"' || q == '\'') {
                const std::size_t close = m_s.find(q, m_pos + 1);
                if (close == std::string_view::npos) {
                    m_pos = n;
                    return;
                }
                valueStart = m_pos + 1;
                valueEnd = close;
                m_pos = close + 1;
            } else {
                valueStart = m_pos;
                while (m_pos < n && !isSpace(m_s[m_pos]) && m_s[m_pos] != '>') ++m_pos;
                valueEnd = m_pos;
            }
        }
        ++m_token.attributeCount;
        if (!m_collect || m_token.attributes.size() >= HtmlToken::kMaxKeptAttributes) continue;
        std::string name;
        name.reserve(nameEnd - nameStart);
        for (std::size_t k = nameStart; k < nameEnd; ++k) name.push_back(toLower(m_s[k]));
        if (m_token.attribute(name) == nullptr)
            m_token.attributes.emplace_back(
                std::move(name), std::string(m_s.substr(valueStart, valueEnd - valueStart)));
    }
}

void HtmlTokenizer::readTag(bool end) {
    const std::size_t n = m_s.size();
    m_token.type = end ? HtmlToken::Type::EndTag : HtmlToken::Type::StartTag;
    while (m_pos < n && !isSpace(m_s[m_pos]) && m_s[m_pos] != '/' && m_s[m_pos] != '>')
        m_token.name.push_back(toLower(m_s[m_pos++]));
    readAttributes();
    if (m_pos >= n) {
        // Cut off by the end of the page: no tag.
        m_token = HtmlToken();
        m_pos = n;
        return;
    }
    ++m_pos;  // ">"
    if (end) {
        m_token.attributes.clear();
        return;
    }
    const std::string& t = m_token.name;
    if (!m_rawTextElements) return;
    // Character references in title and textarea make no difference here, so
    // they are raw text like the others.
    if (t == "title" || t == "textarea" || t == "style" || t == "xmp" || t == "iframe" ||
        t == "noembed" || t == "noframes") {
        m_content = Content::RawText;
    } else if (t == "script") {
        m_content = Content::ScriptData;
    } else if (t == "plaintext") {
        m_content = Content::PlainText;
    }
    if (m_content != Content::Data) m_rawTag = t;
}

// A comment's end at or after p, just past "<!--": "-->" or "--!>" after
// any number of dashes, or at once ">" or "->"; an unclosed one runs to the
// end of the page.
std::size_t HtmlTokenizer::commentEnd(std::size_t p) const {
    if (m_s.substr(p, 1) == ">") return p + 1;
    if (m_s.substr(p, 2) == "->") return p + 2;
    for (;;) {
        const std::size_t dashes = m_s.find("--", p);
        if (dashes == std::string_view::npos) return m_s.size();
        p = m_s.find_first_not_of('-', dashes + 2);
        if (p == std::string_view::npos) return m_s.size();
        if (m_s[p] == '>') return p + 1;
        if (m_s.substr(p, 2) == "!>") return p + 2;
    }
}

// The content of the element just opened whose content is no markup.
void HtmlTokenizer::readContent() {
    const std::size_t start = m_pos;
    switch (std::exchange(m_content, Content::Data)) {
        case Content::PlainText:
            m_pos = m_s.size();
            break;
        case Content::ScriptData:
            readScriptData();
            break;
        default:  // RawText
            m_pos = findEndTag(m_pos, m_rawTag);
    }
    if (m_pos > start) m_token.type = HtmlToken::Type::Text;
}

// Text runs up to the next "<" at or after from.
void HtmlTokenizer::readText(std::size_t from) {
    m_pos = std::min(m_s.find('<', from), m_s.size());
    m_token.type = HtmlToken::Type::Text;
}

// A bogus comment or a doctype: up to the next ">" at or after from.
void HtmlTokenizer::readToGreaterThan(std::size_t from, HtmlToken::Type type) {
    const std::size_t gt = m_s.find('>', from);
    m_pos = gt == std::string_view::npos ? m_s.size() : gt + 1;
    m_token.type = type;
}

// What starts with the "<" at m_pos.
void HtmlTokenizer::readMarkup() {
    const char c1 = charAt(m_pos + 1);
    if (c1 == '!' && m_s.substr(m_pos, 4) == "<!--") {
        m_pos = commentEnd(m_pos + 4);
        m_token.type = HtmlToken::Type::Comment;
    } else if (c1 == '!') {
        const bool doctype = ascii::startsWithNoCase(m_s.substr(m_pos + 2), "doctype");
        readToGreaterThan(m_pos + 2, doctype ? HtmlToken::Type::Doctype : HtmlToken::Type::Comment);
    } else if (c1 == '/') {
        readEndTagOpen();
    } else if (isAlpha(c1)) {
        ++m_pos;
        readTag(false);
    } else if (c1 == '?') {
        readToGreaterThan(m_pos + 1, HtmlToken::Type::Comment);
    } else {
        readText(m_pos + 1);  // a "<" that opens nothing is text
    }
}

// What starts with the "</" at m_pos.
void HtmlTokenizer::readEndTagOpen() {
    const char after = charAt(m_pos + 2);
    if (isAlpha(after)) {
        m_pos += 2;
        readTag(true);
    } else if (after == '>') {
        m_pos += 3;  // "</>" is nothing at all
        m_token.type = HtmlToken::Type::Comment;
    } else if (m_pos + 2 >= m_s.size()) {
        m_pos = m_s.size();
        m_token.type = HtmlToken::Type::Text;
    } else {
        readToGreaterThan(m_pos + 2, HtmlToken::Type::Comment);
    }
}

const HtmlToken& HtmlTokenizer::next() {
    m_token = HtmlToken();
    if (m_pos >= m_s.size()) return m_token;
    if (m_content != Content::Data) readContent();
    if (m_token.type == HtmlToken::Type::Text || m_pos >= m_s.size()) return m_token;
    if (m_s[m_pos] == '<') {
        readMarkup();
    } else {
        readText(m_pos);
    }
    return m_token;
}
