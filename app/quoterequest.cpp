#include "app/quoterequest.h"

#include "platform/stockcode.h"

std::string StockCode(std::string_view entry, const CodePage& codePage) {
    const std::u16string wide = codePage.toUtf16(entry);
    const std::u16string_view text(wide);
    // "00878 國泰永續高股息" asks for 00878, not for 0087: the exchange's
    // ETFs and preferred shares have five and six characters. Anything that
    // does not start with such a code keeps its first four characters.
    const std::size_t run = leadingCodeLength(text);
    const std::size_t length =
        run >= kShortestExchangeCode && run <= kLongestExchangeCode ? run : 4;
    return codePage.fromUtf16(text.substr(0, length));
}

std::string BuildQuoteUrl(QuoteRequest& request, std::string_view host,
                          const std::vector<std::string>& entries, const CodePage& codePage) {
    request.codelist.clear();
    for (const std::string& entry : entries) {
        request.stockcode = StockCode(entry, codePage);
        request.codelist.append(kCodeSeparator);
        request.codelist.append(request.stockcode);
    }
    request.codelist.erase(0, kCodeSeparator.size());
    std::string url = "http://";
    url.append(host);
    url.append(kQuotePath);
    url.append(request.codelist);
    return url;
}
