// The converter on Windows' own MultiByteToWideChar and WideCharToMultiByte.
#include "platform/converter.h"

#include "platform/windowscodepages.h"

#include <cstdint>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr UINT kGb18030 = 54936;
// EUC-JP: Windows' table has no JIS X 0212, whose characters are three bytes
// from 0x8F on; left to Windows, it decodes them as a C1 control and
// another character.
constexpr UINT kEucJp = 20932;
constexpr unsigned char kEucJpThreeBytes = 0x8F;

// Code pages whose conversions take no flags at all (so cannot be asked to
// refuse bad input) and keep a shift state across characters.
bool isStateful(UINT codePage) {
    return codePage >= 50220 && codePage <= 50229;
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

struct Converter::Impl {
    UINT codePage = 0;
    bool utf8 = false;
    bool utf16 = false;
    bool bigEndian = false;
    std::string defaultChar;          // the page's default character, as bytes
    char16_t unicodeDefaultChar = 0;  // what unmapped bytes decode to

    bool isLead(unsigned char b) const { return IsDBCSLeadByteEx(codePage, b); }

    // Appends the decoding of the one character in bytes; false when it is
    // no character of the page.
    bool decodeOne(std::string_view bytes, std::u16string& out) const {
        if (utf16) return decodeUtf16(bytes, out) == Result::Ok;
        if (codePage == kEucJp && bytes.size() == 3) return false;
        const int inLen = static_cast<int>(bytes.size());
        wchar_t units[4];
        int m = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), inLen, units, 4);
        if (m <= 0 && !utf8) {
            // Wine refuses some mapped bytes when asked to refuse bad ones
            // (CP950's 0xFF, which Windows decodes to U+F8F8): the lenient
            // answer counts when it is one unit and not the default
            // character that stands in for bytes the page cannot map.
            m = MultiByteToWideChar(codePage, 0, bytes.data(), inLen, units, 4);
            if (m != 1 || (units[0] == unicodeDefaultChar && bytes != defaultChar)) return false;
        }
        if (m <= 0) return false;
        for (int i = 0; i < m; ++i) out.push_back(char16_t(units[i]));
        return true;
    }

    // The length of the character that starts at bytes[pos], as the code
    // page's lead bytes tell it; UTF-8, UTF-16 and GB18030's four-byte
    // sequences by their own rules.
    std::size_t charLength(std::string_view bytes, std::size_t pos) const {
        const unsigned char b = static_cast<unsigned char>(bytes[pos]);
        if (utf16) {
            if (pos + 1 >= bytes.size()) return 2;
            const unsigned char hi = static_cast<unsigned char>(bigEndian ? b : bytes[pos + 1]);
            return hi >= 0xD8 && hi <= 0xDB ? 4 : 2;
        }
        if (utf8) return b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
        if (codePage == kEucJp && b == kEucJpThreeBytes) return 3;
        if (codePage == kGb18030 && b >= 0x81 && b <= 0xFE && pos + 1 < bytes.size()) {
            const unsigned char second = static_cast<unsigned char>(bytes[pos + 1]);
            if (second >= 0x30 && second <= 0x39) return 4;
        }
        return isLead(b) ? 2 : 1;
    }

    Result decodeUtf16(std::string_view bytes, std::u16string& out) const {
        out.clear();
        std::size_t i = 0;
        for (; i + 1 < bytes.size(); i += 2) {
            const auto b0 = static_cast<unsigned char>(bytes[i]);
            const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
            out.push_back(bigEndian ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0));
        }
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (isHighSurrogate(out[k])) {
                if (k + 1 == out.size())
                    return i < bytes.size() ? Result::Invalid : Result::Incomplete;
                if (!isLowSurrogate(out[k + 1])) return Result::Invalid;
                ++k;
            } else if (isLowSurrogate(out[k])) {
                return Result::Invalid;
            }
        }
        return i < bytes.size() ? Result::Incomplete : Result::Ok;
    }

    bool encodeUtf16(std::u16string_view text, std::string& out) const {
        out.clear();
        for (std::size_t k = 0; k < text.size(); ++k) {
            const char16_t u = text[k];
            if (isHighSurrogate(u) && (k + 1 == text.size() || !isLowSurrogate(text[k + 1])))
                return false;
            if (isLowSurrogate(u) && (k == 0 || !isHighSurrogate(text[k - 1]))) return false;
            const char hi = char(u >> 8), lo = char(u & 0xFF);
            out.push_back(bigEndian ? hi : lo);
            out.push_back(bigEndian ? lo : hi);
        }
        return true;
    }

    // A stateful page's conversions in one piece, with what they cannot map
    // replaced: Windows takes no flags for them.
    std::u16string decodeWhole(std::string_view bytes) const {
        if (bytes.empty() || bytes.size() > 0x3FFFFFFF) return {};
        const int inLen = static_cast<int>(bytes.size());
        const int n = MultiByteToWideChar(codePage, 0, bytes.data(), inLen, nullptr, 0);
        if (n <= 0) return std::u16string(1, kReplacement);
        std::u16string out(std::size_t(n), u'\0');
        MultiByteToWideChar(codePage, 0, bytes.data(), inLen,
                            reinterpret_cast<wchar_t*>(out.data()), n);
        return out;
    }

    std::string encodeWhole(std::u16string_view text) const {
        if (text.empty() || text.size() > 0x1FFFFFFF) return {};
        const auto* src = reinterpret_cast<const wchar_t*>(text.data());
        const int inLen = static_cast<int>(text.size());
        const int n = WideCharToMultiByte(codePage, 0, src, inLen, nullptr, 0, nullptr, nullptr);
        if (n <= 0) return std::string(text.size(), '?');
        std::string out(std::size_t(n), '\0');
        WideCharToMultiByte(codePage, 0, src, inLen, out.data(), n, nullptr, nullptr);
        return out;
    }
};

