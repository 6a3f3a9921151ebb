#pragma once
// The user's data folder on Windows, %LOCALAPPDATA%\quotedesk, where the
// launcher starts the ticker: its watchlist "rec.ini" and its quote log
// "a.txt" live there, so a user without an E: drive has a log that exists.
//
// Contract:
// - prepare() makes the folder on the first run, with an empty a.txt and a
//   watchlist of five sample stocks in the program's code page
//   (QUOTEDESK_CODEPAGE, else CP950), lines ended by CR LF; where that code
//   page cannot hold the names, the codes alone. It is made aside and moved
//   into place in one step: an interrupted first run leaves no half-made
//   folder, and of two launchers at once only one makes it.
// - A folder that is already there is the user's: prepare() never writes to
//   it, whatever it holds.
// - Failures throw DataFolderError with one line for the user: what could not
//   be done, the path, and the system's reason.

#include <filesystem>
#include <stdexcept>
#include <string>

class DataFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A path as UTF-8, for messages.
std::string pathText(const std::filesystem::path& path);

// The system's own words for a Win32 error, in the user's language, as UTF-8.
std::string systemReason(unsigned long error);

class DataFolder {
public:
    // The folder "quotedesk" in base.
    explicit DataFolder(std::filesystem::path base);

    // %LOCALAPPDATA% of the user running this. Throws DataFolderError.
    static std::filesystem::path localAppData();

    const std::filesystem::path& path() const { return m_path; }

    // Makes the folder if nothing is there yet; then checks it is a folder.
    void prepare() const;

    // The first run's watchlist: the sample stocks in the given code page,
    // each line ended by CR LF.
    static std::string sampleWatchlist(const std::string& codePage);

private:
    std::filesystem::path m_base;
    std::filesystem::path m_path;
};
