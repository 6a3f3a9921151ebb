// The settings' system parts on Windows.
#include "app/settings.h"

// Where the quote log has always been on the machines the program serves.
std::filesystem::path AppSettings::defaultQuoteLog() {
    return std::filesystem::path(L"e:\\a.txt");
}
