// The quote request URL built from watchlist entries.
#include "app/quoterequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const CodePage& big5() {
    static const CodePage cp("CP950");
    return cp;
}

std::string ansi(const std::u16string& s) {
    return big5().fromUtf16(s);
}

struct UrlCase {
    const char* what;
    std::vector<std::u16string> entries;
    std::u16string tail;  // what follows "?="
};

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
        QuoteRequest request;
        const std::string url = BuildQuoteUrl(request, "quotes.example:8950", entries, big5());
        EXPECT_EQ(url, "http://quotes.example:8950/www/kline/blue_likea.cgi?=" + ansi(c.tail))
            << c.what;
        EXPECT_EQ(request.codelist, ansi(c.tail)) << c.what;
    }
}

TEST(QuoteUrl, DoubleByteCodeIsUpToEightBytes) {
    EXPECT_EQ(StockCode(ansi(u"台積電股份"), big5()).size(), 8u);
    EXPECT_EQ(StockCode(ansi(u"台積電股份"), big5()), ansi(u"台積電股"));
}

TEST(QuoteUrl, StockcodeKeepsLastEntryAndSurvivesEmptyList) {
    QuoteRequest request;
    BuildQuoteUrl(request, "h", {ansi(u"2330"), ansi(u"2317 鴻海")}, big5());
    EXPECT_EQ(request.stockcode, "2317");
    BuildQuoteUrl(request, "h", {}, big5());
    EXPECT_EQ(request.stockcode, "2317");
    EXPECT_EQ(request.codelist, "");
}

TEST(QuoteUrl, StartsFromEmptyCodelistEvenIfLeftOver) {
    QuoteRequest request;
    request.codelist = "&&=9999";
    EXPECT_EQ(BuildQuoteUrl(request, "h", {"1101"}, big5()),
              "http://h/www/kline/blue_likea.cgi?=1101");
}

}  // namespace
