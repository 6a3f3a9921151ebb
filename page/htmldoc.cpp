#include "page/htmldoc.h"

#include "page/htmltokenizer.h"
#include "platform/htmlescape.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gumbo.h>

namespace {

// Every block gumbo allocates is linked into a list, so that the whole tree
// goes in one walk: gumbo_destroy_output frees it recursively and runs out
// of stack on a deep page.
class GumboArena {
public:
    GumboArena() = default;
    GumboArena(const GumboArena&) = delete;
    GumboArena& operator=(const GumboArena&) = delete;
    ~GumboArena() {
        while (m_head.next != &m_head) release(m_head.next);
    }
    static void* allocate(void* self, std::size_t size) {
        auto* arena = static_cast<GumboArena*>(self);
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        // No exception may cross gumbo's C frames; the page is bounded, so
        // this is the whole process out of memory.
        if (block == nullptr) std::abort();
        block->prev = &arena->m_head;
        block->next = arena->m_head.next;
        arena->m_head.next->prev = block;
        arena->m_head.next = block;
        return block + 1;
    }
    static void deallocate(void*, void* pointer) {
        if (pointer != nullptr) release(static_cast<Block*>(pointer) - 1);
    }

private:
    struct alignas(std::max_align_t) Block {
        Block* prev;
        Block* next;
    };
    static void release(Block* block) {
        block->prev->next = block->next;
        block->next->prev = block->prev;
        std::free(block);
    }
    Block m_head{&m_head, &m_head};
};

bool isElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool isHtml(const GumboNode* node, GumboTag tag) {
    return isElement(node) && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
           node->v.element.tag == tag;
}

bool isVoid(const GumboNode* node) {
    if (!isElement(node) || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
    switch (node->v.element.tag) {
        case GUMBO_TAG_AREA:
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_COL:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_IMG:
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_META:
        case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK:
        case GUMBO_TAG_WBR:
        case GUMBO_TAG_BASEFONT:
        case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_FRAME:
        case GUMBO_TAG_KEYGEN:
        case GUMBO_TAG_PARAM:
            return true;
        default:
            return false;
    }
}

bool isRawTextParent(const GumboNode* parent) {
    if (parent == nullptr || !isElement(parent) ||
        parent->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (parent->v.element.tag) {
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_PLAINTEXT:
            return true;
        default:
            return false;
    }
}

void appendLower(std::string& out, const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const char c = data[i];
        out.push_back((c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c);
    }
}

void appendTagName(std::string& out, const GumboElement& element) {
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG && original.length > 0) {
        if (const char* fixed = gumbo_normalize_svg_tagname(&original)) {
            out += fixed;
            return;
        }
    }
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        out += gumbo_normalized_tagname(element.tag);
    } else {
        // gumbo keeps no name for tags it does not know, only the source text.
        appendLower(out, original.data, original.length);
    }
}

// The fragment serialisation escapes U+00A0 too (C2 A0 in UTF-8), and " only
// in attribute values.
void appendEscaped(std::string& out, std::string_view text, bool attributeMode) {
    const HtmlQuotes quotes = attributeMode ? HtmlQuotes::Escaped : HtmlQuotes::Kept;
    constexpr std::string_view kNbsp = "\xC2\xA0";
    for (std::size_t at; (at = text.find(kNbsp)) != std::string_view::npos;) {
        appendHtmlEscaped(out, text.substr(0, at), quotes);
        out += "&nbsp;";
        text.remove_prefix(at + kNbsp.size());
    }
    appendHtmlEscaped(out, text, quotes);
}

void appendAttributes(std::string& out, const GumboElement& element) {
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        out.push_back(' ');
        switch (attr->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_NONE:
                break;
            case GUMBO_ATTR_NAMESPACE_XML:
                out += "xml:";
                break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                if (std::strcmp(attr->name, "xmlns") != 0) out += "xmlns:";
                break;
            case GUMBO_ATTR_NAMESPACE_XLINK:
                out += "xlink:";
                break;
        }
        out += attr->name;
        out += "=\"";
        appendEscaped(out, attr->value, true);
        out.push_back('"');
    }
}

