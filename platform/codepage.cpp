#include "platform/codepage.h"

#include "platform/converter.h"
#include "platform/memorytrim.h"

#include <utf8.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

std::string hexByte(unsigned b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b & 0xFF);
    return text;
}

// The code point of the surrogate pair at text[i], or 0 when none starts there.
char32_t pairAt(std::u16string_view text, std::size_t i) {
    if (i + 1 >= text.size() || text[i] < 0xD800 || text[i] > 0xDBFF || text[i + 1] < 0xDC00 ||
        text[i + 1] > 0xDFFF)
        return 0;
    return 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
}

std::string hexUnit(unsigned u) {
    char text[12];
    std::snprintf(text, sizeof text, "U+%04X", u);
    return text;
}

}  // namespace

CodePage::CodePage(const std::string& name) : m_name(name) {
    build(name);
    // The full tables the build packs from are a megabyte, freed by now; the
    // allocator would keep their pages for the life of the program (the
    // object lives that long), so they go back at once.
    returnFreedMemory();
}

// The tables in full, before packing. A full decoded value is a BMP unit,
// kNone, or kMulti + index into multi for a character of more than one unit.
struct CodePage::Full {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr std::uint32_t kMulti = 0x10000u;

    explicit Full(std::string pageName) : name(std::move(pageName)) {}

    std::string name;
    std::vector<std::u16string> multi;
    std::vector<std::uint32_t> single = std::vector<std::uint32_t>(256, kNone);
    std::vector<std::uint32_t> pairs = std::vector<std::uint32_t>(256 * 256, kNone);
    std::vector<unsigned char> unitLen = std::vector<unsigned char>(65536, 0);
    std::vector<char> unitForm = std::vector<char>(65536 * kMaxForm, 0);

    std::uint32_t store(const std::u16string& units) {
        if (units.size() == 1) return units[0];
        multi.push_back(units);
        return kMulti + std::uint32_t(multi.size() - 1);
    }
    std::string_view unitBytes(std::uint32_t u) const {
        return std::string_view(&unitForm[std::size_t(u) * kMaxForm], unitLen[u]);
    }
    CodePageError notDbcs(const std::string& why) const {
        return CodePageError("code page \"" + name +
                             "\" is not a single- or double-byte code page: " + why);
    }
};

void CodePage::build(const std::string& name) {
    if (name.empty()) throw CodePageError("code page \"\": no name given");
    std::unique_ptr<Converter> converter;
    try {
        converter = std::make_unique<Converter>(name);
    } catch (const ConverterError& e) {
        throw CodePageError("unknown code page \"" + name + "\": " + e.what());
    }
    Full full(name);
    decodeBytes(*converter, full);
    decodePairs(*converter, full);
    encodeUnits(*converter, full);
    keepSupplementary(*converter, full);
    checkAscii(full);
    packDecoding(full);
    packForms(full);
}

// Every byte on its own: a character, a lead byte or nothing.
void CodePage::decodeBytes(Converter& conv, Full& full) {
    std::u16string units;
    for (unsigned b = 0; b < 256; ++b) {
        const char in[1] = {char(b)};
        switch (conv.decodeStrict(std::string_view(in, 1), units)) {
            case Converter::Result::Ok:
                if (units.empty()) throw full.notDbcs("byte " + hexByte(b) + " decodes to nothing");
                m_kind[b] = kSingle;
                full.single[b] = full.store(units);
                break;
            case Converter::Result::Invalid:
                break;
            case Converter::Result::Incomplete:
                if (b < 0x80)
                    throw full.notDbcs("byte " + hexByte(b) + " starts a longer sequence");
                m_kind[b] = kLead;
                break;
        }
    }
}

// Every pair after a lead byte.
void CodePage::decodePairs(Converter& conv, Full& full) {
    std::u16string units;
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        if (m_kind[lead] != kLead) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const char in[2] = {char(lead), char(trail)};
            switch (conv.decodeStrict(std::string_view(in, 2), units)) {
                case Converter::Result::Ok:
                    if (units.empty()) {
                        throw full.notDbcs("bytes " + hexByte(lead) + " " + hexByte(trail) +
                                           " decode to nothing");
                    }
                    full.pairs[lead << 8 | trail] = full.store(units);
                    break;
                case Converter::Result::Invalid:
                    break;
                case Converter::Result::Incomplete:
                    throw full.notDbcs("bytes " + hexByte(lead) + " " + hexByte(trail) +
                                       " start a longer sequence");
            }
        }
    }
}

