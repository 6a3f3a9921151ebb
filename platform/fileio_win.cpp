// The file calls on Windows, through the C runtime's descriptors.
#include "platform/fileio.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

namespace fileio {

namespace {

void fill(const struct _stat64& s, Status& st) {
    st.directory = (s.st_mode & _S_IFMT) == _S_IFDIR;
    st.regular = (s.st_mode & _S_IFMT) == _S_IFREG;
    st.anyWrite = (s.st_mode & _S_IWRITE) != 0;
    st.size = static_cast<std::uint64_t>(s.st_size);
    // The C runtime gives no file identity; the checks of the content stand
    // in for it.
    st.device = 0;
    st.inode = 0;
    st.mtime = static_cast<std::int64_t>(s.st_mtime) * 1000000000;
}

}  // namespace

int open(const std::filesystem::path& path, Mode mode, int& fd) {
    // Sharing as the program has always used it: readers let others read,
    // the appender lets others read, the writer shares nothing, and the quote
    // log's reader lets the appender go on.
    int flags = _O_BINARY | _O_NOINHERIT;
    int share = _SH_DENYWR;
    switch (mode) {
        case Mode::Read:
            flags |= _O_RDONLY;
            break;
        case Mode::Shared:
            flags |= _O_RDONLY;
            share = _SH_DENYNO;
            break;
        case Mode::Append:
            flags |= _O_RDWR | _O_APPEND;
            break;
        case Mode::Create:
            flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
            share = _SH_DENYRW;
            break;
    }
    fd = -1;
    const errno_t err = ::_wsopen_s(&fd, path.c_str(), flags, share, _S_IREAD | _S_IWRITE);
    if (err != 0) {
        // Windows refuses to open a folder as a file with "permission
        // denied"; say what it is, as on POSIX.
        std::error_code ec;
        return err == EACCES && std::filesystem::is_directory(path, ec) ? EISDIR : err;
    }
    return 0;
}

int close(int fd) {
    return ::_close(fd) == 0 ? 0 : errno;
}

int read(int fd, char* buffer, std::size_t size, std::size_t& got) {
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    const int n = ::_read(fd, buffer, chunk);
    if (n < 0) return errno;
    got = static_cast<std::size_t>(n);
    return 0;
}

int readAt(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return errno;
    return read(fd, buffer, size, got);
}

int write(int fd, const char* data, std::size_t size, std::size_t& put) {
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    const int n = ::_write(fd, data, chunk);
    if (n < 0) return errno;
    put = static_cast<std::size_t>(n);
    return 0;
}

int flushToDisk(int fd) {
    return ::_commit(fd) == 0 ? 0 : errno;
}

int status(int fd, Status& st) {
    struct _stat64 s;
    if (::_fstat64(fd, &s) != 0) return errno;
    fill(s, st);
    return 0;
}

int status(const std::filesystem::path& path, Status& st) {
    struct _stat64 s;
    if (::_wstat64(path.c_str(), &s) != 0) return errno;
    fill(s, st);
    return 0;
}

int mayReplace(const std::filesystem::path&, bool, const Status&) {
    // Windows applies the read-only attribute to everyone; the replace
    // itself reports a refusal.
    return 0;
}

int takeOver(int, const std::filesystem::path&) {
    return 0;
}

int replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    // Refused (read-only, or held open by a program that lets nobody write
    // or delete it) is what the user can act on; anything else is an I/O error.
    const DWORD code = ::GetLastError();
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
                   code == ERROR_LOCK_VIOLATION
               ? EACCES
               : EIO;
}

void syncDirectory(const std::filesystem::path&) {
    // MOVEFILE_WRITE_THROUGH has made the rename durable.
}

unsigned long processId() {
    return static_cast<unsigned long>(::_getpid());
}

}  // namespace fileio
