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
//   that completes a small error document which holds no quote table.
// - bodyInnerHTML() is the body's children serialised by the HTML fragment
//   serialisation rules, after decoding by BOM, HTTP charset, <meta> charset
//   and finally the ANSI code page.

#include <QString>
#include <QWidget>

#include <memory>
#include <stdexcept>

class BrowserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BrowserSettings {
    int timeoutMs = 10000;                   // QUOTEDESK_TIMEOUT_MS; below the 15 s cycle
    qint64 maxPageBytes = 16 * 1024 * 1024;  // QUOTEDESK_MAX_PAGE_BYTES
    static BrowserSettings fromEnvironment();
};

class WebBrowser : public QWidget {
    Q_OBJECT
public:
    explicit WebBrowser(QWidget* parent = nullptr,
                        BrowserSettings settings = BrowserSettings::fromEnvironment());
    ~WebBrowser() override;

    // Throws BrowserError when the address cannot be navigated to at all
    // (not an http or https URL).
    void Navigate(const QString& url);

    bool hasDocument() const;
    // Throws BrowserError when no document has completed yet.
    QString bodyInnerHTML() const;
    QString documentUrl() const;

signals:
    void DocumentComplete(const QString& url);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
