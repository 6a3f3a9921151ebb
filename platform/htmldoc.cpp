/*
 * Turns page bytes into the markup inside the page's body. parseHtmlDocument decodes the bytes,
 * hands them to gumbo as UTF-8 and converts the serialised result back to UTF-16. In between,
 * bodyInnerHtmlUtf8 parses, finds the body and walks its subtree into a string. The tree belongs
 * to gumbo's output object, so node pointers are good only while that object lives, whereas the
 * serialised text is a copy. errorPageHtml stands apart and shares only the escaping.
 */
#include "platform/htmldoc.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <gumbo.h>

namespace {

// Frees the tree on each way out of bodyInnerHtmlUtf8. The default options serve here although
// parsing used a changed copy, because the copy differs only in max_errors and keeps the same
// deallocator.
struct OutputDeleter {
    void operator()(GumboOutput* output) const {
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

// Template nodes keep their data in v.element too, so whatever passes this test may be read
// through that union member.
bool isElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// The namespace is compared as well, because gumbo gives an SVG style element the same tag value
// as an HTML one.
bool isHtml(const GumboNode* node, GumboTag tag) {
    return isElement(node) && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
           node->v.element.tag == tag;
}

// serialiseChildren does not push such an element on its stack. That skips its children and also
// its end tag, which is written only when an entry is popped.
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

// Decides whether text is copied or escaped. Foreign elements do not count: text in an HTML style
// goes out as it is, text in an SVG style is escaped.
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
        // A browser runs scripts, so its noscript holds text.
        case GUMBO_TAG_NOSCRIPT:
            return true;
        default:
            return false;
    }
}

void appendLower(std::string& out, const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        // Changes only A to Z, whatever the locale, so the bytes of UTF-8 sequences pass
        // untouched.
        const char c = data[i];
        out.push_back((c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c);
    }
}

void appendTagName(std::string& out, const GumboElement& element) {
    GumboStringPiece original = element.original_tag;
    // Narrows the local copy from the whole source tag to the bare name; the element itself keeps
    // its original piece. Elements that gumbo inserted on its own have no source text and get
    // their name from the tag value below.
    gumbo_tag_from_original_text(&original);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG && original.length > 0) {
        // Restores mixed-case SVG names such as linearGradient. Null means the name has no special
        // spelling, and it is then handled like any other.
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

// U+00A0 in UTF-8 is C2 A0.
void appendEscaped(std::string& out, const char* text, bool attributeMode) {
    // Reads up to the terminating NUL, so text must have one.
    for (const char* p = text; *p; ++p) {
        switch (*p) {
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
                // A quote could end an attribute value but means nothing in text, where it stays
                // as it is.
                if (attributeMode) {
                    out += "&quot;";
                } else {
                    out.push_back('"');
                }
                break;
            case '\xC2':
                // Looking one byte ahead stays in bounds, since at worst it meets the NUL. C2 also
                // starts other characters: for C2 A9 it is copied here and A9 follows through the
                // default case.
                if (p[1] == '\xA0') {
                    out += "&nbsp;";
                    ++p;
                } else {
                    out.push_back(*p);
                }
                break;
            default:
                out.push_back(*p);
        }
    }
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
                // A plain xmlns attribute already bears its full name, while xmlns:xlink is stored
                // as xlink and needs the prefix back.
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

// Meant for document, element and template nodes only; for text and comments the union holds no
// child list.
const GumboVector& childrenOf(const GumboNode* node) {
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

// The fragment serialisation of node's children, walked with an explicit
// stack: a page is outside input and may nest without bound.
void serialiseChildren(const GumboNode* root, std::string& out) {
    // Each entry is an open node and the index of its next child to visit.
    std::vector<std::pair<const GumboNode*, unsigned>> stack;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
        // Both names refer into the top entry, so next++ below advances it in place. A push or pop
        // invalidates them, which is why the finished node is copied before the pop and a push
        // comes last in its pass.
        auto& [parent, next] = stack.back();
        const GumboVector& children = childrenOf(parent);
        if (next >= children.length) {
            const GumboNode* done = parent;
            stack.pop_back();
            // An empty stack means root itself has ended, and its tags are left out. For a body
            // holding a p with text, the p is opened and pushed, its text written, its end tag
            // added when its children run out, and then the body ends the loop silently.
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

}  // namespace

bool bodyInnerHtmlUtf8(std::string_view utf8, std::string& out) {
    // Cleared before the early returns, so a failure leaves no earlier content behind.
    out.clear();
    GumboOptions options = kGumboDefaultOptions;
    // Parse errors are of no use here and on a broken page they pile up.
    options.max_errors = 0;
    // The nodes' original tag pieces point into utf8, so its buffer must stay unchanged until
    // serialising is done.
    std::unique_ptr<GumboOutput, OutputDeleter> output(
        gumbo_parse_with_options(&options, utf8.data(), utf8.size()));
    if (!output) return false;
    const GumboNode* body = findBody(output.get());
    if (body == nullptr) return false;
    serialiseChildren(body, out);
    return true;
}

HtmlDocument parseHtmlDocument(std::string_view bytes, std::string_view contentType) {
    DecodedPage page = decodePage(bytes, contentType);
    HtmlDocument doc;
    doc.encoding = std::move(page.encoding);
    doc.charsetSource = page.source;
    const std::string utf8 = utf16ToUtf8(page.text);
    // Drops the UTF-16 copy before the parser builds its tree, to keep the peak memory down on
    // large pages. clear alone would keep the capacity.
    page.text.clear();
    page.text.shrink_to_fit();
    std::string inner;
    // Without a body inner stays empty, and so does bodyInnerHtml.
    doc.hasBody = bodyInnerHtmlUtf8(utf8, inner);
    doc.bodyInnerHtml = utf8ToUtf16(inner);
    return doc;
}

std::string errorPageHtml(std::string_view reasonUtf8) {
    std::string out =
        "<html><head><meta charset=\"utf-8\"><title>無法顯示網頁</title></head>"
        "<body><h1>無法顯示網頁</h1><p>";
    // appendEscaped needs a terminating NUL, which a string_view does not promise, hence the copy.
    const std::string reason(reasonUtf8);
    appendEscaped(out, reason.c_str(), false);
    out += "</p></body></html>";
    return out;
}
