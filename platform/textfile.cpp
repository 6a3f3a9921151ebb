#include "platform/textfile.h"

#include "platform/fileio.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

std::string reasonText(int err) {
    // errno values: strerror text, UTF-8 on Linux.
    return std::generic_category().message(err);
}

// A file descriptor that is closed on every path out; close() reports its own
// failure, since on some file systems the last write error only shows there.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) fileio::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Returns 0 or the errno of a failed close.
    int close() {
        const int fd = m_fd;
        m_fd = -1;
        return fileio::close(fd);
    }

private:
    int m_fd;
};

using fileio::Mode;

// Returns the descriptor, or -1 with errno set.
int openFile(const std::filesystem::path& path, Mode mode) {
    int fd = -1;
    if (const int err = fileio::open(path, mode, fd)) {
        errno = err;
        return -1;
    }
    return fd;
}

constexpr const char* kNotRegular = "Not a regular file";

// Empty when fd is a regular file; otherwise why it is refused. A directory
// opens for reading on POSIX and would only fail at the first read, and a
// FIFO or a device (/dev/zero) would block or never end.
std::string notRegular(int fd) {
    fileio::Status st;
    if (const int err = fileio::status(fd, st)) return reasonText(err);
    if (st.directory) return reasonText(EISDIR);
    if (!st.regular) return kNotRegular;
    return {};
}

// Writes all of data; returns 0 or the errno of the failure.
int writeAll(FileWriter& writer, int fd, std::string_view data) {
    while (!data.empty()) {
        std::size_t n = 0;
        if (const int err = writer.write(fd, data.data(), data.size(), n)) {
            if (err == EINTR) continue;
            return err;
        }
        if (n == 0) return EIO;
        data.remove_prefix(n);
    }
    return 0;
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
    const unsigned long pid = fileio::processId();
    // Built from path pieces, so a name in any script survives on every system.
    std::filesystem::path name = target;
    name.replace_filename(".");
    name += target.filename();
    name += "." + std::to_string(pid) + "-" + std::to_string(++counter + attempt) + ".tmp";
    return name;
}

// The number of the process that made name, a side file of target; 0 when
// name is not one.
unsigned long sideFileProcess(const std::filesystem::path& target,
                              const std::filesystem::path::string_type& name) {
    using Native = std::filesystem::path::string_type;
    const Native dot(1, '.');
    const Native prefix = dot + target.filename().native() + dot;
    const Native suffix = dot + Native{'t', 'm', 'p'};
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    const Native middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto isDigit = [](auto c) { return c >= '0' && c <= '9'; };
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == Native::npos || dash > 10 || dash + 1 == middle.size()) return 0;
    unsigned long long pid = 0;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        if (i == dash) continue;
        if (!isDigit(middle[i])) return 0;
        if (i < dash) pid = pid * 10 + static_cast<unsigned>(middle[i] - '0');
    }
    return pid > 0xFFFFFFFFull ? 0 : static_cast<unsigned long>(pid);
}

void removeQuietly(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

// A save that was killed half-way leaves its side file; each later save
// takes away those of processes that no longer run. Ours go too: a save
// never runs beside another one of the same process, so any of ours that
// is still there is a left-over, under a number an earlier process had.
void removeStaleSideFiles(const std::filesystem::path& target) {
    const std::filesystem::path dir =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const unsigned long self = fileio::processId();
    std::error_code ec;
    std::vector<std::filesystem::path> stale;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const unsigned long pid = sideFileProcess(target, it->path().filename().native());
        if (pid != 0 && (pid == self || !fileio::processRunning(pid))) stale.push_back(it->path());
    }
    for (const std::filesystem::path& p : stale) removeQuietly(p);
}

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::string fullPathText(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) full = path;
    const std::u8string utf8 = full.lexically_normal().u8string();
    return std::string(utf8.begin(), utf8.end());
}

FileError FileError::fromErrno(std::string_view what, const std::filesystem::path& path, int err) {
    return withReason(what, path, reasonText(err));
}

FileError FileError::withReason(std::string_view what, const std::filesystem::path& path,
                                std::string_view reason) {
    std::string message(what);
    message += " \"";
    message += fullPathText(path);
    message += "\". ";
    message += reason;
    return FileError(message, path);
}

