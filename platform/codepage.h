#pragma once
// The ANSI code page (a single- or double-byte Windows code page such as CP950),
// converting between its byte strings and UTF-16 the way the program needs.
//
// Contract:
// - Tables are built once at construction from the platform converter
//   (Converter: ICU, or Windows' own conversions); no converter call happens
//   per character afterwards.
// - toUtf16 decodes like a browser decodes a legacy multi-byte encoding: a byte
//   or byte pair that maps to nothing becomes U+FFFD; when the second byte of a
//   bad pair is ASCII it is not swallowed but decoded again on its own, so one
//   bad byte never hides the "<" or ">" after it. A lead byte at the very end
//   is one bad byte.
// - fromUtf16 turns a character the code page lacks, and a lone surrogate,
//   into the default character "?" (one "?" per character, so a surrogate
//   pair the page lacks is one "?").
// - unitBytes gives the byte form of one UTF-16 code unit converted on its
//   own (0, 1 or 2 bytes; up to kMaxForm where a single-byte page writes a
//   precomposed letter as letter + accent): what a per-character scanner
//   compares and copies.
//   A unit the page lacks, every surrogate among them, gives "?".
// - Only code pages whose characters are one byte, or a lead byte of 0x80 or
//   above followed by one more byte, are accepted; anything else (UTF-8,
//   UTF-16, GB18030, EUC-JP, ISO-2022-*) is a CodePageError.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CodePageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CodePage {
public:
    // name is a Windows code page ("windows-950", "CP950", "cp1252": Windows'
    // own tables) or another converter name ("Big5-HKSCS", "Shift_JIS").
    // Throws CodePageError if the converter does not know it or it is not a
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
    std::string_view unitBytes(char16_t unit) const {
        return std::string_view(&m_unitForm[std::size_t(unit) * kMaxForm], m_unitLen[unit]);
    }

    // The longest byte form of one code unit: two bytes, or a few more where
    // a single-byte page writes a precomposed letter as letter + accent.
    static constexpr std::size_t kMaxForm = 4;

    // True when b starts a two-byte character (a lead byte).
    bool isLead(unsigned char b) const { return m_kind[b] == kLead; }

    // True when the byte pair lead, trail is a character that decodes to one
    // code unit whose unitBytes are this very pair: such a pair may be copied
    // as it stands by a scanner that follows the per-code-unit rule.
    bool pairIsCanonical(unsigned char lead, unsigned char trail) const {
        return m_pairCanonical[std::size_t(lead) << 8 | trail] != 0;
    }

    // True when the single byte b is a character that decodes to one code
    // unit whose unitBytes are b itself.
    bool byteIsCanonical(unsigned char b) const { return m_byteCanonical[b] != 0; }

    // True when every byte below 0x80 is the ASCII character itself and never
    // the second byte of a pair that could contain one of "<>\"' " or a
    // control character. CP950 and BIG5 are such code pages.
    bool asciiSafe() const { return m_asciiSafe; }

private:
    enum : unsigned char { kInvalid = 0, kSingle = 1, kLead = 2 };
    // A decoded value: a BMP unit, kNoChar, or kExtraBase + index into
    // m_extra for a character that decodes to more than one code unit.
    static constexpr std::uint32_t kNoChar = 0xFFFFFFFFu;
    static constexpr std::uint32_t kExtraBase = 0x10000u;

    void appendValue(std::uint32_t value, std::u16string& out) const;

    std::string m_name;
    bool m_asciiSafe = false;
    std::vector<unsigned char> m_kind;           // 256 entries
    std::vector<std::uint32_t> m_single;         // 256 entries
    std::vector<std::uint32_t> m_double;         // 256 * 256 entries
    std::vector<std::u16string> m_extra;         // multi-unit decodings
    std::vector<unsigned char> m_unitLen;        // 65536 entries
    std::vector<char> m_unitForm;                // 65536 * kMaxForm bytes
    std::vector<unsigned char> m_byteCanonical;  // 256 entries
    std::vector<unsigned char> m_pairCanonical;  // 256 * 256 entries
    // Supplementary characters the page decodes to, with their byte forms.
    std::unordered_map<char32_t, std::string> m_supplementary;
};

// The program's ANSI code page, from the setting QUOTEDESK_CODEPAGE (default
// "windows-950" when unset or empty); built on first use. Throws CodePageError for
// an unusable setting.
const CodePage& ansiCodePage();

// UTF-16 to UTF-8, for output and for the HTML parser; a lone surrogate
// becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
