#include "platform/windowscodepages.h"

#include "platform/ascii.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Lower case, without the separators that spellings of one name differ in.
std::string squeezed(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '-' || c == '_' || c == ' ') continue;
        out.push_back(ascii::toLower(c));
    }
    return out;
}

struct Named {
    std::string_view name;  // squeezed
    unsigned codePage;
};

// Sorted by name. Where Windows has no code page for a charset (ISO-8859-10,
// -14 and -16 have numbers that Windows itself does not serve, though other
// systems do), the number is still the one the name means. Mac Cyrillic is
// the Ukrainian page, 10017: the one browsers and ICU decode it with (10007
// is the older page, without Ґ and ґ).
constexpr Named kNamed[] = {
    {"big5", 950},
    {"cnbig5", 950},
    {"csbig5", 950},
    {"cseuckr", 949},
    {"cseucpkdfmtjapanese", 20932},
    {"csibm866", 866},
    {"csiso2022jp", 50220},
    {"csisolatin2", 28592},
    {"csisolatin3", 28593},
    {"csisolatin4", 28594},
    {"csisolatinarabic", 28596},
    {"csisolatincyrillic", 28595},
    {"csisolatingreek", 28597},
    {"csisolatinhebrew", 28598},
    {"cskoi8r", 20866},
    {"csmacintosh", 10000},
    {"csshiftjis", 932},
    {"euccn", 936},
    {"eucjp", 20932},
    {"euckr", 949},
    {"gb18030", 54936},
    {"gb2312", 936},
    {"gbk", 936},
    {"ibm866", 866},
    {"iso2022jp", 50220},
    {"iso88591", 28591},
    {"iso885910", 28600},
    {"iso885911", 874},
    {"iso885913", 28603},
    {"iso885914", 28604},
    {"iso885915", 28605},
    {"iso885916", 28606},
    {"iso88592", 28592},
    {"iso88593", 28593},
    {"iso88594", 28594},
    {"iso88595", 28595},
    {"iso88596", 28596},
    {"iso88597", 28597},
    {"iso88598", 28598},
    {"iso88598i", 38598},
    {"iso88599", 28599},
    {"koi8", 20866},
    {"koi8r", 20866},
    {"koi8ru", 21866},
    {"koi8u", 21866},
    {"ksc56011987", 949},
    {"maccyrillic", 10017},
    {"macintosh", 10000},
    {"macroman", 10000},
    {"mskanji", 932},
    {"shiftjis", 932},
    {"sjis", 932},
    {"tis620", 874},
    {"ucs2", kCodePageUtf16Le},
    {"usascii", 20127},
    {"utf16be", kCodePageUtf16Be},
    {"utf16le", kCodePageUtf16Le},
    {"utf8", 65001},
    {"windows31j", 932},
    {"xgbk", 936},
    {"xmaccyrillic", 10017},
    {"xmacroman", 10000},
    {"xmacukrainian", 10017},
    {"xsjis", 932},
};

}  // namespace

unsigned windowsCodePageNumber(std::string_view name) {
    std::string_view digits = name;
    const std::string low = ascii::toLower(name);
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

unsigned windowsCodePageFor(std::string_view name) {
    if (const unsigned number = windowsCodePageNumber(name)) return number;
    const std::string key = squeezed(name);
    const auto it =
        std::lower_bound(std::begin(kNamed), std::end(kNamed), key,
                         [](const Named& n, const std::string& k) { return n.name < k; });
    return it != std::end(kNamed) && it->name == key ? it->codePage : 0;
}
