#include "platform/converter.h"

#include <cctype>
#include <cstdint>

#if QD_HAVE_ICU
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uversion.h>
#else
#ifndef _WIN32
#error "Without ICU the converter needs the Windows API"
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

constexpr char16_t kReplacement = 0xFFFD;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The number of a Windows code page named "950", "cp950", "CP950",
// "windows-950" or "ms950"; 0 for any other name.
unsigned windowsCodePageNumber(const std::string& name) {
    std::string_view digits = name;
    const std::string low = lower(name);
    for (std::string_view prefix : {"windows-", "cp", "ms"}) {
        if (low.rfind(prefix, 0) == 0) {
            digits.remove_prefix(prefix.size());
            break;
        }
    }
    if (digits.empty() || digits.size() > 5) return 0;
    unsigned number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + unsigned(c - '0');
    }
    return number;
}

}  // namespace

#if QD_HAVE_ICU

struct Converter::Impl {
    UConverter* strict = nullptr;   // stops at every bad sequence
    UConverter* lenient = nullptr;  // U+FFFD and "?" in their place
    ~Impl() {
        if (strict) ucnv_close(strict);
        if (lenient) ucnv_close(lenient);
    }
};

namespace {

UConverter* openIcu(const std::string& name, UErrorCode& err) {
    err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err)) {
        if (cnv) ucnv_close(cnv);
        return nullptr;
    }
    return cnv;
}

// Every bad or truncated byte sequence becomes one U+FFFD, whatever
// substitute the encoding itself defines.
void toReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                   UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
    *err = U_ZERO_ERROR;
    const UChar replacement = kReplacement;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// ICU's own stop and substitute callbacks drop the default-ignorable
// characters an encoding lacks (soft hyphen, zero-width space, variation
// selectors) without a word; Windows gives its default character for them,
// as for any other character the page lacks. These two do the same.
void fromStop(const void*, UConverterFromUnicodeArgs*, const UChar*, int32_t, UChar32,
              UConverterCallbackReason, UErrorCode*) {
    // The error stays set, so the conversion stops here.
}

void fromQuestionMark(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                      UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
    *err = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(args, 0, err);
}

Converter::Result toUnicode(UConverter* cnv, std::string_view bytes, std::u16string& out) {
    out.clear();
    ucnv_resetToUnicode(cnv);
    const char* src = bytes.data();
    const char* const end = src + bytes.size();
    UChar buffer[2048];
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        UChar* dst = buffer;
        ucnv_toUnicode(cnv, &dst, buffer + std::size(buffer), &src, end, nullptr, true, &err);
        out.append(reinterpret_cast<const char16_t*>(buffer), std::size_t(dst - buffer));
        if (err == U_BUFFER_OVERFLOW_ERROR) continue;
        if (err == U_TRUNCATED_CHAR_FOUND) return Converter::Result::Incomplete;
        if (U_FAILURE(err)) return Converter::Result::Invalid;
        return Converter::Result::Ok;
    }
}

bool fromUnicode(UConverter* cnv, std::u16string_view text, std::string& out) {
    out.clear();
    ucnv_resetFromUnicode(cnv);
    const UChar* src = reinterpret_cast<const UChar*>(text.data());
    const UChar* const end = src + text.size();
    char buffer[4096];
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        char* dst = buffer;
        ucnv_fromUnicode(cnv, &dst, buffer + sizeof buffer, &src, end, nullptr, true, &err);
        out.append(buffer, std::size_t(dst - buffer));
        if (err == U_BUFFER_OVERFLOW_ERROR) continue;
        return U_SUCCESS(err);
    }
}

}  // namespace

