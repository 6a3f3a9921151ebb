#include "quotes/splittags.h"

#include <cstring>
#include <string_view>

namespace {

// Forms of the five characters the scanner knows.
constexpr char kOpen = '<';
constexpr char kClose = '>';
constexpr char kBlank = ' ';
constexpr char kDouble = '"';
constexpr char kSingle = '\'';

// A byte form compares below a single blank when it is empty or its first
// byte is below 0x20; a longer form that starts with a blank is greater.
bool belowBlank(std::string_view form) {
    return form.empty() || static_cast<unsigned char>(form[0]) < 0x20;
}

bool isChar(std::string_view form, char c) {
    return form.size() == 1 && form[0] == c;
}

void appendTag(TokenList& tokens, std::string_view name, std::string_view attributes) {
    std::string& token = tokens.emplace_back(name.size() + attributes.size() + 3, kClose);
    char* out = token.data();
    *out++ = kOpen;
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = kBlank;
    std::memcpy(out, attributes.data(), attributes.size());
}

// The scan state of one call. Where the rule keeps a separate quoted value
// until its closing quote, this scanner writes the opening quote and the value
// straight into the attribute text: the value has no other way out than its
// closing quote (which appends it there) or the end of the markup (which drops
// the whole tag), so the tokens are the same.
class Scanner {
public:
    Scanner(const CodePage& codePage, TokenList& tokens) : m_cp(codePage), m_tokens(tokens) {
        buildTables();
    }

    void scanItem(std::string_view item);

    void finish() {
        if (!m_text.empty()) m_tokens.push_back(m_text);
    }

private:
    enum Mode { Text, Name, Attributes, QuotedDouble, QuotedSingle, ModeCount };
    // Byte classes within a mode.
    enum : unsigned char {
        Plain = 0,  // a character that is its own byte form and not special here
        Stop = 1,   // special here, skipped, or needs decoding
        Lead = 2,   // a lead byte: plain when its pair is canonical
    };

    void buildTables();
    Mode mode() const {
        if (!m_inTag) return Text;
        if (m_inQuotes) return m_quote == kDouble ? QuotedDouble : QuotedSingle;
        return m_inAttributes ? Attributes : Name;
    }
    std::string& buffer() {
        if (!m_inTag) return m_text;
        if (m_inQuotes || m_inAttributes) return m_attributes;
        return m_name;
    }
    // The end of the run of plain characters of mode m that starts at pos.
    std::size_t plainRun(Mode m, const unsigned char* p, std::size_t pos, std::size_t n) const {
        const unsigned char* table = m_class[m];
        while (pos < n) {
            const unsigned char c = table[p[pos]];
            if (c == Plain) {
                ++pos;
            } else if (c == Lead && pos + 1 < n && m_cp.pairIsCanonical(p[pos], p[pos + 1])) {
                pos += 2;
            } else {
                break;
            }
        }
        return pos;
    }
    bool isOwnByte(const unsigned char* p, std::size_t pos, char c) const {
        return p[pos] == static_cast<unsigned char>(c) && m_cp.byteIsCanonical(p[pos]);
    }
    // Into a tag with empty buffers, and out of one.
    void openTag() {
        m_inTag = true;
        m_inAttributes = false;
        m_name.clear();
        m_attributes.clear();
    }
    void closeTag() {
        openTag();
        m_inTag = false;
    }
    std::size_t tryWholeTag(std::string_view item, std::size_t lt);
    void character(std::string_view form);

    const CodePage& m_cp;
    TokenList& m_tokens;
    unsigned char m_class[ModeCount][256];
    std::u16string m_units;

