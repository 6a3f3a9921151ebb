#include "platform/textfile.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string fullPathText(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) full = path;
    const std::u8string utf8 = full.lexically_normal().u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::string reasonText(int err) {
    // errno values: strerror text, UTF-8 on Linux.
    return std::generic_category().message(err);
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int err) {
    throw FileError(std::string(what) + " \"" + fullPathText(path) + "\". " + reasonText(err),
                    path);
}

// A file descriptor that is closed on every path out; close() reports its own
// failure, since on some file systems the last write error only shows there.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) closeFd(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Returns 0 or the errno of a failed close.
    int close() {
        const int fd = m_fd;
        m_fd = -1;
        return closeFd(fd) == 0 ? 0 : errno;
    }

private:
    static int closeFd(int fd) {
#ifdef _WIN32
        return ::_close(fd);
#else
        return ::close(fd);
#endif
    }
    int m_fd;
};

enum class Mode { Read, Append, Create };

int openFile(const std::filesystem::path& path, Mode mode) {
#ifdef _WIN32
    // Sharing as the program has always used it: readers let others read,
    // the appender lets others read, the writer shares nothing.
    int flags = _O_BINARY | _O_NOINHERIT;
    int share = _SH_DENYWR;
    switch (mode) {
        case Mode::Read:
            flags |= _O_RDONLY;
            break;
        case Mode::Append:
            flags |= _O_RDWR | _O_APPEND;
            break;
        case Mode::Create:
            flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
            share = _SH_DENYRW;
            break;
    }
    int fd = -1;
    const errno_t err = ::_wsopen_s(&fd, path.c_str(), flags, share, _S_IREAD | _S_IWRITE);
    if (err != 0) {
        // Windows refuses to open a folder as a file with "permission
        // denied"; say what it is, as on POSIX.
        std::error_code ec;
        errno = err == EACCES && std::filesystem::is_directory(path, ec) ? EISDIR : err;
        return -1;
    }
    return fd;
#else
    // O_NONBLOCK: a FIFO would otherwise block the open until a peer comes,
    // before we could even see that it is no regular file.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::Append:
            flags |= O_WRONLY | O_APPEND;
            break;  // no O_CREAT: never create it
        case Mode::Create:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // Regular files never block; clear the flag all the same.
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
#endif
}

#ifdef _WIN32
using StatBuf = struct _stat64;
bool isDirectory(const StatBuf& st) {
    return (st.st_mode & _S_IFMT) == _S_IFDIR;
}
bool isRegular(const StatBuf& st) {
    return (st.st_mode & _S_IFMT) == _S_IFREG;
}
bool anyWritePermission(const StatBuf& st) {
    return (st.st_mode & _S_IWRITE) != 0;
}
bool statFd(int fd, StatBuf& st) {
    return ::_fstat64(fd, &st) == 0;
}
bool statPath(const std::filesystem::path& p, StatBuf& st) {
    return ::_wstat64(p.c_str(), &st) == 0;
}
#else
using StatBuf = struct stat;
bool isDirectory(const StatBuf& st) {
    return S_ISDIR(st.st_mode);
}
bool isRegular(const StatBuf& st) {
    return S_ISREG(st.st_mode);
}
bool anyWritePermission(const StatBuf& st) {
    return (st.st_mode & 0222) != 0;
}
bool statFd(int fd, StatBuf& st) {
    return ::fstat(fd, &st) == 0;
}
bool statPath(const std::filesystem::path& p, StatBuf& st) {
    return ::stat(p.c_str(), &st) == 0;
}
#endif

constexpr const char* kNotRegular = "Not a regular file";

// Empty when fd is a regular file; otherwise why it is refused. A directory
// opens for reading on POSIX and would only fail at the first read, and a
// FIFO or a device (/dev/zero) would block or never end.
std::string notRegular(int fd) {
    StatBuf st;
    if (!statFd(fd, st)) return reasonText(errno);
    if (isDirectory(st)) return reasonText(EISDIR);
    if (!isRegular(st)) return kNotRegular;
    return {};
}

[[noreturn]] void failWith(const char* what, const std::filesystem::path& path,
                           const std::string& reason) {
    throw FileError(std::string(what) + " \"" + fullPathText(path) + "\". " + reason, path);
}

// The write fault that tests set: fail with faultErr once faultBudget bytes
// have gone out.
int faultErr = 0;
std::uint64_t faultBudget = 0;

// Writes all of data; returns 0 or the errno of the failure.
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        std::size_t want = data.size();
        if (faultErr != 0) {
            if (faultBudget == 0) return faultErr;
            if (want > faultBudget) want = static_cast<std::size_t>(faultBudget);
        }
#ifdef _WIN32
        const unsigned chunk = want > 0x40000000u ? 0x40000000u : static_cast<unsigned>(want);
        const int n = ::_write(fd, data.data(), chunk);
#else
        const ssize_t n = ::write(fd, data.data(), want);
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        if (faultErr != 0) faultBudget -= static_cast<std::uint64_t>(n);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Flushes the file's content to the disk; returns 0 or the errno.
int flushToDisk(int fd) {
#ifdef _WIN32
    return ::_commit(fd) == 0 ? 0 : errno;
#else
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // Some file systems (a pipe, /dev/full) cannot sync: nothing to lose there.
    return rc == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
#endif
}

// The file that a save replaces: a link's final target, so the link stays.
std::filesystem::path saveTarget(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target;
}

