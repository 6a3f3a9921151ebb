// The settings' system parts on Windows.
#include "app/settings.h"

#include <cstdlib>

// Where the quote log has always been on the machines the program serves.
std::filesystem::path AppSettings::defaultQuoteLog() {
    return std::filesystem::path(L"e:\\a.txt");
}

std::optional<std::filesystem::path> AppSettings::quoteLogFromEnvironment() {
    // A narrow read would pass the path through the ANSI code page, and the
    // C++ library takes a narrow path's bytes as characters one by one: a
    // folder named in Chinese would not be found.
    const wchar_t* value = ::_wgetenv(L"QUOTEDESK_LOG");
    if (value == nullptr || *value == L'\0') return std::nullopt;
    return std::filesystem::path(value);
}
