#include "platform/codepage.h"

#include "platform/converter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

std::string hexByte(unsigned b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b & 0xFF);
    return text;
}

std::string hexUnit(unsigned u) {
    char text[12];
    std::snprintf(text, sizeof text, "U+%04X", u);
    return text;
}

}  // namespace

CodePage::CodePage(const std::string& name)
    : m_name(name),
      m_kind(256, kInvalid),
      m_single(256, kNoChar),
      m_double(256 * 256, kNoChar),
      m_unitLen(65536, 0),
      m_unitForm(65536 * kMaxForm, 0),
      m_byteCanonical(256, 0),
      m_pairCanonical(256 * 256, 0) {
    if (name.empty()) throw CodePageError("code page \"\": no name given");
    std::unique_ptr<Converter> converter;
    try {
        converter = std::make_unique<Converter>(name);
    } catch (const ConverterError& e) {
        throw CodePageError("unknown code page \"" + name + "\": " + e.what());
    }
    Converter& conv = *converter;
    using Result = Converter::Result;

    const auto notDbcs = [&](const std::string& why) {
        return CodePageError("code page \"" + name +
                             "\" is not a single- or double-byte code page: " + why);
    };

    // A decoded character as a table value.
    const auto store = [&](const std::u16string& units) -> std::uint32_t {
        if (units.size() == 1) return units[0];
        m_extra.push_back(units);
        return kExtraBase + std::uint32_t(m_extra.size() - 1);
    };

    std::string out;
    std::u16string units;
    for (unsigned b = 0; b < 256; ++b) {
        const char in[1] = {char(b)};
        switch (conv.decodeStrict(std::string_view(in, 1), units)) {
            case Result::Ok: {
                if (units.empty()) throw notDbcs("byte " + hexByte(b) + " decodes to nothing");
                m_kind[b] = kSingle;
                m_single[b] = store(units);
                break;
            }
            case Result::Invalid:
                break;
            case Result::Incomplete:
                if (b < 0x80) throw notDbcs("byte " + hexByte(b) + " starts a longer sequence");
                m_kind[b] = kLead;
                break;
        }
    }
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        if (m_kind[lead] != kLead) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const char in[2] = {char(lead), char(trail)};
            switch (conv.decodeStrict(std::string_view(in, 2), units)) {
                case Result::Ok: {
                    if (units.empty()) {
                        throw notDbcs("bytes " + hexByte(lead) + " " + hexByte(trail) +
                                      " decode to nothing");
                    }
                    m_double[lead << 8 | trail] = store(units);
                    break;
                }
                case Result::Invalid:
                    break;
                case Result::Incomplete:
                    throw notDbcs("bytes " + hexByte(lead) + " " + hexByte(trail) +
                                  " start a longer sequence");
            }
        }
    }

    // The byte form of every code unit on its own, as the page's own
    // conversion gives it.
    for (unsigned u = 0; u < 65536; ++u) {
        char* form = &m_unitForm[std::size_t(u) * kMaxForm];
        const char16_t unit = char16_t(u);
        if (u < 0xD800 || u > 0xDFFF) {
            if (conv.encodeStrict(std::u16string_view(&unit, 1), out)) {
                if (out.size() > kMaxForm) {
                    throw notDbcs(hexUnit(u) + " encodes to more than " + std::to_string(kMaxForm) +
                                  " bytes");
                }
                std::memcpy(form, out.data(), out.size());
                m_unitLen[u] = static_cast<unsigned char>(out.size());
                continue;
            }
        }
        form[0] = '?';
        m_unitLen[u] = 1;
    }

    // Supplementary characters that the page decodes to.
    const auto addSupplementary = [&](std::uint32_t value) {
        if (value == kNoChar || value < kExtraBase) return;
        const std::u16string& pair = m_extra[value - kExtraBase];
        if (pair.size() != 2 || pair[0] < 0xD800 || pair[0] > 0xDBFF || pair[1] < 0xDC00 ||
            pair[1] > 0xDFFF) {
            return;
        }
        const char32_t cp = 0x10000 + ((char32_t(pair[0]) - 0xD800) << 10) + (pair[1] - 0xDC00);
        if (m_supplementary.count(cp)) return;
        if (conv.encodeStrict(pair, out) && !out.empty()) {
            m_supplementary.emplace(cp, out);
        }
    };
    for (unsigned b = 0; b < 256; ++b) addSupplementary(m_single[b]);
    for (std::uint32_t v : m_double) addSupplementary(v);

    for (unsigned b = 0; b < 256; ++b) {
        const std::uint32_t v = m_single[b];
        if (m_kind[b] == kSingle && v < kExtraBase) {
            const std::string_view form = unitBytes(char16_t(v));
            m_byteCanonical[b] = form.size() == 1 && static_cast<unsigned char>(form[0]) == b;
        }
    }
    for (unsigned pair = 0; pair < 65536; ++pair) {
        const std::uint32_t v = m_double[pair];
        if (v == kNoChar || v >= kExtraBase) continue;
        const std::string_view form = unitBytes(char16_t(v));
        m_pairCanonical[pair] = form.size() == 2 &&
                                static_cast<unsigned char>(form[0]) == (pair >> 8) &&
                                static_cast<unsigned char>(form[1]) == (pair & 0xFF);
    }

    m_asciiSafe = true;
    for (unsigned b = 0; b < 0x80 && m_asciiSafe; ++b) {
        m_asciiSafe = m_kind[b] == kSingle && m_single[b] == b && m_byteCanonical[b];
    }
    static constexpr std::string_view kSpecial = "<>\"' ";
    for (unsigned pair = 0; pair < 65536 && m_asciiSafe; ++pair) {
        const unsigned trail = pair & 0xFF;
        if (m_double[pair] != kNoChar &&
            (trail < 0x20 || kSpecial.find(char(trail)) != kSpecial.npos)) {
            m_asciiSafe = false;
        }
    }
}

