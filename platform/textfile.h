#pragma once
// Text files of ANSI-code-page bytes, as the program keeps them: the watchlist
// and the quote log. Lines are written with CR LF; on reading a line also ends
// at a lone CR or a lone LF. Failures throw FileError, whose message names the
// file's full path and the system's reason, ready for the error report.

#include "platform/filewriter.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class FileError : public std::runtime_error {
public:
    FileError(const std::string& message, std::filesystem::path path)
        : std::runtime_error(message), m_path(std::move(path)) {}
    const std::filesystem::path& path() const { return m_path; }

    // The message every file failure has: <what> "<full path>". <reason>,
    // the reason being the system's text for the errno err, or reason itself.
    static FileError fromErrno(std::string_view what, const std::filesystem::path& path, int err);
    static FileError withReason(std::string_view what, const std::filesystem::path& path,
                                std::string_view reason);

private:
    std::filesystem::path m_path;
};

// Reading stops here: far above any real watchlist or quote page, and a
// bound for what a file, or a device posing as one, can make us hold.
inline constexpr std::uint64_t kMaxTextFileBytes = 32u * 1024 * 1024;

// The path as the file messages name it: absolute and normalised (as given
// when it cannot be made absolute), in UTF-8.
std::string fullPathText(const std::filesystem::path& path);

// The whole file as bytes. Only a regular file is read (a FIFO, a device or a
// directory is refused at once, never waited on), and at most maxBytes of it.
// Throws FileError:
//   Cannot open file "<full path>". <reason>
//   Cannot read file "<full path>". <reason>
std::string ReadWholeFile(const std::filesystem::path& path,
                          std::uint64_t maxBytes = kMaxTextFileBytes);

// Cuts text into lines: a line ends at CR LF, a lone CR or a lone LF; a last
// line without a break is a line too; a trailing break adds no empty line; a
// NUL byte ends the text.
std::vector<std::string> SplitTextLines(std::string_view text);

// Appends text and CR LF to an existing regular file; never creates one.
// Throws FileError when the file is missing, not a regular file or cannot be
// written.
void AppendTextLine(const std::filesystem::path& path, std::string_view text,
                    FileWriter& writer = FileWriter::system());

// An ordered list of byte strings that loads and saves text files.
class StringList {
public:
    const std::vector<std::string>& items() const { return m_items; }
    std::vector<std::string>& items() { return m_items; }

    // Replaces the items with the file's lines (SplitTextLines). On failure
    // throws FileError and leaves the items as they were.
    void LoadFromFile(const std::filesystem::path& path);
    // Writes every item followed by CR LF. The new content goes to a file
    // beside the old one and takes its place only once it is complete and
    // flushed, with the old file's permissions, so a failure half-way (a full
    // disk, a crash) leaves the old file whole. A link is followed and its
    // target replaced. A file without any write permission, or in a directory
    // without any, is refused by our own check, also for a user the system
    // would let write anyway. Throws FileError:
    //   Cannot create file "<full path>". <reason>
    //   Cannot write to file "<full path>". <reason>
    void SaveToFile(const std::filesystem::path& path,
                    FileWriter& writer = FileWriter::system()) const;

private:
    std::vector<std::string> m_items;
};
