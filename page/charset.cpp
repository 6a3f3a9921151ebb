/*
 * Turns the bytes of a web page into UTF-16 after settling which encoding they are in. decodePage
 * asks its sources in a fixed order, and a source with no usable answer returns an empty optional,
 * which passes the question on to the next one. Labels from the HTTP header and from a meta tag
 * both go through the one table, kEncodings, and come out as an Encoding whose kind picks the
 * decoder in decodeBytes. State that outlives a call is limited to lookup tables filled on first
 * use and a cache of code pages behind a mutex.
 */
#include "page/charset.h"

#include "page/htmltokenizer.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/converter.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

using Kind = Encoding::Kind;

// One row of the table below. Two rows may share an iconv name (GBK and gb18030, ISO-8859-8 and
// ISO-8859-8-I) and still report their own canonical name. The iconv name is empty for the kinds
// that decodeBytes handles without it.
struct EncodingEntry {
    const char* name;
    const char* iconv;
    Kind kind;
    // encodingForLabel splits this at single blanks and looks up a lowered key, so an upper-case
    // letter here would never match. Two blanks in a row would register an empty label, and a
    // literal continued on the next line needs its trailing blank or two labels fuse into one.
    const char* labels;  // blank-separated, lower case
};

// The standard's table of labels. iconv names follow the standard's choice of
// the Windows supersets (Shift_JIS decodes as CP932, EUC-KR as CP949, GBK as
// GB18030); Big5 is plain BIG5 on purpose.
const EncodingEntry kEncodings[] = {
    {"UTF-8", "", Kind::Utf8,
     "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", "IBM866", Kind::CodePage, "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", "ISO-8859-2", Kind::CodePage,
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", "ISO-8859-3", Kind::CodePage,
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", "ISO-8859-4", Kind::CodePage,
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", "ISO-8859-5", Kind::CodePage,
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
     "iso_8859-5:1988"},
    {"ISO-8859-6", "ISO-8859-6", Kind::CodePage,
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", "ISO-8859-7", Kind::CodePage,
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
     "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", "ISO-8859-8", Kind::CodePage,
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
     "iso_8859-8 iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", "ISO-8859-8", Kind::CodePage, "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "ISO-8859-10", Kind::CodePage,
     "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "ISO-8859-13", Kind::CodePage, "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "ISO-8859-14", Kind::CodePage, "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "ISO-8859-15", Kind::CodePage,
     "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", "ISO-8859-16", Kind::CodePage, "iso-8859-16"},
    {"KOI8-R", "KOI8-R", Kind::CodePage, "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "KOI8-U", Kind::CodePage, "koi8-ru koi8-u"},
    {"macintosh", "MACINTOSH", Kind::CodePage, "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "CP874", Kind::CodePage,
     "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "CP1250", Kind::CodePage, "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "CP1251", Kind::CodePage, "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", "CP1252", Kind::CodePage,
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "CP1253", Kind::CodePage, "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", "CP1254", Kind::CodePage,
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 "
     "latin5 windows-1254 x-cp1254"},
    {"windows-1255", "CP1255", Kind::CodePage, "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "CP1256", Kind::CodePage, "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "CP1257", Kind::CodePage, "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "CP1258", Kind::CodePage, "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "MAC-CYRILLIC", Kind::CodePage, "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", "GB18030", Kind::Iconv,
     "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "GB18030", Kind::Iconv, "gb18030"},
    {"Big5", "BIG5", Kind::CodePage, "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", "EUC-JP", Kind::Iconv, "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "ISO-2022-JP", Kind::Iconv, "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", "CP932", Kind::CodePage,
     "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR", "CP949", Kind::CodePage,
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
     "ksc_5601 windows-949"},
    {"replacement", "", Kind::Replacement,
     "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {"UTF-16BE", "", Kind::Utf16Be, "unicodefffe utf-16be"},
    {"UTF-16LE", "", Kind::Utf16Le,
     "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", "", Kind::UserDefined, "x-user-defined"},
};

Encoding toEncoding(const EncodingEntry& e) {
    return Encoding{e.name, e.iconv, e.kind};
}

// Takes the exact canonical spelling from the table ("UTF-8", not "utf-8"); at() throws
// std::out_of_range for another name, so callers pass only names that have a row. The map does not
// change once built, so the reference stays valid.
const Encoding& byName(const char* name) {
    static const std::map<std::string, Encoding> table = [] {
        std::map<std::string, Encoding> t;
        for (const auto& e : kEncodings) t.emplace(e.name, toEncoding(e));
        return t;
    }();
    return table.at(name);
}

// CodePage tables are large and slow to build: keep one per name for the run.
const CodePage* cachedCodePage(const std::string& name) {
    // Held while a page is built too, so two threads that want the same name build it once; the
    // second waits and finds it.
    static std::mutex mutex;
    // Entries are never erased, and the map holds pointers, so the raw pointer handed out stays
    // good after the lock is released.
    static std::map<std::string, std::unique_ptr<CodePage>> pages;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pages.find(name);
    if (it == pages.end()) {
        std::unique_ptr<CodePage> page;
        try {
            page = std::make_unique<CodePage>(name);
        } catch (const CodePageError&) {
            // Remember the failure too, so iconv takes over without retrying.
        }
        it = pages.emplace(name, std::move(page)).first;
    }
    // Null when CodePage refused the name; decodeCodePage tests for that.
    return it->second.get();
}

// Expects a code point up to 0x10FFFF that is no surrogate, which the byte ranges in utf8ToUtf16
// ensure. Above 0xFFFF it writes a pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
// give D83D and whose lower ten bits 0x200 give DE00.
void appendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

// The converter for UTF-16 and for the stateful and four-byte encodings that
// CodePage does not take. A bad sequence becomes one U+FFFD; a lone surrogate
// and an odd last byte are bad sequences.
std::u16string decodeIconv(std::string_view bytes, const std::string& name) {
    try {
        // A new converter for each call, so shift state left by one text, as in ISO-2022-JP,
        // cannot reach the next.
        Converter converter(name);
        return converter.decode(bytes);
    } catch (const ConverterError&) {
        // Every name in the table is known to the converter; this would be a
        // broken installation, and losing the page's non-ASCII text is all
        // that is left.
        std::u16string out;
        for (char c : bytes) {
            // char may be signed: without the cast, 0xB0 would be negative, pass the test below
            // 0x80 and be taken for ASCII. The loop works byte by byte, so the pair B0 A1 gives
            // two U+FFFD.
            auto b = static_cast<unsigned char>(c);
            out.push_back(b < 0x80 ? char16_t(b) : kReplacement);
        }
        return out;
    }
}

bool isWindows1252Hole(unsigned char b) {
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

std::u16string decodeCodePage(std::string_view bytes, const Encoding& encoding) {
    const CodePage* page = cachedCodePage(encoding.iconv);
    if (page == nullptr) return decodeIconv(bytes, encoding.iconv);
    // Compares the canonical name, so pages labelled iso-8859-1 or us-ascii, which the table maps
    // to windows-1252, take the path below as well.
    if (encoding.name != "windows-1252") return page->toUtf16(bytes);
    // The standard's windows-1252 maps the five bytes that CP1252 leaves
    // undefined to the C1 controls of the same value; a single-byte code
    // page has no state, so the runs between them decode on their own.
    std::u16string out;
    std::size_t runStart = 0;
    // Runs one step past the last byte so that the final run is flushed too. For 41 81 42, i = 1
    // flushes "A" and adds U+0081, i = 2 goes on, and i = 3 flushes "B". Neighbouring holes just
    // give an empty run between them.
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && !isWindows1252Hole(static_cast<unsigned char>(bytes[i]))) continue;
        out += page->toUtf16(bytes.substr(runStart, i - runStart));
        if (i < bytes.size()) out.push_back(char16_t(static_cast<unsigned char>(bytes[i])));
        runStart = i + 1;
    }
    return out;
}

}  // namespace

// The map points into kEncodings, which lives as long as the program, and the result is a copy. An
// empty or blank label finds nothing, since no row holds an empty one.
std::optional<Encoding> encodingForLabel(std::string_view label) {
    static const std::map<std::string, const EncodingEntry*, std::less<>> labels = [] {
        std::map<std::string, const EncodingEntry*, std::less<>> t;
        for (const auto& e : kEncodings) {
            std::string_view all = e.labels;
            while (!all.empty()) {
                const auto blank = all.find(' ');
                t.emplace(std::string(all.substr(0, blank)), &e);
                // The last label has no blank after it; substr with npos has already taken it
                // whole.
                if (blank == std::string_view::npos) break;
                all.remove_prefix(blank + 1);
            }
        }
        return t;
    }();
    const std::string key = ascii::toLower(ascii::trim(label, ascii::htmlSpace));
    const auto it = labels.find(key);
    if (it == labels.end()) return std::nullopt;
    return toEncoding(*it->second);
}

std::optional<Encoding> sniffBom(std::string_view bytes, std::size_t* bomLength) {
    // The three marks differ in their first byte, so their order does not matter. The views are
    // built from C strings and stop at a zero byte, so a mark containing one would be cut short
    // here.
    static constexpr std::pair<std::string_view, const char*> kBoms[] = {
        {"\xEF\xBB\xBF", "UTF-8"}, {"\xFE\xFF", "UTF-16BE"}, {"\xFF\xFE", "UTF-16LE"}};
    // Set before the search, so the caller reads 0 when there is no mark.
    if (bomLength) *bomLength = 0;
    for (const auto& [bom, name] : kBoms) {
        if (!bytes.starts_with(bom)) continue;
        if (bomLength) *bomLength = bom.size();
        return byName(name);
    }
    return std::nullopt;
}

std::optional<std::string> charsetParameter(std::string_view contentType) {
    // type/subtype first; parameters follow, each after a semicolon.
    std::size_t pos = contentType.find(';');
    // At the top of each pass pos stands on the semicolon that opens a parameter.
    while (pos != std::string_view::npos) {
        ++pos;
        while (pos < contentType.size() && ascii::htmlSpace(contentType[pos])) ++pos;
        const std::size_t nameEnd = contentType.find_first_of(";=", pos);
        if (nameEnd == std::string_view::npos) return std::nullopt;
        // A parameter without a value: in "text/html; foo; charset=big5" the name search stops at
        // the semicolon after foo, and the next pass starts there.
        if (contentType[nameEnd] == ';') {
            pos = nameEnd;
            continue;
        }
        const std::string name =
            ascii::toLower(ascii::trim(contentType.substr(pos, nameEnd - pos), ascii::htmlSpace));
        pos = nameEnd + 1;
        std::string value;
        if (pos < contentType.size() && contentType[pos] == '"') {
            for (++pos; pos < contentType.size() && contentType[pos] != '"'; ++pos) {
                // A backslash in a quoted value makes the next character literal, so an escaped
                // quote does not end the value.
                if (contentType[pos] == '\\' && pos + 1 < contentType.size()) ++pos;
                value.push_back(contentType[pos]);
            }
            // Searching from the closing quote skips stray text after it, and a semicolon inside
            // the quotes does not split the value. If the quote is never closed, pos is at the
            // end, the search gives npos, and what was collected still counts.
            pos = contentType.find(';', pos);
        } else {
            const std::size_t valueEnd = contentType.find(';', pos);
            value =
                std::string(ascii::trim(contentType.substr(pos, valueEnd - pos), ascii::htmlSpace));
            pos = valueEnd;
        }
        // An empty charset is passed over and a later one may answer. A label unknown to the table
        // is still returned; decodePage finds that out and moves on to the meta tags.
        if (name == "charset" && !value.empty()) return value;
    }
    return std::nullopt;
}

std::optional<Encoding> encodingFromMetaContent(std::string_view s) {
    constexpr std::string_view kCharset = "charset";
    std::size_t pos = 0;
    const auto skipBlanks = [&] {
        while (pos < s.size() && ascii::htmlSpace(s[pos])) ++pos;
    };
    for (;;) {
        // Finds the word anywhere, even inside a longer one, so "xcharset=big5" names Big5.
        const auto found = std::search(s.begin() + pos, s.end(), kCharset.begin(), kCharset.end(),
                                       [](char a, char b) { return ascii::toLower(a) == b; });
        if (found == s.end()) return std::nullopt;
        pos = std::size_t(found - s.begin()) + kCharset.size();
        skipBlanks();
        if (pos >= s.size()) return std::nullopt;
        // The word without an equals sign is not the parameter; the search resumes behind it, so
        // "charset charset=big5" still gives Big5.
        if (s[pos] != '=') continue;
        ++pos;
        skipBlanks();
        if (pos >= s.size()) return std::nullopt;
        if (s[pos] == '"' || s[pos] == '\'') {
            // Only the same kind of quote closes the value; without it there is no answer, rather
            // than a guess from the rest.
            const std::size_t close = s.find(s[pos], pos + 1);
            if (close == std::string_view::npos) return std::nullopt;
            return encodingForLabel(s.substr(pos + 1, close - pos - 1));
        }
        std::size_t end = pos;
        while (end < s.size() && s[end] != ';' && !ascii::htmlSpace(s[end])) ++end;
        return encodingForLabel(s.substr(pos, end - pos));
    }
}

namespace {

// The charset a <meta> names: charset="...", or http-equiv="content-type"
// with a content that names one. Of the two, the attribute that comes first
// counts; an unknown label is no answer.
std::optional<Encoding> charsetOfMeta(const HtmlToken& meta) {
    // Kept apart from the charset and tested after the loop, because http-equiv may stand before
    // or after content in the tag.
    bool gotPragma = false;
    enum { None, Charset, Pragma } mode = None;
    std::optional<Encoding> charset;
    // Set once an attribute has settled the matter; later ones are then ignored.
    bool named = false;
    for (const auto& [name, value] : meta.attributes) {
        if (name == "http-equiv") {
            if (ascii::equalsNoCase(value, "content-type")) gotPragma = true;
        } else if (!named) {
            if (name == "charset") {
                charset = encodingForLabel(value);
                // A non-empty label settles it even when unknown: charset="foo" followed by a
                // content naming big5 gives no answer. An empty one leaves the choice open.
                named = !value.empty();
                mode = Charset;
            } else if (name == "content") {
                charset = encodingFromMetaContent(value);
                // Unlike the charset attribute, a content that yields no known encoding leaves a
                // later charset attribute its chance.
                named = charset.has_value();
                if (named) mode = Pragma;
            }
        }
    }
    // A charset found in content counts only with http-equiv="content-type" on the same tag; a
    // description that happens to contain "charset=big5" names nothing.
    if (!charset || !(mode == Charset || (mode == Pragma && gotPragma))) return std::nullopt;
    // In UTF-16 an ASCII character has a zero byte beside it, so a tag that could be read byte by
    // byte is not in UTF-16, whatever it claims.
    if (charset->kind == Kind::Utf16Le || charset->kind == Kind::Utf16Be) return byName("UTF-8");
    if (charset->kind == Kind::UserDefined) return byName("windows-1252");
    return charset;
}

// Tags that keep the scan "in the head"; any other tag, and any end tag but
// these, ends it.
bool keepsHead(const HtmlToken& t) {
    // Matched by name before the type is looked at, so both <title> and </title> keep the head
    // open.
    static const std::string_view kHead[] = {"script", "noscript", "style", "link",
                                             "meta",   "object",   "title", "base"};
    for (std::string_view name : kHead)
        if (t.name == name) return true;
    // These two count only as start tags: </head> ends the head just as <body> does.
    return t.type == HtmlToken::Type::StartTag && (t.name == "html" || t.name == "head");
}

}  // namespace

std::optional<Encoding> metaCharset(std::string_view bytes) {
    // Pages often name their charset late in the head, or just after it.
    constexpr std::size_t kAlwaysScanned = 1024;
    HtmlTokenizer tokenizer(bytes);
    // Goes from true to false once and never back: a <link> after <body> does not reopen the head.
    bool inHead = true;
    for (;;) {
        const HtmlToken& token = tokenizer.next();
        if (token.type == HtmlToken::Type::EndOfFile) return std::nullopt;
        if (token.type == HtmlToken::Type::StartTag || token.type == HtmlToken::Type::EndTag) {
            if (token.type == HtmlToken::Type::StartTag && token.name == "meta") {
                // A meta that names no known encoding does not stop the scan; the next one is
                // tried.
                if (auto e = charsetOfMeta(token)) return e;
            }
            if (!keepsHead(token)) inHead = false;
        }
        // Tested after the token has been used, so a meta that starts before the limit and ends
        // beyond it still counts. While the head is open the limit has no effect.
        if (!inHead && tokenizer.consumed() >= kAlwaysScanned) return std::nullopt;
    }
}

std::u16string decodeBytes(std::string_view bytes, const Encoding& encoding) {
    switch (encoding.kind) {
        case Kind::Utf8:
            return utf8ToUtf16(bytes);
        case Kind::Utf16Le:
            // The name is given here because the table leaves the iconv name of the UTF-16 rows
            // empty.
            return decodeIconv(bytes, "UTF-16LE");
        case Kind::Utf16Be:
            return decodeIconv(bytes, "UTF-16BE");
        case Kind::Replacement:
            // An empty page stays empty; otherwise the whole input, whatever its length, becomes a
            // single U+FFFD.
            return bytes.empty() ? std::u16string() : std::u16string(1, kReplacement);
        case Kind::UserDefined: {
            std::u16string out;
            out.reserve(bytes.size());
            for (char c : bytes) {
                const auto b = static_cast<unsigned char>(c);
                // 0xA4 becomes U+F7A4, for example, so the original byte can be recovered from the
                // character.
                out.push_back(b < 0x80 ? char16_t(b) : char16_t(0xF780 + b - 0x80));
            }
            return out;
        }
        case Kind::CodePage:
            return decodeCodePage(bytes, encoding);
        case Kind::Iconv:
            return decodeIconv(bytes, encoding.iconv);
    }
    return {};
}

DecodedPage decodePage(std::string_view bytes, std::string_view contentType) {
    std::size_t bomLength = 0;
    // The mark is cut off before decoding, since decodeBytes expects bytes without one. It also
    // overrules a header that says otherwise.
    if (auto bom = sniffBom(bytes, &bomLength))
        return {decodeBytes(bytes.substr(bomLength), *bom), bom->name, CharsetSource::Bom};
    if (auto label = charsetParameter(contentType))
        if (auto e = encodingForLabel(*label))
            return {decodeBytes(bytes, *e), e->name, CharsetSource::Http};
    if (auto e = metaCharset(bytes)) return {decodeBytes(bytes, *e), e->name, CharsetSource::Meta};
    const CodePage& page = ansiCodePage();
    return {page.toUtf16(bytes), page.name(), CharsetSource::CodePage};
}

std::u16string utf8ToUtf16(std::string_view bytes) {
    // The standard's UTF-8 decoder: a bad sequence gives one U+FFFD for its
    // longest valid prefix, and the byte that broke it is looked at again.
    // Our own, since utfcpp's replace_invalid gives one U+FFFD for a whole
    // overlong, encoded surrogate or cut-off sequence, and ICU, which follows
    // the standard, is not in the Windows build.
    std::u16string out;
    // Enough without growing: no byte adds more than one unit on average, as four bytes make at
    // most a surrogate pair and a bad sequence of one or more bytes makes one U+FFFD.
    out.reserve(bytes.size());
    char32_t cp = 0;
    int needed = 0, seen = 0;
    // The range allowed for the next continuation byte. Some lead bytes narrow it for the byte
    // right after them, which rules out bad values before they are assembled.
    unsigned lower = 0x80, upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Zero means between characters, so this byte must be ASCII or a lead byte.
        if (needed == 0) {
            ++i;
            if (b < 0x80) {
                out.push_back(char16_t(b));
            } else if (b >= 0xC2 && b <= 0xDF) {
                // C0 and C1 are left out of this range because they could only spell values below
                // 0x80 in two bytes; they end in the last branch, like a stray continuation byte.
                needed = 1;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // E0 followed by less than A0 would be an overlong form of a value below 0x800.
                if (b == 0xE0) lower = 0xA0;
                // ED 9F BF is U+D7FF; a second byte of A0 or more would spell a surrogate.
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                cp = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                // F0 followed by less than 90 would be an overlong form of a value below 0x10000.
                if (b == 0xF0) lower = 0x90;
                // F4 90 80 80 would be 0x110000, one past the last code point.
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                cp = b & 0x07;
            } else {
                out.push_back(kReplacement);
            }
            continue;
        }
        // For E4 B8 41 the first two bytes give one U+FFFD and 41 is then read as "A". For ED A0
        // 80 the lead byte fails at A0, and A0 and 80 cannot start a character, so three U+FFFD
        // come out. Clearing needed is what lets the loop advance on the repeated byte.
        if (b < lower || b > upper) {
            cp = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(kReplacement);
            continue;  // the same byte again, as a possible start
        }
        ++i;
        // The narrowed range holds for one byte only; later continuation bytes may be anything
        // from 80 to BF.
        lower = 0x80;
        upper = 0xBF;
        // Each continuation byte adds six bits: E4 BD A0 goes from 4 to 0x13D to 0x4F60.
        cp = (cp << 6) | (b & 0x3F);
        if (++seen == needed) {
            appendCodePoint(out, cp);
            cp = 0;
            needed = seen = 0;
        }
    }
    // Input that ends inside a character gives one U+FFFD, however many of its bytes had come.
    if (needed != 0) out.push_back(kReplacement);
    return out;
}
