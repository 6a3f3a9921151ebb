#pragma once
// The document side of the browser box: page bytes in, the markup of the
// page body out, as a browser's body.innerHTML gives it.
//
// Contract:
// - The bytes are decoded as charset.h decides (BOM, HTTP charset, <meta>,
//   ANSI code page) and parsed by the HTML5 parser gumbo.
// - bodyInnerHtml is the body's children (a frameset page: the frameset's)
//   serialised by the HTML fragment serialisation algorithm: attribute values
//   in double quotes with & " < > and U+00A0 escaped, text with & < > and
//   U+00A0 escaped, the text of style, script, xmp, iframe, noembed,
//   noframes, plaintext and noscript as it is, void elements without an end
//   tag, comments as <!--text-->, nothing added after <pre>.
// - The serialiser keeps no recursion, so however deep a page nests it does
//   not run out of stack.
// - No Qt; safe to call from any thread.

#include "platform/charset.h"

#include <string>
#include <string_view>

struct HtmlDocument {
    bool hasBody = false;  // gumbo always makes one; kept for the contract
    std::u16string bodyInnerHtml;
    std::string encoding;  // the encoding that decoded the page
    CharsetSource charsetSource = CharsetSource::CodePage;
};

// Decodes and parses page bytes; contentType is the HTTP Content-Type value,
// empty for a file. Throws CodePageError only when the ANSI code page is
// needed and its setting is unusable.
HtmlDocument parseHtmlDocument(std::string_view bytes, std::string_view contentType);

// Parses UTF-8 markup and serialises the body's children, in UTF-8. Returns
// false (and leaves out empty) when the document has no body.
bool bodyInnerHtmlUtf8(std::string_view utf8, std::string& out);

// A small page that stands for a load that failed, as a browser shows one:
// a heading and the reason, escaped. It holds no table.
std::string errorPageHtml(std::string_view reasonUtf8);
