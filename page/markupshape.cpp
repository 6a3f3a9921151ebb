#include "page/markupshape.h"

#include "page/htmltokenizer.h"
#include "page/openelements.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// A formatting element as the "at most three alike" rule compares them: the
// name and the attributes in any order.
std::string formattingKey(const HtmlToken& t) {
    std::vector<std::string> attributes;
    attributes.reserve(t.attributes.size());
    for (const auto& [name, value] : t.attributes) attributes.push_back(name + '=' + value);
    std::sort(attributes.begin(), attributes.end());
    std::string key = t.name;
    for (const auto& a : attributes) {
        key.push_back('\x01');
        key += a;
    }
    return key;
}

bool isHeading(std::string_view n) {
    return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
}

// The tokens of the markup through the rules of the tree builder that change
// the stack of open elements.
class ShapeReader {
public:
    explicit ShapeReader(std::string_view markup) : m_tokenizer(markup) {}
    // The next token, once its rules have run; nullptr at the end.
    const HtmlToken* read();
    const OpenElements& open() const { return m_open; }

private:
    void startTag(const HtmlToken& t);
    bool closeImplied(const std::string& n, unsigned cls);
    bool tablePart(const std::string& n);
    void endTag(const std::string& n);
    void closeP() {
        const long p = m_open.top("p");
        if (p > m_open.lastOf(kButtonScope)) m_open.popTo(p);
    }
    bool inForeign() const {
        return m_open.topOf({"svg", "math"}) >
               m_open.topOf(
                   {"foreignobject", "desc", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
    }

    HtmlTokenizer m_tokenizer;
    OpenElements m_open;
    bool m_inRawText = false;  // the last token opened an element of raw text
};

const HtmlToken* ShapeReader::read() {
    // In a select the parser drops the start tags of those elements, so
    // their content is markup too.
    m_tokenizer.setRawTextElements(!inForeign() && m_open.top("select") < 0);
    const HtmlToken& t = m_tokenizer.next();
    const bool rawText = std::exchange(m_inRawText, false);
    switch (t.type) {
        case HtmlToken::Type::EndOfFile:
            return nullptr;
        case HtmlToken::Type::Text:
            if (!rawText) m_open.reconstruct();
            break;
        case HtmlToken::Type::StartTag:
            startTag(t);
            break;
        case HtmlToken::Type::EndTag:
            endTag(t.name);
            break;
        default:
            break;
    }
    return &t;
}

void ShapeReader::startTag(const HtmlToken& t) {
    const std::string& n = t.name;
    const unsigned cls = classOf(n);
    const bool foreign = inForeign();
    m_inRawText = !foreign && m_open.top("select") < 0 && (cls & kHoldsRawText);
    if (foreign && (cls & kBreaksForeign)) {
        m_open.popTo(m_open.topOf({"svg", "math"}));
    } else if (foreign && t.selfClosing) {
        return;
    }
    if (n == "html" || n == "head" || n == "body" || n == "frameset") return;
    if (!closeImplied(n, cls)) return;
    // Phrasing content opens again the formatting elements closed
    // implicitly; blocks and table parts do not.
    if (!(cls & (kClosesP | kKeepsClosed))) m_open.reconstruct();
    if (cls & kVoid) return;
    if (cls & kFormatting) {
        m_open.pushFormatting(n, formattingKey(t));
    } else {
        m_open.push(n);
    }
}

// Closes what the start tag n ends by implication; false when the parser
// drops the tag.
bool ShapeReader::closeImplied(const std::string& n, unsigned cls) {
    if (n == "td" || n == "th" || n == "tr" || n == "tbody" || n == "thead" || n == "tfoot")
        return tablePart(n);
    if (n == "table") {
        const long table = m_open.top("table");
        if (table >= 0 && table > m_open.topOf({"td", "th", "caption"})) m_open.popTo(table);
    } else if (n == "li" || n == "dd" || n == "dt") {
        const long item = n == "li" ? m_open.top("li") : m_open.topOf({"dd", "dt"});
        if (item >= 0 && item >= m_open.lastOf(kListBarrier)) m_open.popTo(item);
        closeP();
    } else if (cls & kClosesP) {
        if (n == "form" && m_open.top("form") >= 0) return false;
        closeP();
        if (isHeading(n) && isHeading(m_open.current())) m_open.popCurrent();
    } else if (n == "a" || n == "nobr") {
        m_open.reconstruct();
        m_open.closeFormatting(n);
    } else if (n == "button") {
        const long same = m_open.top(n);
        if (same > m_open.lastOf(kScope)) m_open.popTo(same);
    } else if (n == "option" || n == "optgroup") {
        if (m_open.currentIs("option")) m_open.popCurrent();
        if (n == "optgroup" && m_open.currentIs("optgroup")) m_open.popCurrent();
    } else if (n == "select" && m_open.top("select") >= 0) {
        m_open.popTo(m_open.top("select"));
        return false;
    }
    return true;
}

// A cell, row or row group: ends the open one of its kind and opens the row
// group and row it needs; dropped outside a table.
bool ShapeReader::tablePart(const std::string& n) {
    const long table = m_open.top("table");
    if (table < 0) return false;
    const bool cell = n == "td" || n == "th";
    const bool row = n == "tr";
    const long same = cell  ? m_open.topOf({"td", "th"})
                      : row ? m_open.top("tr")
                            : m_open.topOf({"tbody", "thead", "tfoot"});
    if (same > table) m_open.popTo(same);
    if (cell || row) {
        if (m_open.topOf({"tbody", "thead", "tfoot"}) < table) m_open.push("tbody");
        if (cell && m_open.top("tr") < table) m_open.push("tr");
    }
    return true;
}

void ShapeReader::endTag(const std::string& n) {
    const long same = m_open.top(n);
    const unsigned cls = classOf(n);
    if ((cls & kFormatting) &&
        m_open.endFormatting(n, m_open.lastOf(kScope), m_open.lastOf(kSpecial)))
        return;
    if (same < 0) return;
    if (n == "p") {
        closeP();
    } else if (n == "tr" || n == "td" || n == "th" || n == "tbody" || n == "thead" ||
               n == "tfoot" || n == "caption") {
        if (same > m_open.top("table")) m_open.popTo(same);
    } else if (n == "table") {
        if (same > m_open.top("template")) m_open.popTo(same);
    } else if (cls & (kScope | kButtonScope)) {
        // A scope ends at itself: its own end tag closes it.
        if (same >= m_open.lastOf(kScope)) m_open.popTo(same);
    } else if (same > m_open.lastOf((cls & kSpecial) ? kScope : kSpecial)) {
        m_open.popTo(same);
    }
}

}  // namespace

MarkupShape markupShape(std::string_view markup, std::size_t stopAbove) {
    MarkupShape shape;
    ShapeReader reader(markup);
    std::size_t deepest = 0;
    while (const HtmlToken* t = reader.read()) {
        shape.mostAttributes = std::max(shape.mostAttributes, t->attributeCount);
        deepest = std::max(deepest, reader.open().size());
        if (deepest > stopAbove || reader.open().reopened() > kMaxReopened) break;
    }
    // html and body around it all, and a void element or a self-closed one
    // at the deepest point.
    shape.depth = deepest + 3;
    shape.reopened = reader.open().reopened();
    return shape;
}
