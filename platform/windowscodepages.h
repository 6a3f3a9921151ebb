#pragma once
// Which Windows code page a charset or code page name means, for the
// converter that has only Windows' own conversions.
//
// Contract:
// - windowsCodePageNumber: the numbered names only, "950", "cp950", "CP950",
//   "windows-950", "ms950" give 950; any other name gives 0.
// - windowsCodePageFor: those, and the charset names of the encodings the
//   page layer and the code page setting can name (IANA, iconv and ICU
//   spellings, "Big5", "Shift_JIS", "EUC-KR", "ISO-8859-2", "KOI8-R",
//   "UTF-16LE", ...), matched without case and without "-", "_" and blanks.
//   0 for a name that no Windows code page stands for.
// - The number is what the name means; whether this system has that code
//   page is for the converter to find out.

#include <string_view>

unsigned windowsCodePageNumber(std::string_view name);
unsigned windowsCodePageFor(std::string_view name);

// UTF-16 is no code page of MultiByteToWideChar; the converter does it itself.
constexpr unsigned kCodePageUtf16Le = 1200;
constexpr unsigned kCodePageUtf16Be = 1201;