Converter::Converter(const std::string& name) : m_impl(std::make_unique<Impl>()) {
    if (name.empty()) throw ConverterError("no encoding name given");
    const unsigned number = windowsCodePageFor(name);
    if (number == 0) {
        throw ConverterError("unknown encoding \"" + name +
                             "\": this build converts only what Windows has a code page for");
    }
    if (number == kCodePageUtf16Le || number == kCodePageUtf16Be) {
        m_impl->codePage = number;
        m_impl->utf16 = true;
        m_impl->bigEndian = number == kCodePageUtf16Be;
        m_resolved = m_impl->bigEndian ? "utf-16be" : "utf-16le";
        return;
    }
    CPINFO info;
    if (number > 0xFFFF || !GetCPInfo(number, &info)) {
        throw ConverterError("unknown encoding \"" + name + "\": Windows has no code page " +
                             std::to_string(number));
    }
    if (number != CP_UTF8 && number != kGb18030 && !isStateful(number) && info.MaxCharSize > 2) {
        throw ConverterError("encoding \"" + name +
                             "\": this build converts only code pages of one- and two-byte "
                             "characters, GB18030 and the stateful ISO-2022 ones");
    }
    m_impl->codePage = number;
    m_impl->utf8 = number == CP_UTF8;
    CPINFOEXW infoEx;
    if (!m_impl->utf8 && GetCPInfoExW(number, 0, &infoEx)) {
        m_impl->defaultChar.assign(reinterpret_cast<const char*>(infoEx.DefaultChar),
                                   infoEx.DefaultChar[1] ? 2 : 1);
        m_impl->unicodeDefaultChar = char16_t(infoEx.UnicodeDefaultChar);
    }
    m_resolved = m_impl->utf8 ? "utf-8" : "cp" + std::to_string(number);
}

Converter::~Converter() = default;

