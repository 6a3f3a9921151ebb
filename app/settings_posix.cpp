// The settings' system parts on POSIX systems.
#include "app/settings.h"

#include <cstdlib>

std::filesystem::path AppSettings::defaultQuoteLog() {
    return std::filesystem::path("a.txt");
}

void AppSettings::setEnvironment(const char* name, const char* value) {
    setenv(name, value, 1);
}
