#pragma once
// The main window's browser box: loads a page over HTTP in the background and,
// once the document is complete, offers the markup of its body as a browser's
// body.innerHTML gives it. Stands in for an embedded browser control.
//
// Contract:
// - Navigate returns at once; a newer Navigate abandons an older load, whose
//   completion is never reported.
// - DocumentComplete is emitted on the GUI thread once per navigation, also
//   for a failed load (no connection, time-out, HTTP error, page too large):
//   that completes a small error document which holds no quote table. It is
//   always delivered from the event loop, never from inside Navigate or from
//   inside a network signal.
// - bodyInnerHTML() is the body's children serialised by the HTML fragment
//   serialisation rules, after decoding by BOM, HTTP charset, <meta> charset
//   and finally the ANSI code page (htmldoc.h).
// - Redirects are followed (to http and https only), at most 20 in a row.
// - The time-out covers the whole load, from Navigate to the last byte.
// - Whatever a server sends, a load holds at most the page cap plus a small
//   constant: the cap counts the decoded bytes of a compressed page (gzip or
//   deflate, decoded here as they arrive), and the HTTP client bounds what
//   it reads ahead and every head, line and trailer (httpclient.h). A head
//   over 64 KiB is refused with a reason that says so as soon as that much
//   has come. A failed load takes its connection with it.
// - The GUI thread never waits for the network.
// - The page is parsed on a pool thread; its completion comes back through
//   the event loop. A page the document refuses (htmldoc.h) completes as an
//   error document.
//
// - The box lays out a completed page when it is shown, or at once while it
//   is shown; a page completed while it was hidden waits for that.
//
// PageLoader is the network half without a widget, so that a tool can load a
// page under a QCoreApplication; WebBrowser is PageLoader plus the view.

#include "page/htmldoc.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <string>

struct HttpHead;

class BrowserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The box's part of the program's settings (AppSettings reads them); these
// defaults are also what a box that is given none uses.
struct BrowserSettings {
    int timeoutMs = 10000;  // below the 15 s cycle
    // Quote pages are a few kilobytes.
    qint64 maxPageBytes = 2 * 1024 * 1024;
};

// Checks an address as Navigate takes it: an absolute http or https URL with
// a host. Non-ASCII characters are kept and percent-encoded as UTF-8 on the
// wire (the host as IDNA), as a browser does for a typed address. Throws
// BrowserError naming the address otherwise.
QUrl navigableUrl(const QString& url);

class PageLoader : public QObject {
    Q_OBJECT
public:
    explicit PageLoader(BrowserSettings settings, QObject* parent = nullptr);
    ~PageLoader() override;

    // Starts loading url (already checked by navigableUrl), abandoning any
    // load in progress.
    void load(const QUrl& url);
    // For the loads that start after it.
    void setSettings(const BrowserSettings& settings);

    // The last completed document; valid once loaded() has been emitted.
    const HtmlDocument& document() const;
    QString documentUrl() const;
    // Empty for a page that loaded; otherwise why it failed (the error
    // document shows the same text).
    QString errorText() const;

signals:
    void loaded(const QString& url);

private:
    // The steps of a load: a request for each hop, the answer's head, its
    // body as it comes, its end; any of them may end the load.
    void request(const QUrl& url);
    void takeHead(const HttpHead& head);
    void followRedirect(const HttpHead& head);
    void takeBody(const QByteArray& bytes);
    void takeEnd();
    void failTooLarge();
    void fail(const QString& reason);
    void finish(const QString& url, const QString& error, const QByteArray& contentType);

    struct Impl;
    std::unique_ptr<Impl> d;
};

class WebBrowser : public QWidget {
    Q_OBJECT
public:
    // A form's layout creates the box with its parent alone; the form then
    // gives it the program's settings before the first Navigate.
    explicit WebBrowser(QWidget* parent = nullptr, BrowserSettings settings = BrowserSettings());
    ~WebBrowser() override;

    // For the loads that start after it.
    void setSettings(const BrowserSettings& settings);

    // Throws BrowserError when the address cannot be navigated to at all
    // (not an http or https URL, or no host).
    void Navigate(const QString& url);

    bool hasDocument() const;
    // The body's markup as a browser hands it over, UTF-16, valid until the
    // next document completes. Throws BrowserError when no document has
    // completed yet, or when the document has no body.
    const std::u16string& bodyInnerHTML() const;
    QString documentUrl() const;

signals:
    void DocumentComplete(const QString& url);

protected:
    // Lays out the last completed page, which a hidden box keeps for now.
    void showEvent(QShowEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
