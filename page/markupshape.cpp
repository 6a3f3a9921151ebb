#include "page/markupshape.h"

#include "page/htmltokenizer.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <iterator>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Names the estimate treats alike. The stack keeps where the last element of
// each of the first kTrackedClasses stands, the ones the rules ask for.
enum NameClass : unsigned {
    kScope = 1u << 0,        // ends "in scope" searches
    kButtonScope = 1u << 1,  // kScope, and button
    kSpecial = 1u << 2,      // the standard's special elements
    kListBarrier = 1u << 3,  // special, but not address, div, p: stops li, dd, dt
    kForeign = 1u << 4,      // svg and math
    kIntegration = 1u << 5,  // in svg or math, holds HTML or text again
    kCell = 1u << 6,         // td and th
    kRowGroup = 1u << 7,     // tbody, thead and tfoot
    kVoid = 1u << 8,
    kClosesP = 1u << 9,  // block starts that end an open p
    kFormatting = 1u << 10,
    kBreaksForeign = 1u << 11,  // in svg or math, starts HTML again
    kKeepsClosed = 1u << 12,    // a start tag that reopens no formatting element
    kHoldsRawText = 1u << 13,   // its content is text, not markup
    kOpensMarker = 1u << 14,    // puts a marker on the formatting list
    kTablePart = 1u << 15,      // a cell, row or row group
    kEndsInTable = 1u << 16,    // a table part or caption, whose end tag stops at the table
};
constexpr unsigned kTrackedClasses = 8;