std::string ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    Fd fd(openFile(path, Mode::Read));
    if (!fd.valid()) throw FileError::fromErrno("Cannot open file", path, errno);
    if (const std::string why = notRegular(fd.get()); !why.empty())
        throw FileError::withReason("Cannot open file", path, why);

    const std::string tooLarge =
        "The file is larger than " + std::to_string(maxBytes >> 20) + " MiB";
    fileio::Status st;
    std::string text;
    if (fileio::status(fd.get(), st) == 0 && st.size > 0) {
        if (st.size > maxBytes) throw FileError::withReason("Cannot read file", path, tooLarge);
        text.reserve(static_cast<std::size_t>(st.size));
    }
    // The size is checked again while reading: the file may grow under us.
    char buffer[64 * 1024];
    for (;;) {
        std::size_t n = 0;
        if (const int err = fileio::read(fd.get(), buffer, sizeof buffer, n))
            throw FileError::fromErrno("Cannot read file", path, err);
        if (n == 0) break;
        if (text.size() + n > maxBytes)
            throw FileError::withReason("Cannot read file", path, tooLarge);
        text.append(buffer, n);
    }
    fd.close();  // read-only: nothing can be lost at close
    return text;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);

    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        lines.emplace_back(text.substr(0, end));
        const bool crlf = text.compare(end, 2, kLineEnd) == 0;
        text.remove_prefix(std::min(text.size(), end + (crlf ? 2 : 1)));
    }
    return lines;
}

void AppendTextLine(const std::filesystem::path& path, std::string_view text, FileWriter& writer) {
    Fd fd(openFile(path, Mode::Append));
    if (!fd.valid()) throw FileError::fromErrno("Cannot append to file", path, errno);
    if (const std::string why = notRegular(fd.get()); !why.empty())
        throw FileError::withReason("Cannot append to file", path, why);

    // One write call for the line and its break, so that a reader never sees
    // the text without its CR LF because of our own splitting.
    std::string line;
    line.reserve(text.size() + kLineEnd.size());
    line.append(text).append(kLineEnd);
    if (const int err = writeAll(writer, fd.get(), line))
        throw FileError::fromErrno("Cannot write to file", path, err);
    if (const int err = fd.close()) throw FileError::fromErrno("Cannot write to file", path, err);
}

void StringList::LoadFromFile(const std::filesystem::path& path) {
    m_items = SplitTextLines(ReadWholeFile(path));
}

void StringList::SaveToFile(const std::filesystem::path& path, FileWriter& writer) const {
    std::size_t size = 0;
    for (const std::string& item : m_items) size += item.size() + kLineEnd.size();
    std::string text;
    text.reserve(size);
    for (const std::string& item : m_items) text.append(item).append(kLineEnd);

    // Our own checks first, so that a read-only file is refused for every
    // user alike: the system lets root write any file, and replacing one
    // needs only the directory's write access.
    const std::filesystem::path target = saveTarget(path);
    std::filesystem::path dir = target.parent_path();
    fileio::Status old;
    const int oldErr = fileio::status(target, old);
    const bool exists = oldErr == 0;
    const auto cannotCreate = [&path](int err) {
        return FileError::fromErrno("Cannot create file", path, err);
    };
    if (exists) {
        if (old.directory) throw cannotCreate(EISDIR);
        if (!old.regular) throw FileError::withReason("Cannot create file", path, kNotRegular);
        if (!old.anyWrite) throw cannotCreate(EACCES);
    } else if (oldErr != ENOENT) {
        throw cannotCreate(oldErr);
    }
    fileio::Status dirStat;
    if (const int err = fileio::status(dir.empty() ? std::filesystem::path(".") : dir, dirStat))
        throw cannotCreate(err);
    if (!dirStat.directory) throw cannotCreate(ENOTDIR);
    if (const int err = fileio::mayReplace(target, exists, dirStat)) throw cannotCreate(err);

    // Before the new file is made, so that the room they held is free for it.
    removeStaleSideFiles(target);
    std::filesystem::path side;
    int fdNumber = -1;
    for (unsigned attempt = 0; attempt < 100 && fdNumber < 0; ++attempt) {
        side = sideName(target, attempt);
        fdNumber = openFile(side, Mode::Create);
        if (fdNumber < 0 && errno != EEXIST) break;
    }
    if (fdNumber < 0) throw cannotCreate(errno);
    Fd fd(fdNumber);
    int err = 0;
    // The new file takes the old one's permissions and owner.
    if (exists) err = fileio::takeOver(fd.get(), target);
    if (err == 0) err = writeAll(writer, fd.get(), text);
    if (err == 0) err = fileio::flushToDisk(fd.get());
    if (const int closeErr = fd.close(); err == 0) err = closeErr;
    if (err != 0) {
        removeQuietly(side);
        throw FileError::fromErrno("Cannot write to file", path, err);
    }
    if (const int replaceErr = fileio::replace(side, target)) {
        removeQuietly(side);
        throw cannotCreate(replaceErr);
    }
    fileio::syncDirectory(dir);
}
