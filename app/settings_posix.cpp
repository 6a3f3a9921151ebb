// The settings' system parts on POSIX systems.
#include "app/settings.h"

std::filesystem::path AppSettings::defaultQuoteLog() {
    return std::filesystem::path("a.txt");
}
