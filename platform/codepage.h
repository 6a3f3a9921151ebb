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
//
// Whole strings go through the tables too, not through the converter's
// whole-string calls. Decoding: ICU's swallows an ASCII byte after a bad pair
// in Shift_JIS, EUC-KR and Big5-HKSCS and reads a 0xFF after a CP950 lead
// byte on its own; Windows' goes a character at a time (26 times slower on a
// 920 KB page). Encoding: ICU's gives the same bytes, a third faster, but
// Windows' is slower (on that page 1.7 times in one call, 13 times where it
// must go a character at a time for the characters the page lacks), and
// unitBytes needs the tables on both systems anyway.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class Converter;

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
        const std::size_t at = std::size_t(m_unitBlock[unit >> 8]) << 8 | (unit & 0xFF);
        const unsigned len = (m_unitLen[at >> 2] >> ((at & 3) * 2)) & 3;
        if (len == kLongForm) return m_longForms.find(unit);
        return std::string_view(&m_unitForm[at * 2], len);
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
        const std::size_t at = std::size_t(m_leadRow[lead]) << 8 | trail;
        return (m_pairCanonical[at >> 6] >> (at & 63)) & 1;
    }

    // True when the single byte b is a character that decodes to one code
    // unit whose unitBytes are b itself.
    bool byteIsCanonical(unsigned char b) const { return m_byteCanonical[b] != 0; }

    // True when every byte below 0x80 is the ASCII character itself and never
    // the second byte of a pair that could contain one of "<>\"' " or a
    // control character. CP950 and BIG5 are such code pages.
    bool asciiSafe() const { return m_asciiSafe; }

    // Empty when every byte below 0x80 is the ASCII character itself, both
    // ways; otherwise the first byte that is not, said for a person. The
    // program's own texts (addresses, line ends, markup) are ASCII and go
    // through the page as they are, so the program's page must be such a page.
    const std::string& asciiMismatch() const { return m_asciiMismatch; }

private:
    // The few entries the direct tables cannot hold, sorted by key and found
    // by halving. Values live in one pool that is never changed after
    // construction, so views into it stay valid.
    template <typename Char>
    class SideTable {
    public:
        using View = std::basic_string_view<Char>;

        // Keys must come in increasing order; no value is empty.
        void add(std::uint32_t key, View value) {
            m_keys.push_back(key);
            m_pool.insert(m_pool.end(), value.begin(), value.end());
            m_ends.push_back(std::uint32_t(m_pool.size()));
        }
        void shrink() {
            m_keys.shrink_to_fit();
            m_ends.shrink_to_fit();
            m_pool.shrink_to_fit();
        }
        // The value for key, or an empty view when there is none.
        View find(std::uint32_t key) const {
            const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
            if (it == m_keys.end() || *it != key) return View();
            const std::size_t i = std::size_t(it - m_keys.begin());
            const std::size_t begin = i == 0 ? 0 : m_ends[i - 1];
            return View(m_pool.data() + begin, m_ends[i] - begin);
        }

    private:
        std::vector<std::uint32_t> m_keys;
        std::vector<std::uint32_t> m_ends;  // end of each value in m_pool
        std::vector<Char> m_pool;
    };

    enum : unsigned char { kInvalid = 0, kSingle = 1, kLead = 2 };
    // A decoded value is a BMP unit or one of the two reserved values: no
    // character, or "look it up in m_decodeSide" (a decoding of more than one
    // unit, or one that is itself U+FFFE or U+FFFF).
    static constexpr char16_t kNoChar = 0xFFFF;
    static constexpr char16_t kSideChar = 0xFFFE;
    // A unit's byte-form length of 3 means "longer than two bytes: look it up
    // in m_longForms".
    static constexpr unsigned kLongForm = 3;

    void appendValue(char16_t value, std::uint32_t key, std::u16string& out) const {
        if (value != kSideChar) {
            out.push_back(value);
        } else {
            const std::u16string_view units = m_decodeSide.find(key);
            out.append(units.data(), units.size());
        }
    }
    // Fills the tables from the converter; throws CodePageError. The steps
    // first fill full tables (one entry per byte, pair and unit), then pack
    // them into the members.
    void build(const std::string& name);
    struct Full;
    void decodeBytes(Converter& conv, Full& full);
    void decodePairs(Converter& conv, Full& full);
    void encodeUnits(Converter& conv, Full& full) const;
    void keepSupplementary(Converter& conv, const Full& full);
    void checkAscii(const Full& full);
    void packDecoding(const Full& full);
    void packForms(const Full& full);

    std::string m_name;
    bool m_asciiSafe = false;
    std::string m_asciiMismatch;
    std::array<unsigned char, 256> m_kind{};
    std::array<char16_t, 256> m_single{};
    std::array<bool, 256> m_byteCanonical{};
    // Pairs: 256 values per lead byte, the rows in the order of their leads.
    // Every other byte has the row after the last, which m_pairCanonical has
    // all clear and m_double lacks.
    std::array<unsigned char, 256> m_leadRow{};
    std::vector<char16_t> m_double;
    std::vector<std::uint64_t> m_pairCanonical;  // one bit per pair
    SideTable<char16_t> m_decodeSide;            // keyed by byte, or lead << 8 | trail
    // Byte forms: units in blocks of 256 by their high byte; blocks that are
    // alike (most often all "?") are stored once. Each unit has two bytes of
    // form and two bits of length (0, 1, 2 or kLongForm).
    std::array<unsigned char, 256> m_unitBlock{};
    std::vector<char> m_unitForm;
    std::vector<unsigned char> m_unitLen;
    SideTable<char> m_longForms;  // keyed by unit
    // Supplementary characters the page decodes to, with their byte forms.
    SideTable<char> m_supplementary;  // keyed by code point
};

// The program's ANSI code page for the setting QUOTEDESK_CODEPAGE as given
// (empty: "windows-950"). Throws CodePageError, naming the setting, for an
// unusable page, also for one whose bytes below 0x80 are not ASCII (EBCDIC
// pages such as IBM037).
std::shared_ptr<const CodePage> makeAnsiCodePage(const std::string& setting);

// Makes page the program's code page. Only before the first ansiCodePage()
// and only once, since pages already converted must stay valid; throws
// std::logic_error otherwise.
void setAnsiCodePage(std::shared_ptr<const CodePage> page);

// The program's ANSI code page: the one set, else "windows-950", built on
// first use.
const CodePage& ansiCodePage();

// UTF-16 to UTF-8, for output and for the HTML parser; a lone surrogate
// becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
