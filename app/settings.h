#pragma once
// The program's settings, read once from the environment at start (there is
// no configuration file) and handed to what needs them:
//   QUOTEDESK_HOST            the quote server, host or host:port (quotehost)
//   QUOTEDESK_LOG             the quote log's path
//   QUOTEDESK_CODEPAGE        the ANSI code page, which main makes the program's
//   QUOTEDESK_TIMEOUT_MS      how long a page may take to load (browser box)
//   QUOTEDESK_MAX_PAGE_BYTES  the largest page that is loaded (browser box)
//
// Contract:
// - fromEnvironment() never throws and changes nothing: it does not write the
//   environment and does not set the program's code page.
// - A bad value is reported in problems and the default is used in its place;
//   for the code page that is CP950, so codePage is never null. The two
//   browser values are reported on stderr instead, as the browser box always
//   has.

#include "page/browser.h"
#include "platform/codepage.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AppSettings {
    std::string quotehost;
    std::filesystem::path quoteLog;
    std::shared_ptr<const CodePage> codePage;
    BrowserSettings browser;
    std::vector<std::string> problems;  // UTF-8 messages about values not taken

    static std::string defaultQuoteHost();
    static std::filesystem::path defaultQuoteLog();
    // QUOTEDESK_LOG as the system hands it over (Windows: its wide
    // environment, so that a path in any script opens); none when unset or
    // empty.
    static std::optional<std::filesystem::path> quoteLogFromEnvironment();
    static AppSettings fromEnvironment();
    // The browser box's two values alone, for a tool that loads pages as the
    // program does without building the program's code page.
    static BrowserSettings browserFromEnvironment();
    // True for host, IPv4 address or [IPv6], optionally with :port, that the
    // browser box navigates to: nothing that could change the path or the
    // authority of the request, and nothing it would refuse at each request.
    // codePage is the one the request is built in.
    static bool validQuoteHost(const std::string& host, const CodePage& codePage);

private:
    // The characters and the shape alone.
    static bool plainQuoteHost(const std::string& host);
};
