#pragma once
// The body's markup as a browser's body.innerHTML gives it, from UTF-8 markup.
//
// Contract:
// - The markup is parsed by the HTML5 parser gumbo; the body is the first
//   child of html that is body or frameset, and its children are serialised
//   by the HTML fragment serialisation algorithm: attribute values in double
//   quotes with & " < > and U+00A0 escaped, text with & < > and U+00A0
//   escaped, the text of style, script, xmp, iframe, noembed, noframes and
//   plaintext as it is, void elements without an end tag, comments as
//   <!--text-->, nothing added after <pre>.
// - Neither the parse's clean-up nor the serialiser recurses, so no depth of
//   the page runs out of stack; the markup's size and shape are the caller's
//   to bound (markupshape.h).
// - No Qt; safe to call from any thread.

#include <string>
#include <string_view>

enum class BodyHtml { Serialised, NoBody, ParserFailed };

// out is cleared first, and stays empty unless the body is serialised.
BodyHtml bodyInnerHtmlUtf8(std::string_view utf8, std::string& out);

// text escaped as the serialiser escapes a text node's.
void appendEscapedText(std::string& out, std::string_view text);
