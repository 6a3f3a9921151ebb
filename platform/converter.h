#pragma once
// The one place the program calls a platform converter between a named
// encoding and UTF-16: ICU, or, in a Windows build without ICU, the system's
// own MultiByteToWideChar and WideCharToMultiByte. Everything else (the code
// page tables, the page decoder, the demo server) converts through it.
//
// Names:
// - A Windows code page by number ("CP950", "cp1252", "windows-950", "950")
//   means Windows' own table for it, where the converter has one: ICU's
//   plain "cp950" is IBM's variant, which differs from Windows.
// - Any other name is an ICU converter name or alias ("Big5", "Shift_JIS",
//   "EUC-JP", "ISO-8859-2", ...). Without ICU there are only the Windows
//   code pages of one- and two-byte characters, and "UTF-8".
// - The strict calls never substitute: they tell what the converter says
//   about exactly these bytes or units, so callers can build tables from it.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class ConverterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Converter {
public:
    // Throws ConverterError when no converter of that name exists.
    explicit Converter(const std::string& name);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    enum class Result {
        Ok,          // the bytes are whole characters; out holds them
        Invalid,     // a byte sequence is unmapped or malformed
        Incomplete,  // the bytes end inside a character
    };

    // Decodes exactly these bytes with no substitution. out is replaced.
    Result decodeStrict(std::string_view bytes, std::u16string& out);

    // Encodes exactly these units with no substitution and no best-fit
    // lookalikes. Returns false when the encoding lacks a character (or a
    // unit is a lone surrogate); out is then unspecified.
    bool encodeStrict(std::u16string_view text, std::string& out);

    // Decodes a whole text; every bad or truncated sequence becomes one
    // U+FFFD and decoding goes on after it.
    std::u16string decode(std::string_view bytes);

    // Encodes a whole text; every character the encoding lacks, and every
    // lone surrogate, becomes one "?".
    std::string encode(std::u16string_view text);

    // Which converter this build uses: "ICU <version>" or "Windows".
    static std::string backend();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
