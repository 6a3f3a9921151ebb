#pragma once
// The quote log: a text file that must exist beforehand and to which every
// redraw of the ticker appends its last lower text as one line (CR LF), for
// the popup relay to read back. It is opened and closed for every line and
// never created.
//
// A fault that lasts (the file missing, a full disk) is reported once, not at
// every redraw: append() throws for the first failure, stays quiet while the
// same failure goes on, and throws again once a line went in and then a write
// failed anew, or when the failure changes.

#include "platform/filewriter.h"

#include <filesystem>
#include <string>
#include <string_view>

class QuoteLog {
public:
    // The lines go through writer, which must outlive the log.
    explicit QuoteLog(std::filesystem::path path, FileWriter& writer = FileWriter::system())
        : m_path(std::move(path)), m_writer(&writer) {}

    const std::filesystem::path& path() const { return m_path; }

    // Appends line and CR LF. Throws FileError as described above.
    void append(std::string_view line);

    // True while the last append failed.
    bool failing() const { return !m_fault.empty(); }

private:
    std::filesystem::path m_path;
    FileWriter* m_writer;
    std::string m_fault;  // message of the failure going on, empty when none
};
