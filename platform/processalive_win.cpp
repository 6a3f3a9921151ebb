#include "platform/processalive.h"

#include <windows.h>

unsigned long currentProcessId() {
    return static_cast<unsigned long>(::GetCurrentProcessId());
}

bool processRunning(unsigned long pid) {
    if (pid == 0 || pid > 0xFFFFFFFFul) return false;
    HANDLE process =
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // Refused means it exists and is guarded, as system and other users'
    // processes are.
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
    // An ended process whose handle someone still holds can be opened too;
    // only one not yet signalled runs.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}
