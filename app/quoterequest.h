#pragma once
// Builds the quote request: the URL of the quote page for the watchlist.
// Plain C++ over ANSI-code-page byte strings, so it is tested without a display.
//
// The URL is "http://" + host + "/www/kline/blue_likea.cgi?=" + the stock codes
// joined by "&&=". A watchlist entry's stock code is its leading run of ASCII
// digits and letters when that run is 4 to 6 characters long ("00878 國泰
// 永續高股息" gives 00878, "00631L" gives 00631L); otherwise it is the
// entry's first four characters (characters, not bytes: a double-byte
// character counts as one), or the whole entry when it is shorter. Entries
// are neither trimmed nor escaped.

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
