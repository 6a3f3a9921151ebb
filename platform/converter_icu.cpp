// The converter on ICU, with Windows' tables for the numbered code pages.
#include "platform/converter.h"

#include "platform/windowscodepages.h"

#include <cstdint>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uversion.h>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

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
    m_resolved = ucnv_getName(m_impl->strict, &err);
    ucnv_setFallback(m_impl->strict, false);
    ucnv_setFallback(m_impl->lenient, false);
    ucnv_setToUCallBack(m_impl->strict, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(m_impl->strict, fromStop, nullptr, nullptr, nullptr, &err);
    ucnv_setToUCallBack(m_impl->lenient, toReplacement, nullptr, nullptr, nullptr, &err);
    ucnv_setSubstChars(m_impl->lenient, "?", 1, &err);
    if (err == U_ILLEGAL_ARGUMENT_ERROR) {
        // UTF-16 and UTF-32 have no one-byte character: "?" in their form.
        err = U_ZERO_ERROR;
        ucnv_setSubstString(m_impl->lenient, u"?", 1, &err);
    }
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