// The byte form of every code unit on its own, as the page's own conversion
// gives it; "?" where the page lacks it.
void CodePage::encodeUnits(Converter& conv, Full& full) const {
    std::string out;
    for (unsigned u = 0; u < 65536; ++u) {
        char* form = &full.unitForm[std::size_t(u) * kMaxForm];
        const char16_t unit = char16_t(u);
        if ((u < 0xD800 || u > 0xDFFF) && conv.encodeStrict(std::u16string_view(&unit, 1), out)) {
            if (out.size() > kMaxForm) {
                throw full.notDbcs(hexUnit(u) + " encodes to more than " +
                                   std::to_string(kMaxForm) + " bytes");
            }
            std::memcpy(form, out.data(), out.size());
            full.unitLen[u] = static_cast<unsigned char>(out.size());
        } else {
            form[0] = '?';
            full.unitLen[u] = 1;
        }
    }
}

// Supplementary characters that the page decodes to, with their byte forms.
void CodePage::keepSupplementary(Converter& conv, const Full& full) {
    // In code point order, each once.
    std::map<char32_t, std::string> supplementary;
    std::string out;
    for (const std::u16string& pair : full.multi) {
        const char32_t cp = pair.size() == 2 ? pairAt(pair, 0) : 0;
        if (cp != 0 && conv.encodeStrict(pair, out) && !out.empty()) supplementary.emplace(cp, out);
    }
    for (const auto& [cp, form] : supplementary) m_supplementary.add(cp, form);
    m_supplementary.shrink();
}

// Which single bytes are their own byte form, whether ASCII goes through as
// it is, and whether no pair hides a byte that markup is read by.
void CodePage::checkAscii(const Full& full) {
    for (unsigned b = 0; b < 256; ++b) {
        const std::uint32_t v = full.single[b];
        if (m_kind[b] == kSingle && v < Full::kMulti) {
            const std::string_view form = full.unitBytes(v);
            m_byteCanonical[b] = form.size() == 1 && static_cast<unsigned char>(form[0]) == b;
        }
    }
    for (unsigned b = 0; b < 0x80 && m_asciiMismatch.empty(); ++b) {
        const std::uint32_t v = full.single[b];
        if (m_kind[b] == kSingle && v == b && m_byteCanonical[b]) continue;
        m_asciiMismatch = "byte " + hexByte(b);
        if (m_kind[b] != kSingle)
            m_asciiMismatch += " is no character on its own";
        else if (v != b)
            m_asciiMismatch += v < Full::kMulti ? " is " + hexUnit(v) : " is not one unit";
        else
            m_asciiMismatch += " is written back as other bytes";
        m_asciiMismatch += ", not " + hexUnit(b);
    }
    m_asciiSafe = m_asciiMismatch.empty();
    static constexpr std::string_view kSpecial = "<>\"' ";
    for (unsigned pair = 0; pair < 65536 && m_asciiSafe; ++pair) {
        const unsigned trail = pair & 0xFF;
        if (full.pairs[pair] != Full::kNone &&
            (trail < 0x20 || kSpecial.find(char(trail)) != kSpecial.npos)) {
            m_asciiSafe = false;
        }
    }
}

// Packing the decoding: 16-bit values, rows for lead bytes only, and the rare
// values that a 16-bit entry cannot hold in the side table.
void CodePage::packDecoding(const Full& full) {
    const auto packed = [&](std::uint32_t v, std::uint32_t key) -> char16_t {
        if (v == Full::kNone) return kNoChar;
        if (v < Full::kMulti && v != kNoChar && v != kSideChar) return char16_t(v);
        const std::u16string one(1, char16_t(v));
        m_decodeSide.add(key, v < Full::kMulti ? one : full.multi[v - Full::kMulti]);
        return kSideChar;
    };
    m_single.fill(kNoChar);
    for (unsigned b = 0; b < 256; ++b) {
        if (m_kind[b] == kSingle) m_single[b] = packed(full.single[b], b);
    }
    unsigned rows = 0;
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (m_kind[lead] == kLead) m_leadRow[lead] = static_cast<unsigned char>(rows++);
    }
    for (unsigned b = 0; b < 256; ++b) {
        if (m_kind[b] != kLead) m_leadRow[b] = static_cast<unsigned char>(rows);
    }
    m_double.assign(std::size_t(rows) * 256, kNoChar);
    m_pairCanonical.assign(std::size_t(rows + 1) * 256 / 64, 0);
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (m_kind[lead] != kLead) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const unsigned pair = lead << 8 | trail;
            const std::size_t at = std::size_t(m_leadRow[lead]) << 8 | trail;
            const std::uint32_t v = full.pairs[pair];
            m_double[at] = packed(v, pair);
            if (v == Full::kNone || v >= Full::kMulti) continue;
            const std::string_view form = full.unitBytes(v);
            if (form.size() == 2 && static_cast<unsigned char>(form[0]) == lead &&
                static_cast<unsigned char>(form[1]) == trail) {
                m_pairCanonical[at >> 6] |= std::uint64_t(1) << (at & 63);
            }
        }
    }
    m_decodeSide.shrink();
}

