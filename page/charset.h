#pragma once
// Character encodings of web pages: which encoding a page's bytes are in and
// how they decode to UTF-16, the way a browser decides it.
//
// Contract:
// - Only the standard (WHATWG Encoding Standard) labels are known; a label is
//   matched without ASCII case and surrounding ASCII whitespace. An unknown
//   label is no answer at all, so the caller falls through to its next source.
// - "big5" and its aliases decode with iconv's BIG5 (not BIG5-HKSCS).
// - The order of decision is: byte order mark, then the HTTP Content-Type
//   charset, then a <meta> charset (metaCharset), then the program's ANSI
//   code page.
// - Decoding never fails: a byte sequence that maps to nothing becomes U+FFFD,
//   and the decoder picks up again at the next byte that can start a character
//   (an ASCII byte after a bad lead byte is never swallowed).
// - No Qt; safe to call from any thread.

#include "platform/codepage.h"

#include <optional>
#include <string>
#include <string_view>

// One encoding of the standard: its canonical name and how it is decoded.
struct Encoding {
    enum class Kind {
        Utf8,
        Utf16Le,
        Utf16Be,
        Replacement,  // decodes anything to one U+FFFD (the standard's guard)
        UserDefined,  // x-user-defined: high bytes to U+F780..U+F7FF
        CodePage,     // single- or double-byte, through CodePage
        Iconv,        // other multi-byte encodings, through iconv
    };
    std::string name;   // canonical name as the standard spells it ("Big5")
    std::string iconv;  // iconv name for the last two kinds ("BIG5")
    Kind kind = Kind::Utf8;
};

// The encoding a label names, or nothing for an unknown label.
std::optional<Encoding> encodingForLabel(std::string_view label);

// The encoding of a byte order mark at the start of bytes (UTF-8, UTF-16LE,
// UTF-16BE), with its length in *bomLength.
std::optional<Encoding> sniffBom(std::string_view bytes, std::size_t* bomLength = nullptr);

// The charset parameter of an HTTP Content-Type value ("text/html; charset=big5"),
// as given (unquoted), or nothing when there is none.
std::optional<std::string> charsetParameter(std::string_view contentType);

// The <meta charset> or <meta http-equiv content> that names the page's
// encoding, looked for as Chromium does: with the tokenizer, so that text in
// a script, a style, a title or a comment holds no tag; for as long as the
// page is still in its head (only script, noscript, style, link, meta,
// object, title and base tags have come), however far that goes; and, once
// the head is left, up to the first 1024 bytes. The first meta with a known
// label counts. UTF-16 found there means UTF-8, x-user-defined means
// windows-1252, as the HTML standard says.
std::optional<Encoding> metaCharset(std::string_view bytes);

// The charset inside a meta content value ("text/html; charset=big5").
std::optional<Encoding> encodingFromMetaContent(std::string_view content);

// Decodes bytes (without a BOM) in the given encoding.
std::u16string decodeBytes(std::string_view bytes, const Encoding& encoding);

enum class CharsetSource { Bom, Http, Meta, CodePage };

struct DecodedPage {
    std::u16string text;
    std::string encoding;  // canonical name, or the ANSI code page's iconv name
    CharsetSource source = CharsetSource::CodePage;
};

// Decides the encoding of a page and decodes it. contentType is the HTTP
// Content-Type value, empty when there is none (a file). Throws CodePageError
// only when the fallback is needed and the ANSI code page setting is unusable.
DecodedPage decodePage(std::string_view bytes, std::string_view contentType);

// UTF-8 to UTF-16 by the standard's decoder (bad bytes become U+FFFD).
std::u16string utf8ToUtf16(std::string_view bytes);
