// The launcher that the Start menu entry runs on Windows: it makes the data
// folder on the first run and starts quotedesk.exe, which stands next to it,
// in that folder with the quote log there. It ends at once; a second start
// goes through it too, and the program's own single-instance rule wakes the
// running copy. Settings come from the environment, as for the program; a
// QUOTEDESK_LOG of the user's own is kept.

#include "dist/windows/datafolder.h"

#include <windows.h>

#include <string>

namespace {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(size > 0 ? size : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), size);
    return out;
}

std::wstring ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The arguments this launcher got, as they were written, to pass on.
std::wstring argumentsTail() {
    const wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {
        }
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

bool environmentSet(const wchar_t* name) {
    wchar_t probe[2];
    return GetEnvironmentVariableW(name, probe, 2) > 0;
}

int failBox(const std::string& message) {
    MessageBoxW(nullptr, wide("quotedesk-start: " + message).c_str(), L"即時報價",
                MB_OK | MB_ICONERROR);
    return 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::filesystem::path program =
        std::filesystem::path(ownPath()).parent_path() / L"quotedesk.exe";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(program, ec))
        return failBox(pathText(program) + " is missing");
    std::filesystem::path data;
    try {
        const DataFolder folder(DataFolder::localAppData());
        folder.prepare();
        data = folder.path();
    } catch (const DataFolderError& e) {
        return failBox(e.what());
    }
    // Named relative to the folder the program runs in: the same file as
    // the full path, and nothing in it that a code page could change.
    if (!environmentSet(L"QUOTEDESK_LOG")) SetEnvironmentVariableW(L"QUOTEDESK_LOG", L"a.txt");

    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    const std::wstring tail = argumentsTail();
    if (!tail.empty()) commandLine += L" " + tail;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        data.c_str(), &startup, &process)) {
        return failBox("cannot start " + pathText(program) + ": " + systemReason(GetLastError()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
