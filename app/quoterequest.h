#pragma once
// Builds the quote request: the URL of the quote page for the watchlist.
// Plain C++ over ANSI-code-page byte strings, so it is tested without a display.
//
// The URL is "http://" + host + "/www/kline/blue_likea.cgi?=" + the stock codes
// joined by "&&=". A stock code is the first four characters of a watchlist
// entry (characters, not bytes: a double-byte character counts as one), or
// the whole entry when it is shorter; entries are neither trimmed nor escaped.

#include "platform/codepage.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kQuotePath = "/www/kline/blue_likea.cgi?=";
inline constexpr std::string_view kCodeSeparator = "&&=";

std::string StockCode(std::string_view entry, const CodePage& codePage);

// The request state kept between calls, as the main window keeps it.
struct QuoteRequest {
    std::string codelist;   // the codes joined so far while a request is built
    std::string stockcode;  // the code of the entry added last
};

// Joins the codes of entries into request.codelist (leading separator
// removed) and returns the URL. The caller empties codelist once the browser
// has taken the URL.
std::string BuildQuoteUrl(QuoteRequest& request, std::string_view host,
                          const std::vector<std::string>& entries, const CodePage& codePage);
