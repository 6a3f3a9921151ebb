#pragma once
// The document side of the browser box: page bytes in, the markup of the
// page body out, as a browser's body.innerHTML gives it.
//
// Contract:
// - The bytes are decoded as charset.h decides (BOM, HTTP charset, <meta>,
//   ANSI code page), parsed by the HTML5 parser gumbo and the body serialised
//   as htmlserialiser.h says.
// - noscript is parsed as with scripting off, so what it holds is markup:
//   its text is escaped like any element's and its elements stay elements.
//   That is also what a browser's serialisation gives for it, with
//   scripting on or off.
// - A page that would nest deeper than kMaxNestingDepth elements, that has a
//   tag with more than kMaxAttributes attributes, or that makes the parser
//   open formatting elements again more than kMaxReopened times
//   (markupshape.h), is not parsed: the HTML parser's time (or its tree)
//   grows with the square of each, and no real page comes near. The document
//   is then the error page, and error says why.
// - No Qt; safe to call from any thread.

#include "page/charset.h"

#include <string>
#include <string_view>

struct HtmlDocument {
    bool hasBody = false;  // gumbo always makes one; kept for the contract
    std::u16string bodyInnerHtml;
    // Empty when the page itself was parsed; otherwise why it was not (the
    // body is then the error page).
    std::string error;
    std::string encoding;  // the encoding that decoded the page
    CharsetSource charsetSource = CharsetSource::CodePage;
};

// Decodes and parses page bytes; contentType is the HTTP Content-Type value,
// empty for a file. Throws CodePageError only when the ANSI code page is
// needed and its setting is unusable.
HtmlDocument parseHtmlDocument(std::string_view bytes, std::string_view contentType);

// Far above any real page, where parsing still takes milliseconds.
constexpr std::size_t kMaxNestingDepth = 4096;
// The most attributes one tag may carry: the HTML parser looks for a repeat
// among all earlier ones for each, so its time grows with the square of the
// count (30,000 on one tag take it 2.4 s).
constexpr std::size_t kMaxAttributes = 256;

// A small page that stands for a load that failed, as a browser shows one:
// a heading and the reason, escaped. It holds no table.
std::string errorPageHtml(std::string_view reasonUtf8);
