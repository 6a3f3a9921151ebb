// The file calls on POSIX systems.
#include "platform/fileio.h"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

void fill(const struct stat& s, Status& st) {
    st.directory = S_ISDIR(s.st_mode);
    st.regular = S_ISREG(s.st_mode);
    st.anyWrite = (s.st_mode & 0222) != 0;
    st.size = static_cast<std::uint64_t>(s.st_size);
    st.device = static_cast<std::uint64_t>(s.st_dev);
    st.inode = static_cast<std::uint64_t>(s.st_ino);
    st.mtime = static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
}

}  // namespace

int open(const std::filesystem::path& path, Mode mode, int& fd) {
    // O_NONBLOCK: a FIFO would otherwise block the open until a peer comes,
    // before we could even see that it is no regular file.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
        case Mode::Read:
        case Mode::Shared:
            flags |= O_RDONLY;
            break;
        case Mode::Append:
            flags |= O_WRONLY | O_APPEND;
            break;  // no O_CREAT: never create it
        case Mode::Create:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
    }
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    // Regular files never block; clear the flag all the same.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return 0;
}

int close(int fd) {
    return ::close(fd) == 0 ? 0 : errno;
}

// Runs call again while a signal interrupts it; its byte count goes to done.
template <typename Call>
int counted(std::size_t& done, Call call) {
    for (;;) {
        const ssize_t n = call();
        if (n >= 0) {
            done = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int read(int fd, char* buffer, std::size_t size, std::size_t& got) {
    return counted(got, [&] { return ::read(fd, buffer, size); });
}

int readAt(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
    return counted(got, [&] { return ::pread(fd, buffer, size, static_cast<off_t>(offset)); });
}

int write(int fd, const char* data, std::size_t size, std::size_t& put) {
    if (size > 0x40000000u) size = 0x40000000u;
    return counted(put, [&] { return ::write(fd, data, size); });
}

int flushToDisk(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // Some file systems (a pipe, /dev/full) cannot sync: nothing to lose there.
    return rc == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

int status(int fd, Status& st) {
    struct stat s;
    if (::fstat(fd, &s) != 0) return errno;
    fill(s, st);
    return 0;
}

int status(const std::filesystem::path& path, Status& st) {
    struct stat s;
    if (::stat(path.c_str(), &s) != 0) return errno;
    fill(s, st);
    return 0;
}

int mayReplace(const std::filesystem::path& target, bool exists, const Status& dir) {
    if (!dir.anyWrite) return EACCES;
    if (exists && ::access(target.c_str(), W_OK) != 0) return errno;
    return 0;
}

int takeOver(int fd, const std::filesystem::path& old) {
    struct stat s;
    if (::stat(old.c_str(), &s) != 0) return 0;  // nothing to take over
    if (::fchmod(fd, s.st_mode & 07777) != 0) return errno;
    if (s.st_uid != ::geteuid() || s.st_gid != ::getegid()) (void)!::fchown(fd, s.st_uid, s.st_gid);
    return 0;
}

int replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void syncDirectory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

bool processRunning(unsigned long pid) {
    // 0 and what pid_t turns negative would signal whole process groups.
    if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return false;
    // Signal 0 only asks; EPERM means it exists and is someone else's.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace fileio
