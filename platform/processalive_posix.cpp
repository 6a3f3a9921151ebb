#include "platform/processalive.h"

#include <cerrno>
#include <limits>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

unsigned long currentProcessId() {
    return static_cast<unsigned long>(::getpid());
}

bool processRunning(unsigned long pid) {
    // 0 and what pid_t turns negative would signal whole process groups.
    if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return false;
    // Signal 0 only asks; EPERM means it exists and is someone else's.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
