#include "app/lastlinereader.h"

#include "platform/fileio.h"
#include "platform/textfile.h"

#include <cerrno>

namespace {

constexpr char kEndOfFile = 26;
constexpr std::size_t kCheckBytes = 1024;
constexpr std::size_t kChunk = 64 * 1024;

// Appends the bytes of a line's text, every CR dropped, up to the bound.
void appendText(std::string& line, std::string_view bytes) {
    for (const char c : bytes) {
        if (line.size() >= kMaxShownLine) return;
        if (c != '\r') line.push_back(c);
    }
}

// The quote log, opened so that the program that appends to it can go on.
class File {
public:
    explicit File(const std::filesystem::path& path) : m_path(path) {
        // Shared and non-blocking, so that a FIFO put in the log's place
        // cannot stall the program at the open.
        if (const int err = fileio::open(path, fileio::Mode::Shared, m_fd))
            throw FileError::fromErrno("Cannot open file", path, err);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { fileio::close(m_fd); }

    fileio::Status info() const {
        fileio::Status st;
        if (const int err = fileio::status(m_fd, st))
            throw FileError::fromErrno("Cannot read file", m_path, err);
        if (st.directory) throw FileError::fromErrno("Cannot open file", m_path, EISDIR);
        // A device or a pipe could go on without end.
        if (!st.regular) throw FileError::fromErrno("Cannot read file", m_path, EINVAL);
        return st;
    }

    // Reads up to size bytes at offset; fewer only at the end of the file.
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const {
        std::size_t done = 0;
        while (done < size) {
            std::size_t n = 0;
            if (const int err = fileio::readAt(m_fd, offset + done, buffer + done, size - done, n))
                throw FileError::fromErrno("Cannot read file", m_path, err);
            if (n == 0) break;
            done += n;
        }
        return done;
    }

private:
    const std::filesystem::path& m_path;
    int m_fd = -1;
};

}  // namespace

std::string LastLineOf(std::string_view text) {
    // Line by line as a text-file reader goes, until the end of the file.
    const std::size_t end = std::min(text.find(kEndOfFile), text.size());
    std::string line;
    for (std::size_t i = 0; i < end;) {
        const std::size_t lineEnd = std::min(text.find('\n', i), end);
        line.clear();
        appendText(line, text.substr(i, lineEnd - i));
        i = lineEnd + 1;
    }
    return line;
}

LastLineReader::LastLineReader(std::filesystem::path path) : m_path(std::move(path)) {}

void LastLineReader::keepCheckBytes(std::string_view chunk) {
    State& s = m_state;
    if (s.head.size() < kCheckBytes) s.head.append(chunk.substr(0, kCheckBytes - s.head.size()));
    if (chunk.size() >= kCheckBytes) {
        s.tail.assign(chunk.substr(chunk.size() - kCheckBytes));
    } else {
        s.tail.append(chunk);
        if (s.tail.size() > kCheckBytes) s.tail.erase(0, s.tail.size() - kCheckBytes);
    }
}

void LastLineReader::consume(std::string_view chunk) {
    State& s = m_state;
    if (const std::size_t eof = chunk.find(kEndOfFile); eof != std::string_view::npos) {
        chunk = chunk.substr(0, eof);
        s.ended = true;
    }
    if (const std::size_t lastEnd = chunk.rfind('\n'); lastEnd != std::string_view::npos) {
        const std::size_t before =
            lastEnd == 0 ? std::string_view::npos : chunk.rfind('\n', lastEnd - 1);
        if (before == std::string_view::npos) {
            // The open line ends here.
            s.lastLine = std::move(s.partial);
            appendText(s.lastLine, chunk.substr(0, lastEnd));
        } else {
            s.lastLine.clear();
            appendText(s.lastLine, chunk.substr(before + 1, lastEnd - before - 1));
        }
        s.hasLine = true;
        s.partial.clear();
        s.openLine = false;
        chunk.remove_prefix(lastEnd + 1);
    }
    if (!chunk.empty()) {
        s.openLine = true;
        appendText(s.partial, chunk);
    }
}

const std::string& LastLineReader::read() {
    m_bytesRead = 0;
    m_afresh = false;
    try {
        const File file(m_path);
        const fileio::Status info = file.info();
        State& s = m_state;

        bool same = s.valid && info.device == s.device && info.inode == s.inode &&
                    info.size >= s.offset &&
                    !(info.size == s.offset && !s.ended && info.mtime != s.mtime);
        auto holds = [&](std::uint64_t offset, const std::string& bytes) {
            std::string check(bytes.size(), '\0');
            const std::size_t n = file.readAt(offset, check.data(), check.size());
            m_bytesRead += n;
            return n == bytes.size() && check == bytes;
        };
        // The first bytes, where the tail check does not reach them.
        if (same && s.offset > s.tail.size()) same = holds(0, s.head);
        if (same && !s.tail.empty()) same = holds(s.offset - s.tail.size(), s.tail);
        if (!same) {
            m_afresh = true;
            s = State{};
            s.valid = true;
        }
        s.device = info.device;
        s.inode = info.inode;
        s.mtime = info.mtime;

        if (m_buffer.size() != kChunk) m_buffer.resize(kChunk);
        while (!s.ended) {
            const std::size_t n = file.readAt(s.offset, m_buffer.data(), m_buffer.size());
            m_bytesRead += n;
            if (n == 0) break;
            std::string_view chunk(m_buffer.data(), n);
            if (const std::size_t eof = chunk.find(kEndOfFile); eof != std::string_view::npos)
                chunk = chunk.substr(0, eof + 1);  // the Ctrl+Z itself is checked later
            keepCheckBytes(chunk);
            consume(chunk);
            s.offset += chunk.size();
        }
    } catch (...) {
        m_state = State{};
        throw;
    }

    const State& s = m_state;
    if (s.openLine)
        m_result = s.partial;
    else if (s.hasLine)
        m_result = s.lastLine;
    else
        m_result.clear();
    return m_result;
}
