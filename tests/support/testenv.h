#pragma once
// Setting the program's environment settings from a test.

#include <cstdlib>

// Sets the code page setting; nullptr removes it.
inline void setCodePageSetting(const char* value) {
#ifdef _WIN32
    _putenv_s("QUOTEDESK_CODEPAGE", value ? value : "");
#else
    if (value) {
        setenv("QUOTEDESK_CODEPAGE", value, 1);
    } else {
        unsetenv("QUOTEDESK_CODEPAGE");
    }
#endif
}
