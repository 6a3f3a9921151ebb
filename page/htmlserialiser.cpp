#include "page/htmlserialiser.h"

#include "platform/ascii.h"
#include "platform/htmlescape.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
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

// Whether node is an HTML element with one of tags.
template <GumboTag... tags>
bool isHtmlOneOf(const GumboNode* node) {
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return false;
    const GumboElement& e = node->v.element;
    return e.tag_namespace == GUMBO_NAMESPACE_HTML && ((e.tag == tags) || ...);
}

bool isVoid(const GumboNode* node) {
    return isHtmlOneOf<GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BR, GUMBO_TAG_COL, GUMBO_TAG_EMBED,
                       GUMBO_TAG_HR, GUMBO_TAG_IMG, GUMBO_TAG_INPUT, GUMBO_TAG_LINK, GUMBO_TAG_META,
                       GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_WBR, GUMBO_TAG_BASEFONT,
                       GUMBO_TAG_BGSOUND, GUMBO_TAG_FRAME, GUMBO_TAG_KEYGEN, GUMBO_TAG_PARAM>(node);
}

bool isRawTextParent(const GumboNode* parent) {
    return isHtmlOneOf<GUMBO_TAG_STYLE, GUMBO_TAG_SCRIPT, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME,
                       GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES, GUMBO_TAG_PLAINTEXT>(parent);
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
        out += ascii::toLower(std::string_view(original.data, original.length));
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
        // In the order of GumboAttributeNamespaceEnum; xmlns itself has none.
        static const char* const kPrefixes[] = {"", "xlink:", "xml:", "xmlns:"};
        out.push_back(' ');
        if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE &&
            std::strcmp(attr->name, "xmlns") != 0)
            out += kPrefixes[attr->attr_namespace];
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
                if (isRawTextParent(parent))
                    out += child->v.text.text;
                else
                    appendEscaped(out, child->v.text.text, false);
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
    if (html == nullptr || !isHtmlOneOf<GUMBO_TAG_HTML>(html)) return nullptr;
    const GumboVector& children = html->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isHtmlOneOf<GUMBO_TAG_BODY, GUMBO_TAG_FRAMESET>(child)) return child;
    }
    return nullptr;
}

}  // namespace

BodyHtml bodyInnerHtmlUtf8(std::string_view utf8, std::string& out) {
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
    if (output == nullptr) return BodyHtml::ParserFailed;
    const GumboNode* body = findBody(output);
    if (body == nullptr) return BodyHtml::NoBody;
    serialiseChildren(body, out);
    return BodyHtml::Serialised;
}

void appendEscapedText(std::string& out, std::string_view text) {
    appendEscaped(out, text, false);
}
