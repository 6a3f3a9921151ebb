// The quote request URL built from watchlist entries.
#include "app/quoterequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by every test here and built on first use. The page is named outright, so the results do
// not depend on the environment's code page setting.
const CodePage& big5() {
    static const CodePage cp("CP950");
    return cp;
}

// Entries and expected texts are written as UTF-16 and compared as CP950 bytes, the form
// BuildQuoteUrl and StockCode work on.
std::string ansi(const std::u16string& s) {
    return big5().fromUtf16(s);
}

struct UrlCase {
    const char* what;
    std::vector<std::u16string> entries;
    std::u16string tail;  // what follows "?="
};

// The separator "&&=" stands between entries, and an empty entry adds no code but keeps its
// separator: "2330", "", "2317" give 2330&&=&&=2317. Dropping empty entries would change the URL.
TEST(QuoteUrl, CodesAreFirstFourCharactersJoined) {
    const std::vector<UrlCase> cases = {
        {"empty list", {}, u""},
        {"one entry", {u"2330"}, u"2330"},
        {"two entries", {u"2330", u"2317"}, u"2330&&=2317"},
        {"entry with name", {u"2330台積電"}, u"2330"},
        {"five entries", {u"1", u"2", u"3", u"4", u"5"}, u"1&&=2&&=3&&=4&&=5"},
        {"shorter than four", {u"23", u"2317"}, u"23&&=2317"},
        {"empty entry between", {u"2330", u"", u"2317"}, u"2330&&=&&=2317"},
        {"empty first entry", {u"", u"2317"}, u"&&=2317"},
        {"empty last entry", {u"2330", u""}, u"2330&&="},
        {"double-byte characters count once", {u"台積電股份"}, u"台積電股"},
        {"mixed", {u"台2積3電"}, u"台2積3"},
        {"space passes unchanged", {u"23 0xyz"}, u"23 0"},
        {"not trimmed", {u" 2330"}, u" 233"},
    };
    for (const UrlCase& c : cases) {
        std::vector<std::string> entries;
        for (const auto& e : c.entries) entries.push_back(ansi(e));
        // A new request for each case, so no codelist or stockcode carries over from the case
        // before.
        QuoteRequest request;
        const std::string url = BuildQuoteUrl(request, "quotes.example:8950", entries, big5());
        EXPECT_EQ(url, "http://quotes.example:8950/www/kline/blue_likea.cgi?=" + ansi(c.tail))
            << c.what;
        EXPECT_EQ(request.codelist, ansi(c.tail)) << c.what;
    }
}

struct CodeCase {
    std::u16string entry;
    std::u16string code;
};

// A leading run of four to six ASCII letters or digits is the whole code, so "00631L" keeps six.
// Any other entry is cut to its first four characters: "1234567" has a run of seven and gives
// "1234", "12 345" has a run of two and gives "12 3". A leading space leaves no run at all, so "
// 00878" gives " 008".
TEST(StockCode, ExchangeCodeOfFourToSixElseFirstFourCharacters) {
    const std::vector<CodeCase> cases = {
        {u"2330 台積電", u"2330"},
        {u"2330台積電", u"2330"},
        {u"00878 國泰永續高股息", u"00878"},
        {u"00878國泰永續高股息", u"00878"},
        {u"00631L", u"00631L"},
        {u"00679B 元大美債20年", u"00679B"},
        {u"2881A 富邦特", u"2881A"},
        {u"123", u"123"},
        {u"", u""},
        {u"ABCD", u"ABCD"},
        {u"1234567", u"1234"},
        {u"0050", u"0050"},
        {u"     ", u"    "},
        {u" 00878", u" 008"},
        {u"0087 8", u"0087"},
        {u"12 345", u"12 3"},
        {u"２３３０台積電", u"２３３０"},
        {u"台積電股份", u"台積電股"},
    };
    for (const CodeCase& c : cases)
        EXPECT_EQ(StockCode(ansi(c.entry), big5()), ansi(c.code))
            << "entry \"" << ansi(c.entry) << "\"";
}

TEST(QuoteUrl, MixedWatchlistAsksForEachCode) {
    const std::vector<std::string> entries = {
        ansi(u"2330 台積電"), ansi(u"00878 國泰永續高股息"),
        ansi(u"00631L"),      ansi(u"2881A 富邦特"),
        ansi(u"1234567"),     ansi(u""),
        ansi(u"123"),
    };
    QuoteRequest request;
    EXPECT_EQ(BuildQuoteUrl(request, "h", entries, big5()),
              "http://h/www/kline/blue_likea.cgi?=2330&&=00878&&=00631L&&=2881A&&=1234&&=&&=123");
    // Each entry's code overwrites the one before, so the last entry's is left.
    EXPECT_EQ(request.stockcode, "123");
}

// The limit counts characters: four of two bytes each make 8 bytes. A cut at four bytes would keep
// only two of them.
TEST(QuoteUrl, DoubleByteCodeIsUpToEightBytes) {
    EXPECT_EQ(StockCode(ansi(u"台積電股份"), big5()).size(), 8u);
    EXPECT_EQ(StockCode(ansi(u"台積電股份"), big5()), ansi(u"台積電股"));
}

TEST(QuoteUrl, StockcodeKeepsLastEntryAndSurvivesEmptyList) {
    QuoteRequest request;
    BuildQuoteUrl(request, "h", {ansi(u"2330"), ansi(u"2317 鴻海")}, big5());
    EXPECT_EQ(request.stockcode, "2317");
    // With no entry to store, stockcode keeps "2317" from the call before, while codelist is
    // emptied on every call.
    BuildQuoteUrl(request, "h", {}, big5());
    EXPECT_EQ(request.stockcode, "2317");
    EXPECT_EQ(request.codelist, "");
}

TEST(QuoteUrl, StartsFromEmptyCodelistEvenIfLeftOver) {
    QuoteRequest request;
    // Were the codelist appended to without a reset, the URL would end in &&=9999&&=1101.
    request.codelist = "&&=9999";
    EXPECT_EQ(BuildQuoteUrl(request, "h", {"1101"}, big5()),
              "http://h/www/kline/blue_likea.cgi?=1101");
}

}  // namespace