const GumboVector& childrenOf(const GumboNode* node) {
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

// The fragment serialisation of node's children, walked with an explicit
// stack: a page is outside input and may nest without bound.
void serialiseChildren(const GumboNode* root, std::string& out) {
    std::vector<std::pair<const GumboNode*, unsigned>> stack;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
        auto& [parent, next] = stack.back();
        const GumboVector& children = childrenOf(parent);
        if (next >= children.length) {
            const GumboNode* done = parent;
            stack.pop_back();
            if (!stack.empty()) {
                out += "</";
                appendTagName(out, done->v.element);
                out.push_back('>');
            }
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[next++]);
        switch (child->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                out.push_back('<');
                appendTagName(out, child->v.element);
                appendAttributes(out, child->v.element);
                out.push_back('>');
                // A void element's children (gumbo gives none) are not serialised.
                if (!isVoid(child)) stack.emplace_back(child, 0);
                break;
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                if (isRawTextParent(parent)) {
                    out += child->v.text.text;
                } else {
                    appendEscaped(out, child->v.text.text, false);
                }
                break;
            case GUMBO_NODE_COMMENT:
                out += "<!--";
                out += child->v.text.text;
                out += "-->";
                break;
            case GUMBO_NODE_DOCUMENT:
                break;
        }
    }
}

// document.body: the first child of the html element that is body or frameset.
const GumboNode* findBody(const GumboOutput* output) {
    const GumboNode* html = output->root;
    if (html == nullptr || !isHtml(html, GUMBO_TAG_HTML)) return nullptr;
    const GumboVector& children = html->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isHtml(child, GUMBO_TAG_BODY) || isHtml(child, GUMBO_TAG_FRAMESET)) return child;
    }
    return nullptr;
}

// ------------------------------------------------------------ nesting depth

// Names the estimate treats alike.
enum NameClass : unsigned {
    kVoid = 1u << 0,
    kScope = 1u << 1,        // ends "in scope" searches
    kButtonScope = 1u << 2,  // kScope, and button
    kSpecial = 1u << 3,      // the standard's special elements
    kListBarrier = 1u << 4,  // special, but not address, div, p: stops li, dd, dt
    kMarker = 1u << 5,       // a scope for formatting elements (a, nobr)
    kClosesP = 1u << 6,      // block starts that end an open p
    kFormatting = 1u << 7,
};

unsigned classOf(std::string_view name) {
    static const std::unordered_map<std::string_view, unsigned> table = [] {
        std::unordered_map<std::string_view, unsigned> t;
        auto add = [&t](std::initializer_list<std::string_view> names, unsigned bits) {
            for (auto n : names) t[n] |= bits;
        };
        add({"area", "base", "br", "col", "embed", "hr", "img", "image", "input", "link", "meta",
             "source", "track", "wbr", "basefont", "bgsound", "frame", "keygen", "param"},
            kVoid);
        add({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template",
             "foreignobject"},
            kScope | kButtonScope | kMarker);
        add({"button"}, kButtonScope);
        add({"address",    "applet",   "area",       "article",  "aside",   "base",
             "basefont",   "bgsound",  "blockquote", "body",     "br",      "button",
             "caption",    "center",   "col",        "colgroup", "dd",      "details",
             "dir",        "div",      "dl",         "dt",       "embed",   "fieldset",
             "figcaption", "figure",   "footer",     "form",     "frame",   "frameset",
             "h1",         "h2",       "h3",         "h4",       "h5",      "h6",
             "head",       "header",   "hgroup",     "hr",       "html",    "iframe",
             "img",        "input",    "keygen",     "li",       "link",    "listing",
             "main",       "marquee",  "menu",       "meta",     "nav",     "noembed",
             "noframes",   "noscript", "object",     "ol",       "p",       "param",
             "plaintext",  "pre",      "script",     "search",   "section", "select",
             "source",     "style",    "summary",    "table",    "tbody",   "td",
             "template",   "textarea", "tfoot",      "th",       "thead",   "title",
             "tr",         "track",    "ul",         "wbr",      "xmp",     "foreignobject"},
            kSpecial | kListBarrier);
        for (auto n : {"address", "div", "p"}) t[n] &= ~unsigned(kListBarrier);
        add({"address", "article", "aside",   "blockquote", "center",     "details", "dialog",
             "dir",     "div",     "dl",      "fieldset",   "figcaption", "figure",  "footer",
             "header",  "hgroup",  "main",    "menu",       "nav",        "ol",      "p",
             "search",  "section", "summary", "ul",         "h1",         "h2",      "h3",
             "h4",      "h5",      "h6",      "pre",        "listing",    "form",    "plaintext",
             "hr",      "xmp",     "li",      "dd",         "dt"},
            kClosesP);
        add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong",
             "tt", "u"},
            kFormatting);
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? 0u : it->second;
}

