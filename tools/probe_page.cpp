// quoteprobe page: the body markup that the browser box gives for a page,
// loaded over HTTP or read from a saved file.
#include "tools/probe.h"

#include "app/settings.h"

#include "page/browser.h"
#include "page/charset.h"
#include "platform/codepage.h"
#include "page/htmldoc.h"
#include "platform/ascii.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sstream>

namespace {

// "scheme://..." is an address (the browser layer says which schemes it
// takes); anything else is a file name.
bool isAddress(const std::string& target) {
    const std::size_t sep = target.find("://");
    if (sep == std::string::npos || sep == 0) return false;
    for (std::size_t i = 0; i < sep; ++i) {
        const char c = target[i];
        if (!ascii::isAlpha(c) &&
            (i == 0 || (!ascii::isDigit(c) && c != '+' && c != '-' && c != '.')))
            return false;
    }
    return true;
}

// Loads the page as the browser box does; the network half needs no widget,
// so a QCoreApplication (no display) is enough. error gets the reason of a
// failed load, whose error document is still returned.
HtmlDocument loadPage(const std::string& address, std::string& error) {
    std::unique_ptr<QCoreApplication> app;
    static int argc = 1;
    static char name[] = "quoteprobe";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        app = std::make_unique<QCoreApplication>(argc, argv);
    const QUrl url = navigableUrl(QString::fromUtf8(address.c_str()));
    // The time-out and page cap the program would load it with.
    PageLoader loader{AppSettings::browserFromEnvironment()};
    QEventLoop loop;
    QObject::connect(&loader, &PageLoader::loaded, &loop, &QEventLoop::quit);
    loader.load(url);
    loop.exec();  // bounded: the loader's time-out always ends the load
    error = loader.errorText().toStdString();
    return loader.document();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open \"" + path + "\": " + std::strerror(errno));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read \"" + path + "\": " + std::strerror(errno));
    return bytes.str();
}

}  // namespace

int probePage(const std::string& target, bool raw) {
    try {
        HtmlDocument doc;
        std::string loadError;
        if (isAddress(target)) {
            doc = loadPage(target, loadError);
        } else {
            doc = parseHtmlDocument(readFile(target), "");
            loadError = doc.error;  // a page that was refused, such as one nested too deep
        }
        if (!doc.hasBody) {
            std::fprintf(stderr, "quoteprobe: %s: the document has no body\n", target.c_str());
            return 1;
        }
        const std::string out = raw ? ansiCodePage().fromUtf16(doc.bodyInnerHtml)
                                    : utf16ToUtf8(doc.bodyInnerHtml) + '\n';
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        if (!loadError.empty()) {
            // The error document went to stdout as the browser box gives it;
            // the load itself failed.
            std::fprintf(stderr, "quoteprobe: %s: %s\n", target.c_str(), loadError.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quoteprobe: %s\n", e.what());
        return 1;
    }
}
