/*
 * Decodes the page bytes to UTF-8, measures the markup's shape and lets the parser see the page
 * only when no bound is exceeded. Whatever stops the page leaves its reason in error, and a
 * non-empty error swaps in a small error page, which runs through the same parse and
 * serialisation.
 */
#include "page/htmldoc.h"

#include "page/htmlserialiser.h"
#include "page/markupshape.h"
#include "platform/codepage.h"

#include <utility>

namespace {

// Why a page of this shape is not parsed; empty when it is.
std::string refusal(const MarkupShape& shape) {
    // The bounds are inclusive: depth 4096 passes, 4097 is refused. A page over several bounds is
    // given the first reason only.
    if (shape.depth > kMaxNestingDepth)
        return "the page nests its elements more than " + std::to_string(kMaxNestingDepth) +
               " deep";
    if (shape.mostAttributes > kMaxAttributes)
        return "a tag of the page has more than " + std::to_string(kMaxAttributes) + " attributes";
    if (shape.reopened > kMaxReopened)
        return "the page has its formatting elements opened again more than " +
               std::to_string(kMaxReopened) + " times";
    return {};
}

}  // namespace

HtmlDocument parseHtmlDocument(std::string_view bytes, std::string_view contentType) {
    DecodedPage page = decodePage(bytes, contentType);
    HtmlDocument doc;
    doc.encoding = std::move(page.encoding);
    doc.charsetSource = page.source;
    // The UTF-16 text goes as soon as it is converted.
    const std::string utf8 = utf16ToUtf8(std::exchange(page.text, {}));
    std::string inner;
    doc.error = refusal(markupShape(utf8, kMaxNestingDepth));
    if (doc.error.empty()) {
        const BodyHtml parsed = bodyInnerHtmlUtf8(utf8, inner);
        // NoBody is not an error: hasBody stays false and inner stays empty.
        doc.hasBody = parsed == BodyHtml::Serialised;
        if (parsed == BodyHtml::ParserFailed) doc.error = "the HTML parser failed on the page";
    }
    if (!doc.error.empty()) {
        // This call clears inner before filling it. encoding and charsetSource still describe the
        // page that was refused.
        bodyInnerHtmlUtf8(errorPageHtml(doc.error), inner);
        doc.hasBody = true;
    }
    doc.bodyInnerHtml = utf8ToUtf16(inner);
    return doc;
}

std::string errorPageHtml(std::string_view reasonUtf8) {
    std::string out =
        "<html><head><meta charset=\"utf-8\"><title>無法顯示網頁</title></head>"
        "<body><h1>無法顯示網頁</h1><p>";
    // Up to a NUL, as gumbo's texts end.
    appendEscapedText(out, reasonUtf8.substr(0, reasonUtf8.find('\0')));
    out += "</p></body></html>";
    return out;
}
