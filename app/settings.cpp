/*
 * Turns environment variables into one AppSettings value, starting from defaults and replacing
 * each only by a value that passes its check. The code page comes first because the host check
 * builds a trial URL through it. A host has to pass a character and shape test and then the
 * browser's own address check. Numbers go through one shared range check, which the browser
 * settings can also use without a code page.
 */
#include "app/settings.h"

#include "app/quoterequest.h"
#include "page/browser.h"
#include "platform/codepage.h"

#include <QByteArray>
#include <QString>

#include <cctype>
#include <cstdio>
#include <cstdlib>

std::string AppSettings::defaultQuoteHost() {
    return "127.0.0.1:8950";
}

namespace {

// The request as start() makes it for an empty watchlist, checked by the
// browser's own address check: a host that passes here is one the browser
// navigates to.
bool browserTakesHost(const std::string& host, const CodePage& codePage) {
    // With no entries the code list stays empty, so the URL is just scheme, host and quote path. A
    // throwaway request keeps the trial away from any real one.
    QuoteRequest request;
    const std::string url = BuildQuoteUrl(request, host, {}, codePage);
    try {
        navigableUrl(QString::fromStdU16String(codePage.toUtf16(url)));
        return true;
    } catch (const BrowserError&) {
        return false;
    }
}

// A variable set to nothing counts as unset, so callers test for null alone.
const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Both bounds are allowed. Blanks around the number are dropped, but text such as "5000ms" fails
// to parse and gives the fallback. The message prints the raw text, blanks included.
qint64 wholeNumberSetting(const char* name, qint64 fallback, qint64 low, qint64 high) {
    const char* raw = environmentValue(name);
    if (raw == nullptr) return fallback;
    const QByteArray text = QByteArray(raw).trimmed();
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < low || value > high) {
        std::fprintf(stderr,
                     "quotedesk: %s=\"%s\" is not a whole number from %lld to %lld; "
                     "using %lld\n",
                     name, raw, static_cast<long long>(low), static_cast<long long>(high),
                     static_cast<long long>(fallback));
        return fallback;
    }
    return value;
}

}  // namespace

// The character test runs first, so a host holding "/", "?" or "@" never gets into a trial URL.
bool AppSettings::validQuoteHost(const std::string& host, const CodePage& codePage) {
    return plainQuoteHost(host) && browserTakesHost(host, codePage);
}

bool AppSettings::plainQuoteHost(const std::string& host) {
    if (host.empty() || host.size() > 255) return false;
    std::size_t i = 0;
    if (host[0] == '[') {
        const std::size_t close = host.find(']');
        // Refuses a bracket that is never closed, and "[]" with nothing inside.
        if (close == std::string::npos || close == 1) return false;
        for (std::size_t k = 1; k < close; ++k) {
            const char c = host[k];
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
                return false;
        }
        // Leaves i just past the bracket, where the other branch leaves it at the colon or the
        // end, so the port check below serves both shapes.
        i = close + 1;
    } else {
        for (; i < host.size() && host[i] != ':'; ++i) {
            const char c = host[i];
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'))
                return false;
        }
        if (i == 0) return false;
    }
    if (i == host.size()) return true;
    // For "localhost:8950" i is 9 and 14 - 9 - 1 = 4 digits follow. The limit of five digits also
    // keeps the sum below at 99999 or less, so it cannot overflow.
    if (host[i] != ':' || i + 1 == host.size() || host.size() - i - 1 > 5) return false;
    long port = 0;
    for (std::size_t k = i + 1; k < host.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(host[k]))) return false;
        port = port * 10 + (host[k] - '0');
    }
    return port >= 1 && port <= 65535;
}

AppSettings AppSettings::fromEnvironment() {
    AppSettings s;
    s.quotehost = defaultQuoteHost();
    s.quoteLog = defaultQuoteLog();
    const char* codePage = environmentValue("QUOTEDESK_CODEPAGE");
    try {
        s.codePage = makeAnsiCodePage(codePage ? codePage : "");
    } catch (const CodePageError& e) {
        // Every text of the program goes through the code page, so an
        // unusable one is replaced by the default for this run.
        s.problems.push_back(std::string(e.what()) + "; using CP950.");
        s.codePage = makeAnsiCodePage("CP950");
    }
    // The message names s.quotehost while it still holds the default, which is the value then
    // used.
    if (const char* host = environmentValue("QUOTEDESK_HOST")) {
        if (validQuoteHost(host, *s.codePage))
            s.quotehost = host;
        else
            s.problems.push_back(std::string("QUOTEDESK_HOST \"") + host +
                                 "\" is not a host name or address with an optional port; using " +
                                 s.quotehost + ".");
    }
    if (std::optional<std::filesystem::path> log = quoteLogFromEnvironment()) s.quoteLog = *log;
    s.browser = browserFromEnvironment();
    return s;
}

// Each default is the one a fresh BrowserSettings carries, passed in as the fallback.
BrowserSettings AppSettings::browserFromEnvironment() {
    BrowserSettings b;
    b.timeoutMs = static_cast<int>(
        wholeNumberSetting("QUOTEDESK_TIMEOUT_MS", b.timeoutMs, 1, 10 * 60 * 1000));
    b.maxPageBytes =
        wholeNumberSetting("QUOTEDESK_MAX_PAGE_BYTES", b.maxPageBytes, 1, qint64(1) << 30);
    return b;
}
