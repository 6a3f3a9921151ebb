#pragma once
// The last line of the quote log, as the relay shows it, read without
// reading the whole log again on every tick.
//
// Line rules: a line ends at LF (a CR LF is an LF, since every CR is dropped
// from the text); the byte 26 (Ctrl+Z) ends the file wherever it stands; a
// last line without a line end counts whole; an empty file, or one that ends
// with an empty line, gives the empty text. Only the first kMaxShownLine bytes
// of a line are kept: the popup has no room for more, and a log without line
// ends must not fill memory.
//
// LastLineReader keeps what the previous read learned (how far it read, the
// line it had and the line still open, the first and last bytes it saw, the
// file's identity) and on the next read takes only what was appended since.
// It reads the file afresh when it was replaced, shortened, or changed
// before its old end (its first or last kilobyte before that end differs,
// or it was rewritten at the same size). Its answer is always LastLineOf()
// of the whole file as that stands, for appends split anywhere.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxShownLine = 1024;

// The last line of text by the rules above: the reference a full read gives.
std::string LastLineOf(std::string_view text);

class LastLineReader {
public:
    explicit LastLineReader(std::filesystem::path path);

    // The file's last line as it stands now. Throws FileError when it is
    // missing, cannot be opened or read, or is no regular file; the next read
    // then starts afresh.
    const std::string& read();

    const std::filesystem::path& path() const { return m_path; }
    // Bytes the last read() took from the file, checks included.
    std::uint64_t bytesRead() const { return m_bytesRead; }
    // Whether the last read() had to start from the file's beginning.
    bool readAfresh() const { return m_afresh; }

private:
    struct State {
        bool valid = false;
        std::uint64_t offset = 0;  // bytes consumed
        bool ended = false;        // a Ctrl+Z was consumed
        bool hasLine = false;      // a line end was consumed
        std::string lastLine;      // the text of the last ended line
        bool openLine = false;     // bytes after the last line end
        std::string partial;       // their text
        std::string head;          // the first bytes, up to kCheckBytes
        std::string tail;          // the last bytes before offset, up to kCheckBytes
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t mtime = 0;
    };

    void consume(std::string_view chunk);
    void keepCheckBytes(std::string_view chunk);

    std::filesystem::path m_path;
    State m_state;
    std::string m_result;
    std::string m_buffer;  // one chunk of the file at a time
    std::uint64_t m_bytesRead = 0;
    bool m_afresh = false;
};