// Packing the byte forms: two bytes and two bits of length per unit, longer
// forms in the side table, and each distinct block of 256 units stored once.
void CodePage::packForms(const Full& full) {
    std::map<std::string, unsigned char> blocks;
    std::string block;
    for (unsigned high = 0; high < 256; ++high) {
        block.assign(256 * 2 + 256 / 4, '\0');
        for (unsigned low = 0; low < 256; ++low) {
            const unsigned u = high << 8 | low;
            const std::string_view form = full.unitBytes(u);
            unsigned len = unsigned(form.size());
            if (len > 2) {
                m_longForms.add(u, form);
                len = kLongForm;
            } else {
                form.copy(&block[low * 2], len);
            }
            block[256 * 2 + low / 4] =
                char(static_cast<unsigned char>(block[256 * 2 + low / 4]) | len << (low % 4 * 2));
        }
        const auto found = blocks.emplace(block, static_cast<unsigned char>(blocks.size()));
        m_unitBlock[high] = found.first->second;
        if (found.second) {
            m_unitForm.insert(m_unitForm.end(), block.begin(), block.begin() + 256 * 2);
            m_unitLen.insert(m_unitLen.end(), block.begin() + 256 * 2, block.end());
        }
    }
    m_unitForm.shrink_to_fit();
    m_unitLen.shrink_to_fit();
    m_longForms.shrink();
}

std::size_t CodePage::decodeNext(std::string_view bytes, std::size_t pos,
                                 std::u16string& out) const {
    const unsigned char b = static_cast<unsigned char>(bytes[pos]);
    switch (m_kind[b]) {
        case kSingle:
            appendValue(m_single[b], b, out);
            return 1;
        case kLead: {
            if (pos + 1 >= bytes.size()) {
                out.push_back(kReplacement);
                return 1;
            }
            const unsigned char trail = static_cast<unsigned char>(bytes[pos + 1]);
            const char16_t v = m_double[std::size_t(m_leadRow[b]) << 8 | trail];
            if (v != kNoChar) {
                appendValue(v, std::uint32_t(b) << 8 | trail, out);
                return 2;
            }
            out.push_back(kReplacement);
            // An ASCII second byte is read again on its own, as browsers do.
            return trail < 0x80 ? 1 : 2;
        }
        default:
            out.push_back(kReplacement);
            return 1;
    }
}

std::u16string CodePage::toUtf16(std::string_view bytes) const {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const unsigned char b = static_cast<unsigned char>(bytes[pos]);
        if (m_kind[b] == kSingle && m_single[b] != kSideChar) {
            out.push_back(m_single[b]);
            ++pos;
        } else {
            pos += decodeNext(bytes, pos, out);
        }
    }
    return out;
}

std::string CodePage::fromUtf16(std::u16string_view text) const {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const char32_t cp = pairAt(text, i)) {
            const std::string_view form = m_supplementary.find(cp);
            out += form.empty() ? std::string_view("?") : form;
            ++i;
        } else {
            out += unitBytes(text[i]);
        }
    }
    return out;
}

std::shared_ptr<const CodePage> makeAnsiCodePage(const std::string& setting) {
    const std::string name = setting.empty() ? "windows-950" : setting;
    std::shared_ptr<const CodePage> page;
    try {
        page = std::make_shared<const CodePage>(name);
    } catch (const CodePageError& e) {
        throw CodePageError(std::string("QUOTEDESK_CODEPAGE: ") + e.what());
    }
    if (!page->asciiMismatch().empty()) {
        throw CodePageError("QUOTEDESK_CODEPAGE: code page \"" + name +
                            "\" does not keep ASCII as it is (" + page->asciiMismatch() +
                            "), which the program's addresses and files need");
    }
    return page;
}

namespace {

// The page set by setAnsiCodePage, kept alive to the end; the pointer is what
// ansiCodePage() reads, also on the parser's threads.
std::shared_ptr<const CodePage> g_setPage;
std::atomic<const CodePage*> g_page{nullptr};

}  // namespace

void setAnsiCodePage(std::shared_ptr<const CodePage> page) {
    const CodePage* unset = nullptr;
    if (!page || !g_page.compare_exchange_strong(unset, page.get()))
        throw std::logic_error("the ANSI code page is set before its first use, once");
    g_setPage = std::move(page);
}

const CodePage& ansiCodePage() {
    if (const CodePage* page = g_page.load()) return *page;
    // Nothing set it (a test, a tool that takes the default): the default
    // page, built once.
    static const std::shared_ptr<const CodePage> fallback = makeAnsiCodePage({});
    const CodePage* unset = nullptr;
    g_page.compare_exchange_strong(unset, fallback.get());
    return *g_page.load();
}

std::string utf16ToUtf8(std::u16string_view text) {
    // utfcpp's own utf16to8 throws at a lone surrogate and has no mode that
    // replaces it, so the pairs are read here and utfcpp writes the bytes.
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = pairAt(text, i);
        if (cp != 0)
            ++i;
        else
            cp = text[i] >= 0xD800 && text[i] <= 0xDFFF ? 0xFFFD : text[i];
        utf8::append(cp, std::back_inserter(out));
    }
    return out;
}
