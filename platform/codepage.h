#pragma once
// The ANSI code page (a single- or double-byte Windows code page such as CP950),
// converting between its byte strings and UTF-16 the way the program needs.
//
// Contract:
// - Tables are built once from iconv at construction; no iconv call happens
//   per character afterwards.
// - toUtf16 decodes like a browser decodes a legacy multi-byte encoding: a byte
//   or byte pair that maps to nothing becomes U+FFFD; when the second byte of a
//   bad pair is ASCII it is not swallowed but decoded again on its own, so one
//   bad byte never hides the "<" or ">" after it.
// - fromUtf16 turns a character the code page lacks, and a lone surrogate,
//   into the default character "?".
// - unitBytes gives the byte form of one UTF-16 code unit converted on its
//   own (0, 1 or 2 bytes): what a per-character scanner compares and copies.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class CodePageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CodePage {
public:
    // name is an iconv encoding name ("CP950", "BIG5", "CP1252", ...).
    // Throws CodePageError if iconv does not know it or it is not a
    // single- or double-byte code page.
    explicit CodePage(const std::string& name);

    const std::string& name() const { return m_name; }

    std::u16string toUtf16(std::string_view bytes) const;
    std::string fromUtf16(std::u16string_view text) const;

    // One step of toUtf16: decodes the character that starts at bytes[pos]
    // (pos < bytes.size()), appends its code units to out and returns how
    // many bytes it took (at least 1). toUtf16 is exactly these steps in a row.
    std::size_t decodeNext(std::string_view bytes, std::size_t pos, std::u16string& out) const;

    // The byte form of one UTF-16 code unit converted on its own.
    std::string_view unitBytes(char16_t unit) const;

    // True when every byte below 0x80 is the ASCII character itself and never
    // the second byte of a pair that could contain one of "<>\"' " or a
    // control character. CP950 and BIG5 are such code pages.
    bool asciiSafe() const { return m_asciiSafe; }

private:
    std::string m_name;
    bool m_asciiSafe = false;
    // Implementation tables; layout is private to codepage.cpp.
    std::vector<char16_t> m_single;       // 256 entries
    std::vector<unsigned char> m_isLead;  // 256 entries
    std::vector<char16_t> m_double;       // 256 * 256 entries, 0 = unmapped
    std::vector<unsigned char> m_unitLen;  // 65536 entries
    std::vector<char> m_unitForm;          // 65536 * 2 bytes
};

// The program's ANSI code page, from the setting QUOTEDESK_CODEPAGE (default
// "CP950"); built on first use. Throws CodePageError for an unusable setting.
const CodePage& ansiCodePage();