    bool m_inTag = false;
    bool m_inAttributes = false;
    bool m_inQuotes = false;
    char m_quote = 0;
    std::string m_name;
    std::string m_attributes;
    std::string m_text;
};

void Scanner::buildTables() {
    static constexpr std::string_view kSpecial[ModeCount] = {
        "<", "\"'> ", "\"'>", "\"", "'",
    };
    for (int m = 0; m < ModeCount; ++m) {
        for (int b = 0; b < 256; ++b) {
            unsigned char c = Stop;
            if (m_cp.isLead(static_cast<unsigned char>(b))) {
                c = Lead;
            } else if (b >= 0x20 && m_cp.byteIsCanonical(static_cast<unsigned char>(b)) &&
                       kSpecial[m].find(static_cast<char>(b)) == std::string_view::npos) {
                c = Plain;
            }
            m_class[m][b] = c;
        }
    }
}

// At a "<" that opens a tag, with every buffer empty: when the whole tag is
// plain characters up to its ">" within this item, its token is the markup
// itself (with " " added before ">" when it has no blank) and is appended
// without going through the buffers. Otherwise the buffers take what was read
// and the scan goes on from there. Returns the position to go on from.
std::size_t Scanner::tryWholeTag(std::string_view item, std::size_t lt) {
    const auto* p = reinterpret_cast<const unsigned char*>(item.data());
    const std::size_t n = item.size();
    openTag();
    const std::size_t nameEnd = plainRun(Name, p, lt + 1, n);
    if (nameEnd < n && isOwnByte(p, nameEnd, kClose)) {
        std::string& token = m_tokens.emplace_back(nameEnd - lt + 2, kClose);
        std::memcpy(token.data(), item.data() + lt, nameEnd - lt);
        token[nameEnd - lt] = kBlank;
        m_inTag = false;
        return nameEnd + 1;
    }
    m_name.assign(item.data() + lt + 1, nameEnd - lt - 1);
    if (nameEnd >= n || !isOwnByte(p, nameEnd, kBlank)) return nameEnd;
    // Quoted values after the first blank are copied with their quotes as
    // they stand, so they keep the markup itself as the token.
    std::size_t pos = nameEnd + 1;
    for (;;) {
        const std::size_t end = plainRun(Attributes, p, pos, n);
        if (end < n && isOwnByte(p, end, kClose)) {
            m_tokens.emplace_back(item.data() + lt, end + 1 - lt);
            closeTag();
            return end + 1;
        }
        if (end < n && (isOwnByte(p, end, kDouble) || isOwnByte(p, end, kSingle))) {
            const char quote = static_cast<char>(p[end]);
            const std::size_t quoteEnd =
                plainRun(quote == kDouble ? QuotedDouble : QuotedSingle, p, end + 1, n);
            if (quoteEnd < n && isOwnByte(p, quoteEnd, quote)) {
                pos = quoteEnd + 1;
                continue;
            }
        }
        // Anything else is left to the character rule, from just before it.
        m_inAttributes = true;
        m_attributes.assign(item.data() + nameEnd + 1, end - nameEnd - 1);
        return end;
    }
}

void Scanner::scanItem(std::string_view item) {
    const auto* p = reinterpret_cast<const unsigned char*>(item.data());
    const std::size_t n = item.size();
    std::size_t pos = 0;
    while (pos < n) {
        const Mode m = mode();
        const std::size_t end = plainRun(m, p, pos, n);
        if (m == Text && m_text.empty() && end < n && isOwnByte(p, end, kOpen)) {
            if (end > pos) m_tokens.emplace_back(item.data() + pos, end - pos);
            pos = tryWholeTag(item, end);
            continue;
        }
        if (end > pos) buffer().append(item.data() + pos, end - pos);
        pos = end;
        if (pos >= n) break;
        if (m_cp.byteIsCanonical(p[pos])) {
            character(item.substr(pos, 1));
            ++pos;
        } else {
            m_units.clear();
            pos += m_cp.decodeNext(item, pos, m_units);
            for (char16_t unit : m_units) character(m_cp.unitBytes(unit));
        }
    }
}

void Scanner::character(std::string_view form) {
    if (belowBlank(form)) return;
    if (!m_inTag) {
        if (isChar(form, kOpen)) {
            if (!m_text.empty()) m_tokens.push_back(m_text);
            m_text.clear();
            openTag();
        } else {
            m_text += form;
        }
        return;
    }
    if (m_inQuotes) {
        m_attributes += form;
        if (isChar(form, m_quote)) m_inQuotes = false;
        return;
    }
    if (isChar(form, kDouble) || isChar(form, kSingle)) {
        m_inQuotes = true;
        m_quote = form[0];
        m_attributes += form;
        return;
    }
    if (isChar(form, kClose)) {
        appendTag(m_tokens, m_name, m_attributes);
        closeTag();
        return;
    }
    if (m_inAttributes) {
        m_attributes += form;
        return;
    }
    if (isChar(form, kBlank)) {
        m_inAttributes = true;
        m_attributes.clear();
        return;
    }
    m_name += form;
}

}  // namespace

void SplitTags(const std::vector<std::string>& source, TokenList& tokens,
               const CodePage& codePage) {
    // Quote pages give about a token for every eight to sixteen bytes; room
    // for one every eight spares the list a doubling (which would copy
    // every token and double the peak). A guess from the size, not a count
    // of the tags: counting costs more than it saves, and for markup that
    // yields few tokens the unused room stays within four times the page.
    tokens.clear();
    std::size_t bytes = 0;
    for (const std::string& item : source) bytes += item.size();
    tokens.reserve(bytes / 8 + 1);
    Scanner scanner(codePage, tokens);
    for (const std::string& item : source) scanner.scanItem(item);
    scanner.finish();
}
