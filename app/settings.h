#pragma once
// The program's settings, read from the environment at start (there is no
// configuration file):
//   QUOTEDESK_HOST      the quote server, host or host:port (quotehost)
//   QUOTEDESK_LOG       the quote log's path
//   QUOTEDESK_CODEPAGE  the ANSI code page (read by ansiCodePage())
// A bad value is reported and the default is used in its place, also for the
// code page, which fromEnvironment() makes sure of.

#include <filesystem>
#include <string>
#include <vector>

struct AppSettings {
    std::string quotehost;
    std::filesystem::path quoteLog;
    std::vector<std::string> problems;  // UTF-8 messages about values not taken

    static std::string defaultQuoteHost();
    static std::filesystem::path defaultQuoteLog();
    // Reads the environment; never throws.
    static AppSettings fromEnvironment();
    // True for host, IPv4 address or [IPv6], optionally with :port, that the
    // browser box navigates to: nothing that could change the path or the
    // authority of the request, and nothing it would refuse at each request.
    // Needs the code page.
    static bool validQuoteHost(const std::string& host);

private:
    // The characters and the shape alone.
    static bool plainQuoteHost(const std::string& host);
    // Sets a variable of the process's environment (settings_posix.cpp,
    // settings_win.cpp), for what reads it later.
    static void setEnvironment(const char* name, const char* value);
};