// In svg or math, these start HTML again, and the foreign elements end.
bool breaksOutOfForeign(std::string_view n) {
    static const std::string_view kNames[] = {
        "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
        "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
        "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
        "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
        "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  "font"};
    return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

// The stack of open elements, as far as the estimate keeps it: names, where
// each name stands, and where the last element of each class stands, so that
// every question the rules ask is answered without a walk down the stack.
class OpenElements {
public:
    std::size_t size() const { return m_names.size(); }
    long top(std::string_view name) const {
        const auto it = m_at.find(name);
        return it == m_at.end() || it->second.empty() ? -1 : long(it->second.back());
    }
    long topOf(std::initializer_list<std::string_view> names) const {
        long best = -1;
        for (auto n : names) best = std::max(best, top(n));
        return best;
    }
    long lastOf(unsigned cls) const {
        const auto& v = m_classes[bit(cls)];
        return v.empty() ? -1 : long(v.back());
    }
    bool currentIs(std::string_view name) const {
        return !m_names.empty() && m_names.back() == name;
    }
    void push(std::string_view name) {
        const auto index = unsigned(m_names.size());
        m_names.emplace_back(name);
        m_at[m_names.back()].push_back(index);
        m_entryOf.push_back(m_formatting.end());
        const unsigned cls = classOf(name);
        for (unsigned b = 0; b < kClasses; ++b)
            if (cls & (1u << b)) m_classes[b].push_back(index);
        if (opensMarker(name)) m_formatting.push_back(Formatting{{}, {}, true, -1});
    }
    // Pops the element at index and everything above it.
    void popTo(long index) {
        while (long(m_names.size()) > index && !m_names.empty()) {
            const auto last = unsigned(m_names.size() - 1);
            auto it = m_at.find(m_names.back());
            it->second.pop_back();
            for (auto& v : m_classes)
                if (!v.empty() && v.back() == last) v.pop_back();
            if (m_entryOf.back() != m_formatting.end()) m_entryOf.back()->at = -1;
            m_entryOf.pop_back();
            if (opensMarker(m_names.back())) clearToMarker();
            m_names.pop_back();
        }
    }

    // The list of active formatting elements: what the parser opens again,
    // in every new paragraph or cell, after they were closed implicitly.
    // key is the name and the attributes, for the rule that keeps at most
    // three alike.
    void pushFormatting(std::string_view name, std::string key) {
        int alike = 0;
        auto earliest = m_formatting.end();
        int looked = 0;
        for (auto it = m_formatting.end(); it != m_formatting.begin() && looked < 64; ++looked) {
            --it;
            if (it->marker) break;
            if (it->key == key) {
                ++alike;
                earliest = it;
            }
        }
        if (alike >= 3) erase(earliest);
        push(name);
        m_formatting.push_back(
            Formatting{std::string(name), std::move(key), false, long(m_names.size() - 1)});
        m_entryOf.back() = std::prev(m_formatting.end());
    }
    // The entry of name since the last marker; nothing when the end tag is
    // not a formatting element's after all.
    bool endFormatting(std::string_view name, long scope, long special) {
        int looked = 0;
        for (auto it = m_formatting.end(); it != m_formatting.begin() && looked < 64; ++looked) {
            --it;
            if (it->marker) return false;
            if (it->name != name) continue;
            if (it->at >= 0) {
                if (it->at <= scope) return true;  // not in scope: ignored
                // Past a block, the parser moves nodes instead of closing
                // them; leaving the element open only makes the estimate
                // deeper.
                if (it->at > special) popTo(it->at);
            }
            erase(it);
            return true;
        }
        return false;
    }
    // Closes an open element of name since the last marker (a new a or nobr
    // does that to an old one).
    void closeFormatting(std::string_view name) { endFormatting(name, -1, -1); }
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
    static bool opensMarker(std::string_view n) {
        return n == "td" || n == "th" || n == "caption" || n == "applet" || n == "object" ||
               n == "marquee" || n == "template";
    }
    void erase(std::list<Formatting>::iterator it) {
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
    std::vector<std::list<Formatting>::iterator> m_entryOf;  // beside m_names
    std::size_t m_reopened = 0;

    static constexpr unsigned kClasses = 8;
    static unsigned bit(unsigned cls) {
        unsigned b = 0;
        while (!(cls & (1u << b))) ++b;
        return b;
    }
    std::vector<std::string> m_names;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, std::vector<unsigned>, NameHash, std::equal_to<>> m_at;
    std::vector<unsigned> m_classes[kClasses];
};

}  // namespace

namespace {

enum class Parsed { Body, NoBody, Failed };

Parsed parseBody(std::string_view utf8, std::string& out) {
    out.clear();
    GumboArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &GumboArena::allocate;
    options.deallocator = &GumboArena::deallocate;
    options.userdata = &arena;
    // Parse errors are of no use here and on a broken page they pile up.
    options.max_errors = 0;
    // The arena frees the output.
    const GumboOutput* output = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
    if (output == nullptr) return Parsed::Failed;
    const GumboNode* body = findBody(output);
    if (body == nullptr) return Parsed::NoBody;
    serialiseChildren(body, out);
    return Parsed::Body;
}

}  // namespace

bool bodyInnerHtmlUtf8(std::string_view utf8, std::string& out) {
    return parseBody(utf8, out) == Parsed::Body;
}

namespace {

// Start tags before which the parser opens again the formatting elements
// that were closed implicitly: phrasing content, not blocks or table parts.
bool reopensFormatting(std::string_view n, unsigned cls) {
    if (cls & kClosesP) return false;
    static const std::string_view kNot[] = {
        "table", "caption",  "colgroup", "col",     "tbody",    "thead",    "tfoot", "tr",
        "td",    "th",       "iframe",   "noembed", "noframes", "textarea", "html",  "head",
        "body",  "frameset", "template", "title",   "script",   "style",    "meta",  "link",
        "base",  "basefont", "bgsound",  "param",   "source",   "track",    "frame", "hr"};
    return std::find(std::begin(kNot), std::end(kNot), n) == std::end(kNot);
}

bool holdsRawText(std::string_view n) {
    return n == "script" || n == "style" || n == "title" || n == "textarea" || n == "xmp" ||
           n == "iframe" || n == "noembed" || n == "noframes" || n == "plaintext";
}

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

}  // namespace

MarkupShape markupShape(std::string_view markup, std::size_t stopAbove) {
    MarkupShape shape;
    OpenElements open;
    std::size_t deepest = 0;
    HtmlTokenizer tokenizer(markup);
    auto closeP = [&open] {
        const long p = open.top("p");
        if (p > open.lastOf(kButtonScope)) open.popTo(p);
    };
    bool inRawText = false;
    auto inForeign = [&open] {
        return open.topOf({"svg", "math"}) > open.topOf({"foreignobject", "desc", "mi", "mo", "mn",
                                                         "ms", "mtext", "annotation-xml"});
    };
    for (;;) {
        // In a select the parser drops the start tags of those elements, so
        // their content is markup too.
        tokenizer.setRawTextElements(!inForeign() && open.top("select") < 0);
        const HtmlToken& t = tokenizer.next();
        if (t.type == HtmlToken::Type::EndOfFile) break;
        const std::string& n = t.name;
        shape.mostAttributes = std::max(shape.mostAttributes, t.attributeCount);
        const bool rawText = inRawText;
        inRawText = false;
        if (t.type == HtmlToken::Type::Text) {
            if (!rawText) open.reconstruct();
        } else if (t.type == HtmlToken::Type::StartTag) {
            const unsigned cls = classOf(n);
            const long foreign = open.topOf({"svg", "math"});
            const bool foreignHere = inForeign();
            inRawText = !foreignHere && open.top("select") < 0 && holdsRawText(n);
            if (foreignHere && breaksOutOfForeign(n)) {
                open.popTo(foreign);
            } else if (foreignHere && t.selfClosing) {
                continue;
            }
            if (n == "html" || n == "head" || n == "body" || n == "frameset") continue;
            const long table = open.top("table");
            if (n == "td" || n == "th" || n == "tr" || n == "tbody" || n == "thead" ||
                n == "tfoot") {
                if (table < 0) continue;  // no table: the parser drops them
                const bool cell = n == "td" || n == "th";
                const bool row = n == "tr";
                const long same = cell  ? open.topOf({"td", "th"})
                                  : row ? open.top("tr")
                                        : open.topOf({"tbody", "thead", "tfoot"});
                if (same > table) open.popTo(same);
                if (cell || row) {
                    if (open.topOf({"tbody", "thead", "tfoot"}) < table) open.push("tbody");
                    if (cell && open.top("tr") < table) open.push("tr");
                }
            } else if (n == "table") {
                if (table >= 0 && table > open.topOf({"td", "th", "caption"})) open.popTo(table);
            } else if (n == "li" || n == "dd" || n == "dt") {
                const long item = n == "li" ? open.top("li") : open.topOf({"dd", "dt"});
                if (item >= 0 && item >= open.lastOf(kListBarrier)) open.popTo(item);
                closeP();
            } else if (cls & kClosesP) {
                if (n == "form" && open.top("form") >= 0) continue;
                closeP();
                if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6' &&
                    (open.currentIs("h1") || open.currentIs("h2") || open.currentIs("h3") ||
                     open.currentIs("h4") || open.currentIs("h5") || open.currentIs("h6")))
                    open.popTo(long(open.size()) - 1);
            } else if (n == "a" || n == "nobr") {
                open.reconstruct();
                open.closeFormatting(n);
            } else if (n == "button") {
                const long same = open.top(n);
                if (same > open.lastOf(kScope)) open.popTo(same);
            } else if (n == "option" || n == "optgroup") {
                if (open.currentIs("option")) open.popTo(long(open.size()) - 1);
                if (n == "optgroup" && open.currentIs("optgroup"))
                    open.popTo(long(open.size()) - 1);
            } else if (n == "select") {
                if (open.top("select") >= 0) {
                    open.popTo(open.top("select"));
                    continue;
                }
            }
            if (reopensFormatting(n, cls)) open.reconstruct();
            if (!(cls & kVoid)) {
                if (cls & kFormatting)
                    open.pushFormatting(n, formattingKey(t));
                else
                    open.push(n);
            }
        } else if (t.type == HtmlToken::Type::EndTag) {
            const long same = open.top(n);
            const unsigned cls = classOf(n);
            if ((cls & kFormatting) &&
                open.endFormatting(n, open.lastOf(kScope), open.lastOf(kSpecial)))
                continue;
            if (same < 0) continue;
            if (n == "p") {
                closeP();
            } else if (n == "tr" || n == "td" || n == "th" || n == "tbody" || n == "thead" ||
                       n == "tfoot" || n == "caption") {
                if (same > open.top("table")) open.popTo(same);
            } else if (n == "table") {
                if (same > open.top("template")) open.popTo(same);
            } else if (cls & (kScope | kButtonScope)) {
                // A scope ends at itself: its own end tag closes it.
                if (same >= open.lastOf(kScope)) open.popTo(same);
            } else if (cls & kSpecial) {
                if (same > open.lastOf(kScope)) open.popTo(same);
            } else if (same > open.lastOf(kSpecial)) {
                open.popTo(same);
            }
        }
        deepest = std::max(deepest, open.size());
        if (deepest > stopAbove || open.reopened() > kMaxReopened) break;
    }
    // html and body around it all, and a void element or a self-closed one
    // at the deepest point.
    shape.depth = deepest + 3;
    shape.reopened = open.reopened();
    return shape;
}

HtmlDocument parseHtmlDocument(std::string_view bytes, std::string_view contentType) {
    DecodedPage page = decodePage(bytes, contentType);
    HtmlDocument doc;
    doc.encoding = std::move(page.encoding);
    doc.charsetSource = page.source;
    const std::string utf8 = utf16ToUtf8(page.text);
    page.text.clear();
    page.text.shrink_to_fit();
    std::string inner;
    const MarkupShape shape = markupShape(utf8, kMaxNestingDepth);
    if (shape.depth > kMaxNestingDepth) {
        doc.error =
            "the page nests its elements more than " + std::to_string(kMaxNestingDepth) + " deep";
    } else if (shape.mostAttributes > kMaxAttributes) {
        doc.error =
            "a tag of the page has more than " + std::to_string(kMaxAttributes) + " attributes";
    } else if (shape.reopened > kMaxReopened) {
        doc.error = "the page has its formatting elements opened again more than " +
                    std::to_string(kMaxReopened) + " times";
    }
    Parsed parsed = Parsed::Failed;
    if (doc.error.empty()) {
        parsed = parseBody(utf8, inner);
        if (parsed == Parsed::Failed) doc.error = "the HTML parser failed on the page";
    }
    if (!doc.error.empty()) {
        parseBody(errorPageHtml(doc.error), inner);
        parsed = Parsed::Body;
    }
    doc.hasBody = parsed == Parsed::Body;
    doc.bodyInnerHtml = utf8ToUtf16(inner);
    return doc;
}

std::string errorPageHtml(std::string_view reasonUtf8) {
    std::string out =
        "<html><head><meta charset=\"utf-8\"><title>無法顯示網頁</title></head>"
        "<body><h1>無法顯示網頁</h1><p>";
    // Up to a NUL, as gumbo's texts end.
    appendEscaped(out, reasonUtf8.substr(0, reasonUtf8.find('\0')), false);
    out += "</p></body></html>";
    return out;
}
