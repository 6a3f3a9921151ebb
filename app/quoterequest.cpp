#include "app/quoterequest.h"

std::string StockCode(std::string_view entry, const CodePage& codePage) {
    const std::u16string wide = codePage.toUtf16(entry);
    return codePage.fromUtf16(std::u16string_view(wide).substr(0, 4));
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