// A name beside target that no other file has yet: ".<name>.<n>.tmp".
std::filesystem::path sideName(const std::filesystem::path& target, unsigned attempt) {
    static unsigned counter = 0;
#ifdef _WIN32
    const unsigned long pid = static_cast<unsigned long>(::_getpid());
#else
    const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
    // Built from path pieces, so a name in any script survives on every system.
    std::filesystem::path name = target;
    name.replace_filename(".");
    name += target.filename();
    name += "." + std::to_string(pid) + "-" + std::to_string(++counter + attempt) + ".tmp";
    return name;
}

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, int& err) {
#ifdef _WIN32
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        err = 0;
        return true;
    }
    // Refused (read-only, or held open by a program that lets nobody write
    // or delete it) is what the user can act on; anything else is an I/O error.
    const DWORD code = ::GetLastError();
    err = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
                  code == ERROR_LOCK_VIOLATION
              ? EACCES
              : EIO;
    return false;
#else
    if (::rename(from.c_str(), to.c_str()) == 0) {
        err = 0;
        return true;
    }
    err = errno;
    return false;
#endif
}

void removeQuietly(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

// Makes the directory's entry of a rename durable; a failure loses nothing
// that the rename has not already put in place.
void syncDirectory(const std::filesystem::path& dir) {
#ifndef _WIN32
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)dir;
#endif
}

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::string ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    Fd fd(openFile(path, Mode::Read));
    if (!fd.valid()) fail("Cannot open file", path, errno);
    if (const std::string why = notRegular(fd.get()); !why.empty())
        failWith("Cannot open file", path, why);

    const std::string tooLarge =
        "The file is larger than " + std::to_string(maxBytes >> 20) + " MiB";
    StatBuf st;
    std::string text;
    if (statFd(fd.get(), st) && st.st_size > 0) {
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
            failWith("Cannot read file", path, tooLarge);
        text.reserve(static_cast<std::size_t>(st.st_size));
    }
    // The size is checked again while reading: the file may grow under us.
    char buffer[64 * 1024];
    for (;;) {
#ifdef _WIN32
        const int n = ::_read(fd.get(), buffer, sizeof buffer);
#else
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read file", path, errno);
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > maxBytes)
            failWith("Cannot read file", path, tooLarge);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    fd.close();  // read-only: nothing can be lost at close
    return text;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);

    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            ++i;
            if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

void AppendTextLine(const std::filesystem::path& path, std::string_view text) {
    Fd fd(openFile(path, Mode::Append));
    if (!fd.valid()) fail("Cannot append to file", path, errno);
    if (const std::string why = notRegular(fd.get()); !why.empty())
        failWith("Cannot append to file", path, why);

    // One write call for the line and its break, so that a reader never sees
    // the text without its CR LF because of our own splitting.
    std::string line;
    line.reserve(text.size() + kLineEnd.size());
    line.append(text);
    line.append(kLineEnd);
    if (const int err = writeAll(fd.get(), line)) fail("Cannot write to file", path, err);
    if (const int err = fd.close()) fail("Cannot write to file", path, err);
}

void StringList::LoadFromFile(const std::filesystem::path& path) {
    std::vector<std::string> lines = SplitTextLines(ReadWholeFile(path));
    m_items = std::move(lines);
}

void StringList::SaveToFile(const std::filesystem::path& path) const {
    std::string text;
    std::size_t size = 0;
    for (const std::string& item : m_items) size += item.size() + kLineEnd.size();
    text.reserve(size);
    for (const std::string& item : m_items) {
        text.append(item);
        text.append(kLineEnd);
    }

    // Our own checks first, so that a read-only file is refused for every
    // user alike: the system lets root write any file, and replacing one
    // needs only the directory's write access.
    const std::filesystem::path target = saveTarget(path);
    std::filesystem::path dir = target.parent_path();
    StatBuf old;
    const bool exists = statPath(target, old);
    if (exists) {
        if (isDirectory(old)) fail("Cannot create file", path, EISDIR);
        if (!isRegular(old)) failWith("Cannot create file", path, kNotRegular);
        if (!anyWritePermission(old)) fail("Cannot create file", path, EACCES);
    } else if (errno != ENOENT) {
        fail("Cannot create file", path, errno);
    }
    StatBuf dirStat;
    if (!statPath(dir.empty() ? std::filesystem::path(".") : dir, dirStat))
        fail("Cannot create file", path, errno);
    if (!isDirectory(dirStat)) fail("Cannot create file", path, ENOTDIR);
#ifndef _WIN32
    if (!anyWritePermission(dirStat)) fail("Cannot create file", path, EACCES);
    if (exists && ::access(target.c_str(), W_OK) != 0) fail("Cannot create file", path, errno);
#endif

    std::filesystem::path side;
    int fdNumber = -1;
    for (unsigned attempt = 0; attempt < 100 && fdNumber < 0; ++attempt) {
        side = sideName(target, attempt);
        fdNumber = openFile(side, Mode::Create);
        if (fdNumber < 0 && errno != EEXIST) break;
    }
    if (fdNumber < 0) fail("Cannot create file", path, errno);
    Fd fd(fdNumber);
    int err = 0;
#ifndef _WIN32
    if (exists) {
        // The new file takes the old one's permissions and, where we may
        // give them, its owner and group.
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) err = errno;
        if (err == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
            (void)!::fchown(fd.get(), old.st_uid, old.st_gid);
    }
#endif
    if (err == 0) err = writeAll(fd.get(), text);
    if (err == 0) err = flushToDisk(fd.get());
    if (const int closeErr = fd.close(); err == 0) err = closeErr;
    if (err == 0 && !replaceFile(side, target, err)) {
        removeQuietly(side);
        fail("Cannot create file", path, err);
    }
    if (err != 0) {
        removeQuietly(side);
        fail("Cannot write to file", path, err);
    }
    syncDirectory(dir);
}

void SetTextFileWriteFault(int err, std::uint64_t afterBytes) {
    faultErr = err;
    faultBudget = afterBytes;
}
