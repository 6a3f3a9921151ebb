#pragma once
// Bytes and UTF-16 units as hex digits, for test failure messages that show
// exactly what a conversion gave.

#include <cstdio>
#include <string>
#include <string_view>

// "A4 A4": each byte as two digits, spaced.
inline std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// "4E2D 6587": each unit as four digits, spaced.
inline std::string hex16(std::u16string_view units) {
    std::string out;
    char buffer[8];
    for (char16_t u : units) {
        if (!out.empty()) out += ' ';
        std::snprintf(buffer, sizeof buffer, "%04X", unsigned(u));
        out += buffer;
    }
    return out;
}