Converter::Result Converter::decodeStrict(std::string_view bytes, std::u16string& out) {
    out.clear();
    if (bytes.empty()) return Result::Ok;
    if (bytes.size() > 0x3FFFFFFF) return Result::Invalid;
    if (m_impl->utf16) return m_impl->decodeUtf16(bytes, out);
    if (isStateful(m_impl->codePage)) {
        // Windows cannot be asked where a stateful page's bytes go wrong;
        // what it could not map comes back as its default character.
        out = m_impl->decodeWhole(bytes);
        return out.find(m_impl->unicodeDefaultChar) == std::u16string::npos ? Result::Ok
                                                                            : Result::Invalid;
    }
    const int inLen = static_cast<int>(bytes.size());
    const bool whole =
        m_impl->codePage != kEucJp || bytes.find(char(kEucJpThreeBytes)) == std::string_view::npos;
    const int n = !whole ? 0
                         : MultiByteToWideChar(m_impl->codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                               inLen, nullptr, 0);
    if (n > 0) {
        out.resize(std::size_t(n));
        MultiByteToWideChar(m_impl->codePage, MB_ERR_INVALID_CHARS, bytes.data(), inLen,
                            reinterpret_cast<wchar_t*>(out.data()), n);
        return Result::Ok;
    }
    // Windows tells only that something failed: go character by character
    // to tell a character cut off at the end (incomplete) from a bad one.
    std::u16string decoded;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t len = m_impl->charLength(bytes, pos);
        if (pos + len > bytes.size()) return Result::Incomplete;
        if (!m_impl->decodeOne(bytes.substr(pos, len), decoded)) return Result::Invalid;
        pos += len;
    }
    out = std::move(decoded);
    return Result::Ok;
}

bool Converter::encodeStrict(std::u16string_view text, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    if (text.size() > 0x1FFFFFFF) return false;
    if (m_impl->utf16) return m_impl->encodeUtf16(text, out);
    if (isStateful(m_impl->codePage)) {
        // What comes back decoded as it went in was all in the page.
        out = m_impl->encodeWhole(text);
        return m_impl->decodeWhole(out) == text;
    }
    const auto* src = reinterpret_cast<const wchar_t*>(text.data());
    const int inLen = static_cast<int>(text.size());
    // No best-fit lookalikes ("e" for "é"): a character the page lacks is
    // missing, and usedDefault tells.
    // UTF-8 and GB18030 have every character and take no default.
    const bool everyCharacter = m_impl->utf8 || m_impl->codePage == kGb18030;
    const DWORD flags = everyCharacter ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = everyCharacter ? nullptr : &usedDefault;
    const int n =
        WideCharToMultiByte(m_impl->codePage, flags, src, inLen, nullptr, 0, nullptr, used);
    if (n <= 0 || usedDefault) return false;
    out.resize(std::size_t(n));
    WideCharToMultiByte(m_impl->codePage, flags, src, inLen, out.data(), n, nullptr, nullptr);
    return true;
}

std::u16string Converter::decode(std::string_view bytes) {
    if (isStateful(m_impl->codePage)) return m_impl->decodeWhole(bytes);
    std::u16string out;
    out.reserve(bytes.size());
    std::u16string one;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t len = m_impl->charLength(bytes, pos);
        if (pos + len > bytes.size()) {
            out.push_back(kReplacement);
            break;
        }
        if (decodeStrict(bytes.substr(pos, len), one) == Result::Ok) {
            out += one;
        } else {
            out.push_back(kReplacement);
            // An ASCII byte after a bad lead byte is read again on its own,
            // and a unit after a lone high surrogate.
            if (m_impl->utf16)
                len = 2;
            else if (len > 1 && static_cast<unsigned char>(bytes[pos + 1]) < 0x80)
                len = 1;
        }
        pos += len;
    }
    return out;
}

std::string Converter::encode(std::u16string_view text) {
    if (isStateful(m_impl->codePage)) return m_impl->encodeWhole(text);
    std::string out;
    out.reserve(text.size() * 2);
    std::string one;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t len = 1;
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            len = 2;
        }
        if (len == 2 || (!isHighSurrogate(text[i]) && !isLowSurrogate(text[i]))) {
            if (encodeStrict(text.substr(i, len), one)) {
                out += one;
                i += len - 1;
                continue;
            }
        }
        out += m_impl->utf16 ? (m_impl->bigEndian ? std::string("\0?", 2) : std::string("?\0", 2))
                             : std::string("?");
        i += len - 1;
    }
    return out;
}

std::string Converter::backend() {
    return "Windows";
}
