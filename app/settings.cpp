#include "app/settings.h"

#include "app/quoterequest.h"
#include "page/browser.h"
#include "platform/codepage.h"

#include <QString>

#include <cctype>
#include <cstdlib>

std::string AppSettings::defaultQuoteHost() {
    return "127.0.0.1:8950";
}

namespace {

// The request as start() makes it for an empty watchlist, checked by the
// browser's own address check: a host that passes here is one the browser
// navigates to.
bool browserTakesHost(const std::string& host) {
    QuoteRequest request;
    const std::string url = BuildQuoteUrl(request, host, {}, ansiCodePage());
    try {
        navigableUrl(QString::fromStdU16String(ansiCodePage().toUtf16(url)));
        return true;
    } catch (const BrowserError&) {
        return false;
    }
}

}  // namespace

bool AppSettings::validQuoteHost(const std::string& host) {
    return plainQuoteHost(host) && browserTakesHost(host);
}

bool AppSettings::plainQuoteHost(const std::string& host) {
    if (host.empty() || host.size() > 255) return false;
    std::size_t i = 0;
    if (host[0] == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos || close == 1) return false;
        for (std::size_t k = 1; k < close; ++k) {
            const char c = host[k];
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
                return false;
        }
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
    try {
        ansiCodePage();
    } catch (const CodePageError& e) {
        // Every text of the program goes through the code page, so an
        // unusable one is replaced by the default for this run.
        s.problems.push_back(std::string(e.what()) + "; using CP950.");
        setEnvironment("QUOTEDESK_CODEPAGE", "CP950");
        ansiCodePage();
    }
    if (const char* host = std::getenv("QUOTEDESK_HOST"); host && *host) {
        if (validQuoteHost(host))
            s.quotehost = host;
        else
            s.problems.push_back(std::string("QUOTEDESK_HOST \"") + host +
                                 "\" is not a host name or address with an optional port; using " +
                                 s.quotehost + ".");
    }
    if (const char* log = std::getenv("QUOTEDESK_LOG"); log && *log) s.quoteLog = log;
    return s;
}
