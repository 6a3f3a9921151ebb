// The settings' system parts on POSIX systems.
#include "app/settings.h"

#include <cstdlib>

std::filesystem::path AppSettings::defaultQuoteLog() {
    return std::filesystem::path("a.txt");
}

std::optional<std::filesystem::path> AppSettings::quoteLogFromEnvironment() {
    // The bytes as they are: they are the file's name.
    const char* value = std::getenv("QUOTEDESK_LOG");
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}