unsigned classOf(std::string_view name) {
    static const std::unordered_map<std::string_view, unsigned> table = [] {
        std::unordered_map<std::string_view, unsigned> t;
        // names: separated by single blanks.
        auto add = [&t](std::string_view names, unsigned bits) {
            for (std::size_t at = 0; at < names.size();) {
                const std::size_t end = std::min(names.find(' ', at), names.size());
                t[names.substr(at, end - at)] |= bits;
                at = end + 1;
            }
        };
        add("area base br col embed hr img image input link meta source track wbr basefont "
            "bgsound frame keygen param",
            kVoid);
        add("applet caption html table td th marquee object template foreignobject",
            kScope | kButtonScope);
        add("button", kButtonScope);
        add("address applet area article aside base basefont bgsound blockquote body br button "
            "caption center col colgroup dd details dir div dl dt embed fieldset figcaption figure "
            "footer form frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr html iframe img "
            "input keygen li link listing main marquee menu meta nav noembed noframes noscript "
            "object ol p param plaintext pre script search section select source style summary "
            "table tbody td template textarea tfoot th thead title tr track ul wbr xmp "
            "foreignobject",
            kSpecial | kListBarrier);
        for (auto n : {"address", "div", "p"}) t[n] &= ~unsigned(kListBarrier);
        add("address article aside blockquote center details dialog dir div dl fieldset "
            "figcaption figure footer header hgroup main menu nav ol p search section summary ul "
            "h1 h2 h3 h4 h5 h6 pre listing form plaintext hr xmp li dd dt",
            kClosesP);
        add("a b big code em font i nobr s small strike strong tt u", kFormatting);
        add("b big blockquote body br center code dd div dl dt em embed h1 h2 h3 h4 h5 h6 head hr "
            "i img li listing menu meta nobr ol p pre ruby s small span strong strike sub sup "
            "table tt u ul var font",
            kBreaksForeign);
        add("table caption colgroup col tbody thead tfoot tr td th iframe noembed noframes "
            "textarea html head body frameset template title script style meta link base "
            "basefont bgsound param source track frame hr",
            kKeepsClosed);
        add("script style title textarea xmp iframe noembed noframes plaintext", kHoldsRawText);
        add("td th caption applet object marquee template", kOpensMarker);
        add("svg math", kForeign);
        add("td th", kCell);
        add("tbody thead tfoot", kRowGroup);
        add("td th tr tbody thead tfoot", kTablePart | kEndsInTable);
        add("caption", kEndsInTable);
        add("foreignobject desc mi mo mn ms mtext annotation-xml", kIntegration);
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? 0u : it->second;
}

// The stack of open elements and the list of active formatting elements, as
// far as the estimate keeps them: where each name and the last element of
// each class stand, so that every question the rules ask is answered without
// a walk down the stack. Positions count from the bottom, -1 for none.
class OpenElements {
public:
    std::size_t size() const { return m_names.size(); }
    long top(std::string_view name) const {
        const auto it = m_at.find(name);
        return it == m_at.end() || it->second.empty() ? -1 : long(it->second.back());
    }
    long lastOf(NameClass cls) const {
        const auto& v = m_classes[std::countr_zero(unsigned(cls))];
        return v.empty() ? -1 : long(v.back());
    }
    // The name of the current node; empty when the stack is.
    std::string_view current() const {
        return m_names.empty() ? std::string_view() : std::string_view(m_names.back());
    }
    bool currentIs(std::string_view name) const { return current() == name; }
    void push(std::string_view name) { push(name, classOf(name)); }
    void push(std::string_view name, unsigned cls) {
        const auto index = unsigned(m_names.size());
        m_names.emplace_back(name);
        m_classOf.push_back(cls);
        std::vector<unsigned>& at = m_at[m_names.back()];
        at.push_back(index);
        m_atOf.push_back(&at);
        m_entryOf.push_back(m_formatting.end());
        for (unsigned b = 0; b < kTrackedClasses; ++b)
            if (cls & (1u << b)) m_classes[b].push_back(index);
        if (cls & kOpensMarker) m_formatting.push_back(Formatting{{}, {}, true, -1});
    }
    // Pops the element at index and everything above it.
    void popTo(long index) {
        while (long(m_names.size()) > index && !m_names.empty()) {
            const unsigned cls = m_classOf.back();
            m_atOf.back()->pop_back();
            m_atOf.pop_back();
            for (unsigned b = 0; b < kTrackedClasses; ++b)
                if (cls & (1u << b)) m_classes[b].pop_back();
            if (m_entryOf.back() != m_formatting.end()) m_entryOf.back()->at = -1;
            m_entryOf.pop_back();
            if (cls & kOpensMarker) clearToMarker();
            m_names.pop_back();
            m_classOf.pop_back();
        }
    }
    void popCurrent() { popTo(long(m_names.size()) - 1); }

    // The list of active formatting elements: what the parser opens again,
    // in every new paragraph or cell, after they were closed implicitly.
    // key is the name and the attributes, for the rule that keeps at most
    // three alike.
    void pushFormatting(std::string_view name, unsigned cls, std::string key) {
        int alike = 0;
        auto earliest = m_formatting.end();
        sinceMarker([&](Entry it) {
            if (it->key == key) {
                ++alike;
                earliest = it;
            }
            return false;
        });
        if (alike >= 3) erase(earliest);
        push(name, cls);
        m_formatting.push_back(
            Formatting{std::string(name), std::move(key), false, long(m_names.size() - 1)});
        m_entryOf.back() = std::prev(m_formatting.end());
    }
    // The entry of name since the last marker; false when the end tag is not
    // a formatting element's after all. Below scope it is ignored; above
    // special it is closed.
    bool endFormatting(std::string_view name, long scope, long special) {
        const Entry it = sinceMarker([&](Entry e) { return e->name == name; });
        if (it == m_formatting.end()) return false;
        if (it->at >= 0) {
            if (it->at <= scope) return true;  // not in scope: ignored
            // Past a block, the parser moves nodes instead of closing them;
            // leaving the element open only makes the estimate deeper.
            if (it->at > special) popTo(it->at);
        }
        erase(it);
        return true;
    }
    // Closes an open element of name since the last marker (a new a or nobr
    // does that to an old one).
    void closeFormatting(std::string_view name) { endFormatting(name, -1, -1); }
    // Opens again the formatting elements closed since the last marker.
    void reconstruct() {
        if (m_formatting.empty() || m_formatting.back().marker || m_formatting.back().at >= 0)
            return;
        auto it = std::prev(m_formatting.end());
        while (it != m_formatting.begin()) {
            auto before = std::prev(it);
            if (before->marker || before->at >= 0) break;
            it = before;
        }
        for (; it != m_formatting.end(); ++it) {
            push(it->name);
            it->at = long(m_names.size() - 1);
            m_entryOf.back() = it;
            ++m_reopened;
        }
    }
    std::size_t reopened() const { return m_reopened; }

private:
    struct Formatting {
        std::string name;
        std::string key;
        bool marker = false;
        long at = -1;  // where it stands on the stack; -1 when closed
    };
    using Entry = std::list<Formatting>::iterator;
    // The first of the last 64 entries since the last marker, latest first,
    // that found takes; end() for none. The bound keeps a token's cost
    // bounded however a page piles them up.
    template <class Found>
    Entry sinceMarker(Found found) {
        int looked = 0;
        for (auto it = m_formatting.end(); it != m_formatting.begin() && looked < 64; ++looked) {
            --it;
            if (it->marker) break;
            if (found(it)) return it;
        }
        return m_formatting.end();
    }
    void erase(Entry it) {
        if (it->at >= 0) m_entryOf[std::size_t(it->at)] = m_formatting.end();
        m_formatting.erase(it);
    }
    void clearToMarker() {
        while (!m_formatting.empty()) {
            const bool marker = m_formatting.back().marker;
            erase(std::prev(m_formatting.end()));
            if (marker) break;
        }
    }

    std::list<Formatting> m_formatting;
    std::vector<Entry> m_entryOf;  // beside m_names
    std::size_t m_reopened = 0;

    std::vector<std::string> m_names;
    std::vector<unsigned> m_classOf;  // beside m_names
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, std::vector<unsigned>, NameHash, std::equal_to<>> m_at;
    std::vector<std::vector<unsigned>*> m_atOf;  // beside m_names: its entry in m_at
    std::vector<unsigned> m_classes[kTrackedClasses];
};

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
    const HtmlToken* read() {
        // In a select the parser drops the start tags of those elements, so
        // their content is markup too.
        m_tokenizer.setRawTextElements(!inForeign() && m_open.top("select") < 0);
        const HtmlToken& t = m_tokenizer.next();
        const bool rawText = std::exchange(m_inRawText, false);
        if (t.type == HtmlToken::Type::EndOfFile) return nullptr;
        if (t.type == HtmlToken::Type::Text && !rawText) m_open.reconstruct();
        if (t.type == HtmlToken::Type::StartTag) startTag(t);
        if (t.type == HtmlToken::Type::EndTag) endTag(t.name);
        return &t;
    }
    const OpenElements& open() const { return m_open; }

private:
    void startTag(const HtmlToken& t) {
        const std::string& n = t.name;
        const unsigned cls = classOf(n);
        const bool foreign = inForeign();
        m_inRawText = !foreign && m_open.top("select") < 0 && (cls & kHoldsRawText);
        if (foreign && (cls & kBreaksForeign)) {
            m_open.popTo(m_open.lastOf(kForeign));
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
            m_open.pushFormatting(n, cls, formattingKey(t));
        } else {
            m_open.push(n, cls);
        }
    }
    // Closes what the start tag n ends by implication; false when the parser
    // drops the tag.
    bool closeImplied(const std::string& n, unsigned cls) {
        if (cls & kTablePart) return tablePart(cls);
        if (n == "table") {
            const long table = m_open.top("table");
            if (table >= 0 && table > std::max(m_open.lastOf(kCell), m_open.top("caption")))
                m_open.popTo(table);
        } else if (n == "li" || n == "dd" || n == "dt") {
            const long item =
                n == "li" ? m_open.top("li") : std::max(m_open.top("dd"), m_open.top("dt"));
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
    bool tablePart(unsigned cls) {
        const long table = m_open.top("table");
        if (table < 0) return false;
        const bool cell = cls & kCell;
        const bool row = !(cls & (kCell | kRowGroup));
        const long same = cell  ? m_open.lastOf(kCell)
                          : row ? m_open.top("tr")
                                : m_open.lastOf(kRowGroup);
        if (same > table) m_open.popTo(same);
        if (cell || row) {
            if (m_open.lastOf(kRowGroup) < table) m_open.push("tbody");
            if (cell && m_open.top("tr") < table) m_open.push("tr");
        }
        return true;
    }
    void endTag(const std::string& n) {
        const long same = m_open.top(n);
        const unsigned cls = classOf(n);
        if ((cls & kFormatting) &&
            m_open.endFormatting(n, m_open.lastOf(kScope), m_open.lastOf(kSpecial)))
            return;
        if (same < 0) return;
        if (n == "p") {
            closeP();
        } else if (cls & kEndsInTable) {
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
    void closeP() {
        const long p = m_open.top("p");
        if (p > m_open.lastOf(kButtonScope)) m_open.popTo(p);
    }
    bool inForeign() const { return m_open.lastOf(kForeign) > m_open.lastOf(kIntegration); }

    HtmlTokenizer m_tokenizer;
    OpenElements m_open;
    bool m_inRawText = false;  // the last token opened an element of raw text
};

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