void CodePage::appendValue(std::uint32_t value, std::u16string& out) const {
    if (value < kExtraBase) {
        out.push_back(char16_t(value));
    } else {
        out += m_extra[value - kExtraBase];
    }
}

std::size_t CodePage::decodeNext(std::string_view bytes, std::size_t pos,
                                 std::u16string& out) const {
    const unsigned char b = static_cast<unsigned char>(bytes[pos]);
    switch (m_kind[b]) {
        case kSingle:
            appendValue(m_single[b], out);
            return 1;
        case kLead: {
            if (pos + 1 >= bytes.size()) {
                out.push_back(kReplacement);
                return 1;
            }
            const unsigned char trail = static_cast<unsigned char>(bytes[pos + 1]);
            const std::uint32_t v = m_double[std::size_t(b) << 8 | trail];
            if (v != kNoChar) {
                appendValue(v, out);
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
        if (m_kind[b] == kSingle && m_single[b] < kExtraBase) {
            out.push_back(char16_t(m_single[b]));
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
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            const auto it = m_supplementary.find(cp);
            out += it != m_supplementary.end() ? std::string_view(it->second) : "?";
            ++i;
            continue;
        }
        out += unitBytes(u);
    }
    return out;
}

namespace {

std::unique_ptr<CodePage> makeAnsiCodePage() {
    const char* setting = std::getenv("QUOTEDESK_CODEPAGE");
    const std::string name = setting && *setting ? setting : "windows-950";
    try {
        return std::make_unique<CodePage>(name);
    } catch (const CodePageError& e) {
        throw CodePageError(std::string("QUOTEDESK_CODEPAGE: ") + e.what());
    }
}

}  // namespace

const CodePage& ansiCodePage() {
    // A failed first use throws and leaves the static unset, so the next use
    // reports the same error again.
    static const std::unique_ptr<CodePage> page = makeAnsiCodePage();
    return *page;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}
