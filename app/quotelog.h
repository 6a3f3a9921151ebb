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

#include <filesystem>
#include <string>
#include <string_view>

class QuoteLog {
public:
    explicit QuoteLog(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }

    // Appends line and CR LF. Throws FileError as described above.
    void append(std::string_view line);

    // True while the last append failed.
    bool failing() const { return !m_fault.empty(); }

private:
    std::filesystem::path m_path;
    std::string m_fault;  // message of the failure going on, empty when none
};
