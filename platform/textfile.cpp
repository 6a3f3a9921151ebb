#include "platform/textfile.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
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
            flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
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
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::Append:
            flags |= O_WRONLY | O_APPEND;
            break;  // no O_CREAT: never create it
        case Mode::Create:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
#endif
}

// 0 when fd is a directory-free regular target; a directory opens for reading
// on POSIX and would only fail at the first read, so say so at the open.
int notADirectory(int fd) {
#ifdef _WIN32
    struct _stat64 st;
    if (::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFDIR)) return EISDIR;
#else
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
#endif
    return 0;
}

// Writes all of data; returns 0 or the errno of the failure.
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
#ifdef _WIN32
        const unsigned chunk =
            data.size() > 0x40000000u ? 0x40000000u : static_cast<unsigned>(data.size());
        const int n = ::_write(fd, data.data(), chunk);
#else
        const ssize_t n = ::write(fd, data.data(), data.size());
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::string ReadWholeFile(const std::filesystem::path& path) {
    Fd fd(openFile(path, Mode::Read));
    if (!fd.valid()) fail("Cannot open file", path, errno);
    if (const int err = notADirectory(fd.get())) fail("Cannot open file", path, err);

    std::string text;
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

    // One write call for the line and its break, so that a reader never sees
    // the text without its CR LF because of our own splitting.
    std::string line;
    line.reserve(text.size() + kLineEnd.size());
    line.append(text);
    line.append(kLineEnd);
    if (const int err = writeAll(fd.get(), line)) fail("Cannot write to file", path, err);
    if (const int err = fd.close()) fail("Cannot write to file", path, err);
}

void StringList::Delete(int i) {
    if (i < 0 || i >= Count()) return;
    m_items.erase(m_items.begin() + i);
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

    // Written in place rather than through a temporary file and a rename: the
    // file keeps its identity, owner and links for other tools that use it.
    Fd fd(openFile(path, Mode::Create));
    if (!fd.valid()) fail("Cannot create file", path, errno);
    if (const int err = writeAll(fd.get(), text)) fail("Cannot write to file", path, err);
    if (const int err = fd.close()) fail("Cannot write to file", path, err);
}
