// The settings' system parts on Windows.
#include "app/settings.h"

#include <cstdlib>

// Where the quote log has always been on the machines the program serves.
std::filesystem::path AppSettings::defaultQuoteLog() {
    return std::filesystem::path(L"e:\\a.txt");
}

void AppSettings::setEnvironment(const char* name, const char* value) {
    _putenv_s(name, value);
}