Converter::Converter(const std::string& name) : m_impl(std::make_unique<Impl>()) {
    if (name.empty()) throw ConverterError("no encoding name given");
    std::string icuName = name;
    UErrorCode err = U_ZERO_ERROR;
    if (const unsigned number = windowsCodePageNumber(name)) {
        // Windows' table where ICU has it ("windows-950"), else whatever
        // the name means to ICU.
        const std::string windowsName = "windows-" + std::to_string(number);
        if (UConverter* cnv = openIcu(windowsName, err)) {
            ucnv_close(cnv);
            icuName = windowsName;
        }
    }
    m_impl->strict = openIcu(icuName, err);
    if (!m_impl->strict) {
        throw ConverterError("unknown encoding \"" + name + "\": ICU has no converter for it (" +
                             u_errorName(err) + ")");
    }
    m_impl->lenient = openIcu(icuName, err);
    if (!m_impl->lenient) throw ConverterError("cannot open encoding \"" + name + "\" twice");

    err = U_ZERO_ERROR;
    ucnv_setFallback(m_impl->strict, false);
    ucnv_setFallback(m_impl->lenient, false);
    ucnv_setToUCallBack(m_impl->strict, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(m_impl->strict, fromStop, nullptr, nullptr, nullptr, &err);
    ucnv_setToUCallBack(m_impl->lenient, toReplacement, nullptr, nullptr, nullptr, &err);
    ucnv_setSubstChars(m_impl->lenient, "?", 1, &err);
    ucnv_setFromUCallBack(m_impl->lenient, fromQuestionMark, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
        throw ConverterError("cannot set up encoding \"" + name + "\": " + u_errorName(err));
    }
}

Converter::~Converter() = default;

Converter::Result Converter::decodeStrict(std::string_view bytes, std::u16string& out) {
    return toUnicode(m_impl->strict, bytes, out);
}

bool Converter::encodeStrict(std::u16string_view text, std::string& out) {
    return fromUnicode(m_impl->strict, text, out);
}

std::u16string Converter::decode(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    toUnicode(m_impl->lenient, bytes, out);
    return out;
}

std::string Converter::encode(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    fromUnicode(m_impl->lenient, text, out);
    return out;
}

std::string Converter::backend() {
    return "ICU " U_ICU_VERSION;
}

#else  // Windows' own conversions

struct Converter::Impl {
    UINT codePage = 0;
    bool utf8 = false;
    std::string defaultChar;          // the page's default character, as bytes
    char16_t unicodeDefaultChar = 0;  // what unmapped bytes decode to

    bool isLead(unsigned char b) const { return !utf8 && IsDBCSLeadByteEx(codePage, b); }

    // Appends the decoding of the one character in bytes; false when it is
    // no character of the page.
    bool decodeOne(std::string_view bytes, std::u16string& out) const {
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
    // page's lead bytes tell it; UTF-8 by its own rule.
    std::size_t charLength(std::string_view bytes, std::size_t pos) const {
        const unsigned char b = static_cast<unsigned char>(bytes[pos]);
        if (!utf8) return isLead(b) ? 2 : 1;
        return b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
    }
};

Converter::Converter(const std::string& name) : m_impl(std::make_unique<Impl>()) {
    if (name.empty()) throw ConverterError("no encoding name given");
    const std::string low = lower(name);
    unsigned number = windowsCodePageNumber(name);
    if (low == "utf-8" || low == "utf8") number = CP_UTF8;
    if (number == 0) {
        throw ConverterError("unknown encoding \"" + name +
                             "\": this build converts only Windows code pages (\"CP950\")");
    }
    CPINFO info;
    if (number > 0xFFFF || !GetCPInfo(number, &info)) {
        throw ConverterError("unknown encoding \"" + name + "\": Windows has no code page " +
                             std::to_string(number));
    }
    if (number != CP_UTF8 && info.MaxCharSize > 2) {
        throw ConverterError("encoding \"" + name +
                             "\": this build converts only code pages of one- and two-byte "
                             "characters");
    }
    m_impl->codePage = number;
    m_impl->utf8 = number == CP_UTF8;
    CPINFOEXW infoEx;
    if (!m_impl->utf8 && GetCPInfoExW(number, 0, &infoEx)) {
        m_impl->defaultChar.assign(reinterpret_cast<const char*>(infoEx.DefaultChar),
                                   infoEx.DefaultChar[1] ? 2 : 1);
        m_impl->unicodeDefaultChar = char16_t(infoEx.UnicodeDefaultChar);
    }
}

Converter::~Converter() = default;

Converter::Result Converter::decodeStrict(std::string_view bytes, std::u16string& out) {
    out.clear();
    if (bytes.empty()) return Result::Ok;
    if (bytes.size() > 0x3FFFFFFF) return Result::Invalid;
    const int inLen = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(m_impl->codePage, MB_ERR_INVALID_CHARS, bytes.data(), inLen,
                                      nullptr, 0);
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
    const auto* src = reinterpret_cast<const wchar_t*>(text.data());
    const int inLen = static_cast<int>(text.size());
    // No best-fit lookalikes ("e" for "é"): a character the page lacks is
    // missing, and usedDefault tells.
    const DWORD flags = m_impl->utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = m_impl->utf8 ? nullptr : &usedDefault;
    const int n =
        WideCharToMultiByte(m_impl->codePage, flags, src, inLen, nullptr, 0, nullptr, used);
    if (n <= 0 || usedDefault) return false;
    out.resize(std::size_t(n));
    WideCharToMultiByte(m_impl->codePage, flags, src, inLen, out.data(), n, nullptr, nullptr);
    return true;
}

std::u16string Converter::decode(std::string_view bytes) {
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
            // An ASCII byte after a bad lead byte is read again on its own.
            if (len > 1 && static_cast<unsigned char>(bytes[pos + 1]) < 0x80) len = 1;
        }
        pos += len;
    }
    return out;
}

std::string Converter::encode(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    std::string one;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t len = 1;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            len = 2;
        }
        if (len == 2 || text[i] < 0xD800 || text[i] > 0xDFFF) {
            if (encodeStrict(text.substr(i, len), one)) {
                out += one;
                i += len - 1;
                continue;
            }
        }
        out += '?';
        i += len - 1;
    }
    return out;
}

std::string Converter::backend() {
    return "Windows";
}

#endif
