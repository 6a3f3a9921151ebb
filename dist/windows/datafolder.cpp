/*
 * Prepares the user's data folder so that it appears complete or not at all. prepare() fills a
 * scratch folder beside the target, then renames it into place; a target that already exists is
 * only checked to be a folder. Win32 failures go through systemReason() and fail(), which turn an
 * error code and a path into the one-line DataFolderError the caller can show. Error codes must be
 * read before another system call can replace them.
 */
#include "dist/windows/datafolder.h"

#include "platform/converter.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The first call only measures, the second converts. The length is passed explicitly, so no
// terminator is counted or written. Empty text returns early because the API rejects a length of
// zero.
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(std::size_t(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

}  // namespace

std::string pathText(const fs::path& path) {
    return utf8(path.wstring());
}

// The system allocates the text itself, hence the cast of the pointer's address and the LocalFree.
// A code without a message gives "error N". Trailing line ends, blanks and full stops are cut so
// that the reason fits inside a one-line message.
std::string systemReason(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(error);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return utf8(message);
}

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::string& why) {
    throw DataFolderError(what + " " + pathText(path) + ": " + why);
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, DWORD error) {
    fail(what, path, systemReason(error));
}

// CREATE_NEW fails when the file exists, so nothing is ever overwritten here. Empty content skips
// WriteFile, and written then stays 0, which matches the size.
void writeNewFile(const fs::path& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot write", path, GetLastError());
    DWORD written = 0;
    const BOOL ok =
        bytes.empty() || WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    // Kept now because CloseHandle may replace the last error.
    const DWORD error = GetLastError();
    const BOOL closed = CloseHandle(file);
    if (!ok || written != bytes.size()) fail("cannot write", path, error);
    if (!closed) fail("cannot write", path, GetLastError());
}

// A new empty folder in base, named so that no other launcher picks it.
fs::path makeScratchFolder(const fs::path& base) {
    // For process 1234 the names run .quotedesk.1234.0, .quotedesk.1234.1 and so on. The process
    // id separates launchers running at once; the counter steps past a leftover of an earlier
    // process with the same id. Any error other than an existing name ends the search at once.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path scratch = base / (L".quotedesk." + std::to_wstring(GetCurrentProcessId()) +
                                         L"." + std::to_wstring(attempt));
        if (CreateDirectoryW(scratch.c_str(), nullptr)) return scratch;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            fail("cannot make a folder in", base, GetLastError());
    }
    fail("cannot make a folder in", base, ERROR_ALREADY_EXISTS);
}

}  // namespace

// m_path is built from m_base, not from the moved-out argument; this relies on m_base being
// declared first.
DataFolder::DataFolder(fs::path base) : m_base(std::move(base)), m_path(m_base / "quotedesk") {}

fs::path DataFolder::localAppData() {
    PWSTR folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    if (FAILED(hr)) {
        // The buffer has to be released on failure as well; a null pointer is accepted.
        CoTaskMemFree(folder);
        throw DataFolderError("cannot find the folder %LOCALAPPDATA%: " + systemReason(DWORD(hr)));
    }
    fs::path path(folder);
    CoTaskMemFree(folder);
    return path;
}

// Three steps down: lines such as "2330 台積電", then the bare codes, then plain ASCII bytes when
// neither encodes or the converter throws.
std::string DataFolder::sampleWatchlist(const std::string& codePage) {
    static const char16_t* const kSamples[][2] = {
        {u"2330", u" 台積電"}, {u"2317", u" 鴻海"},       {u"2454", u" 聯發科"},
        {u"2412", u" 中華電"}, {u"0050", u" 元大台灣50"},
    };
    std::u16string named;
    std::u16string codes;
    for (const auto& sample : kSamples) {
        named += std::u16string(sample[0]) + sample[1] + u"\r\n";
        codes += std::u16string(sample[0]) + u"\r\n";
    }
    std::string bytes;
    try {
        Converter converter(codePage);
        if (converter.encodeStrict(named, bytes)) return bytes;
        if (converter.encodeStrict(codes, bytes)) return bytes;
    } catch (const ConverterError&) {
    }
    // The program will say itself what is wrong with its code page; ASCII
    // codes are what any code page it accepts reads back alike.
    return "2330\r\n2317\r\n2454\r\n2412\r\n0050\r\n";
}

void DataFolder::prepare() const {
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as present and is left
    // alone; the last check then refuses it.
    if (!fs::exists(fs::symlink_status(m_path, ec))) {
        fs::create_directories(m_base, ec);
        if (ec && !fs::is_directory(m_base)) fail("cannot make", m_base, ec.message());
        const fs::path scratch = makeScratchFolder(m_base);
        try {
            const char* setting = std::getenv("QUOTEDESK_CODEPAGE");
            writeNewFile(scratch / "a.txt", "");
            writeNewFile(scratch / "rec.ini",
                         sampleWatchlist(setting && *setting ? setting : "windows-950"));
            // Without the replace flag the move fails if the target has appeared meanwhile, so
            // another launcher's folder is kept.
            if (!MoveFileExW(scratch.c_str(), m_path.c_str(), 0)) {
                const DWORD error = GetLastError();
                // Another launcher may have made it first: then it is the one.
                if (!fs::is_directory(m_path, ec)) fail("cannot make", m_path, error);
            }
        } catch (...) {
            fs::remove_all(scratch, ec);
            throw;
        }
        // After a successful move there is nothing left under this name; after a lost race this
        // clears the unused copy.
        fs::remove_all(scratch, ec);
    }
    // Reached on every path that has not thrown, so a plain file under this name is reported too.
    if (!fs::is_directory(m_path, ec)) throw DataFolderError(pathText(m_path) + " is not a folder");
}
