/*
 * Fetches a page over HTTP within limits on time, size and redirects, parses it and shows it in a
 * text box. A load starts in load(), runs through one or more calls of request(), and ends in
 * finish(), which queues the parsing and the loaded() signal. The generation number shared by
 * these steps ties callbacks to their load, so a newer load silences an older one. WebBrowser
 * answers loaded() by filling its view and then emits DocumentComplete. Failures take the same
 * path, with a small error document in place of the page.
 */
#include "platform/browser.h"

#include <QByteArray>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

constexpr int kMaxRedirects = 20;
// Qt's rich text is far slower than a browser on big pages; the box is tiny,
// so beyond this much markup it shows a notice instead of the page.
constexpr qsizetype kMaxShownChars = 512 * 1024;

// An unset or empty variable gives the fallback silently; text that is no number or out of range
// gives it with a message. Both bounds are allowed: with 1 to 600000, "600000" is taken, while
// "0", "600001" and "10s" fall back.
qint64 settingFromEnvironment(const char* name, qint64 fallback, qint64 low, qint64 high) {
    const char* raw = std::getenv(name);
    if (raw == nullptr || *raw == '\0') return fallback;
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

// The box shows the page but fetches nothing for it: no images or style
// sheets, and above all no local files named by a page.
class PageView : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    // Answers with a real value for images and for other types alike and does not call the base
    // class, which would look for the named file on disk.
    QVariant loadResource(int type, const QUrl&) override {
        if (type == QTextDocument::ImageResource) {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }
        return QStringLiteral(" ");
    }
};

QString httpStatusText(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString phrase = QString::fromUtf8(
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    // trimmed() drops the blank left over when the server sends no reason phrase: "HTTP 404 "
    // becomes "HTTP 404".
    return QStringLiteral("HTTP %1 %2").arg(status).arg(phrase).trimmed();
}

}  // namespace

BrowserSettings BrowserSettings::fromEnvironment() {
    BrowserSettings s;
    // The cast to int loses nothing, since the upper bound is 600000.
    s.timeoutMs = static_cast<int>(
        settingFromEnvironment("QUOTEDESK_TIMEOUT_MS", s.timeoutMs, 1, 10 * 60 * 1000));
    s.maxPageBytes =
        settingFromEnvironment("QUOTEDESK_MAX_PAGE_BYTES", s.maxPageBytes, 1, qint64(1) << 30);
    return s;
}

QUrl navigableUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        const QString why = url.isValid() ? QStringLiteral(
                                                "only http and https addresses with a "
                                                "host can be opened")
                                          : url.errorString();
        // Both values go into one arg() call because addresses often hold percent escapes: with
        // chained calls, the "%2" in "a%2Fb" would itself be replaced by the reason.
        throw BrowserError(
            QStringLiteral("cannot navigate to \"%1\": %2").arg(text, why).toStdString());
    }
    return url;
}

// ---------------------------------------------------------------- PageLoader

struct PageLoader::Impl {
    BrowserSettings settings;
    QNetworkAccessManager network;
    // Becomes null by itself if the reply is deleted elsewhere.
    QPointer<QNetworkReply> reply;
    QTimer timer;  // the whole load, redirects included
    QByteArray body;
    // The address given to load(), unchanged by redirects; time-outs and size errors are reported
    // under it.
    QUrl requested;
    int redirects = 0;
    // Bumped by every load; whatever belongs to an older one is dropped.
    quint64 generation = 0;

    // The document, its address and the error text are replaced together when a load completes, so
    // they still describe the previous page while a new one is loading.
    HtmlDocument document;
    QString documentUrl;
    QString errorText;

    // receiver: the loader, whose connections are the only ones to cut.
    void dropReply(QObject* receiver) {
        if (!reply) return;
        QNetworkReply* r = reply;
        reply = nullptr;
        // Must come before abort(), which emits finished() at once and would run the handler for a
        // reply being given up.
        r->disconnect(receiver);
        if (r->isRunning()) r->abort();
        // Deletion is deferred because this may run inside one of the reply's own signals.
        r->deleteLater();
    }
};

PageLoader::PageLoader(BrowserSettings settings, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
    d->settings = settings;
    d->timer.setSingleShot(true);
    // Redirects are followed here, not by Qt, so that every hop is checked
    // and counted the same way.
    d->network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // One timer serves successive loads, so the generation is read when it fires. load() restarts
    // it and finish() stops it, so a time-out belongs to the load then running.
    connect(&d->timer, &QTimer::timeout, this, [this]() {
        finish(d->generation, d->requested.toString(),
               QStringLiteral("the server did not answer within %1 ms").arg(d->settings.timeoutMs),
               QByteArray());
    });
}

PageLoader::~PageLoader() {
    if (d->reply) {
        QNetworkReply* r = d->reply;
        // Cuts the connections first, so that abort() cannot call back into a loader that is being
        // destroyed.
        r->disconnect(this);
        r->abort();
        delete r;
    }
}

const HtmlDocument& PageLoader::document() const {
    return d->document;
}
QString PageLoader::documentUrl() const {
    return d->documentUrl;
}
QString PageLoader::errorText() const {
    return d->errorText;
}

void PageLoader::load(const QUrl& url) {
    // Comes first so that a completion still queued from the previous load finds a different
    // number and is dropped.
    ++d->generation;
    d->dropReply(this);
    d->body.clear();
    d->requested = url;
    d->redirects = 0;
    d->timer.start(d->settings.timeoutMs);
    request(url);
}

// Sends one hop of a load. The generation stays the same across redirects, so the handlers of a
// later hop still belong to the load that began it.
void PageLoader::request(const QUrl& url) {
    const quint64 generation = d->generation;
    QNetworkRequest httpRequest(url);
    httpRequest.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("quotedesk/0.1"));
    httpRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = d->network.get(httpRequest);
    // Limits what the reply buffers before it is read; the size of the collected body is checked
    // separately against maxPageBytes.
    reply->setReadBufferSize(256 * 1024);
    d->reply = reply;
    d->body.clear();

    auto isRedirect = [reply]() {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 300 && status < 400;
    };
    auto tooLarge = [this, generation]() {
        finish(generation, d->requested.toString(),
               QStringLiteral("the page is larger than %1 bytes").arg(d->settings.maxPageBytes),
               QByteArray());
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, isRedirect, tooLarge]() {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses a page by its declared length before its body is collected. A missing or false
        // length is caught by the count in the handlers below.
        if (!isRedirect() && length.isValid() && length.toLongLong() > d->settings.maxPageBytes)
            tooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, isRedirect, tooLarge]() {
        if (isRedirect()) {
            reply->readAll();  // a redirect's own body is of no use
            return;
        }
        d->body += reply->readAll();
        if (d->body.size() > d->settings.maxPageBytes) tooLarge();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, isRedirect]() {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString urlText = d->requested.toString();
        if (isRedirect()) {
            const QUrl target =
                reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            // This also ends a 3xx answer that names no new address, such as 304.
            if (target.isEmpty()) {
                finish(generation, urlText,
                       QStringLiteral("%1 without a target").arg(httpStatusText(reply)),
                       QByteArray());
                return;
            }
            const QUrl next = reply->url().resolved(target);
            if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) {
                finish(generation, urlText,
                       QStringLiteral("the server redirected to \"%1\", which cannot be opened")
                           .arg(next.toString()),
                       QByteArray());
                return;
            }
            // The count is raised before the comparison, so 20 redirects are followed and the 21st
            // ends the load.
            if (++d->redirects > kMaxRedirects) {
                finish(generation, urlText,
                       QStringLiteral("more than %1 redirects").arg(kMaxRedirects), QByteArray());
                return;
            }
            // The old reply must be dropped before request() overwrites the pointer to it, or it
            // would not be released here.
            d->dropReply(this);
            request(next);
            return;
        }
        // Takes the bytes that arrived after the last readyRead, then checks the size once more;
        // exactly maxPageBytes is still accepted.
        d->body += reply->readAll();
        if (d->body.size() > d->settings.maxPageBytes) {
            finish(generation, urlText,
                   QStringLiteral("the page is larger than %1 bytes").arg(d->settings.maxPageBytes),
                   QByteArray());
        } else if (status >= 400) {
            // Tested before reply->error(), because Qt reports HTTP errors there too and the
            // status line says more.
            finish(generation, reply->url().toString(), httpStatusText(reply), QByteArray());
        } else if (reply->error() != QNetworkReply::NoError) {
            // A connection that breaks after a 200 lands here, so a partly received body is not
            // parsed as the page.
            finish(generation, urlText, reply->errorString(), QByteArray());
        } else if (status < 200) {
            // The status reads as 0 when the reply carries no HTTP status.
            finish(generation, urlText, QStringLiteral("the server gave no HTTP answer"),
                   QByteArray());
        } else {
            finish(generation, reply->url().toString(), QString(),
                   reply->rawHeader("Content-Type"));
        }
    });
}

// Ends this load once: the page (or the error document) is parsed and handed
// over from the event loop, so that a handler of loaded() never runs inside a
// network signal and may itself navigate.
void PageLoader::finish(quint64 generation, const QString& url, const QString& error,
                        const QByteArray& contentType) {
    if (generation != d->generation) return;
    ++d->generation;  // nothing of this load may finish it a second time
    // The number after the bump marks the queued call. If load 1 ends, this is 2; a load() before
    // the call runs makes it 3, and the call then does nothing.
    const quint64 done = d->generation;
    d->dropReply(this);
    d->timer.stop();
    QByteArray bytes = std::move(d->body);
    d->body = QByteArray();
    QByteArray type = contentType;
    if (!error.isEmpty()) {
        bytes = QByteArray::fromStdString(errorPageHtml(error.toStdString()));
        type = "text/html; charset=utf-8";
    }
    // With this as the context object, Qt discards the call if the loader is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, done, url, error, bytes = std::move(bytes), type = std::move(type)]() {
            if (done != d->generation) return;
            QString errorText = error;
            HtmlDocument doc;
            try {
                doc = parseHtmlDocument(std::string_view(bytes.constData(), bytes.size()),
                                        std::string_view(type.constData(), type.size()));
            } catch (const std::exception& e) {
                // Only an unusable code page setting gets here.
                errorText = QString::fromUtf8(e.what());
                doc = parseHtmlDocument(errorPageHtml(e.what()), "text/html; charset=utf-8");
            }
            d->document = std::move(doc);
            d->documentUrl = url;
            d->errorText = errorText;
            // Emitted last, after the results are stored, so a handler reads the new document and
            // may start another load.
            emit loaded(url);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- WebBrowser

struct WebBrowser::Impl {
    // Both pointers are children of the widget, which deletes them; Impl does not own them.
    PageLoader* loader = nullptr;
    PageView* view = nullptr;
    bool hasDocument = false;
};

WebBrowser::WebBrowser(QWidget* parent, BrowserSettings settings)
    : QWidget(parent), d(std::make_unique<Impl>()) {
    d->loader = new PageLoader(settings, this);
    d->view = new PageView(this);
    // Without this a click on a link would make the view load the target itself, past the loader.
    d->view->setOpenLinks(false);
    d->view->setOpenExternalLinks(false);
    d->view->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);

    connect(d->loader, &PageLoader::loaded, this, [this](const QString& url) {
        // Set before DocumentComplete so that its handlers can call bodyInnerHTML(); an error
        // document counts as well.
        d->hasDocument = true;
        const HtmlDocument& doc = d->loader->document();
        const QString inner = QString::fromStdU16String(doc.bodyInnerHtml);
        // Limits the display alone: bodyInnerHTML() still returns the full markup of a larger
        // page.
        if (inner.size() <= kMaxShownChars) {
            d->view->setHtml(inner);
        } else {
            d->view->setPlainText(
                QStringLiteral("網頁過大（%1 字元），不在此顯示。").arg(inner.size()));
        }
        emit DocumentComplete(url);
    });
}

WebBrowser::~WebBrowser() = default;

void WebBrowser::Navigate(const QString& url) {
    // navigableUrl() throws before load() is entered, so a refused address leaves a running load
    // and the present document untouched.
    d->loader->load(navigableUrl(url));
}

bool WebBrowser::hasDocument() const {
    return d->hasDocument;
}

// While a new page is loading this still returns the previous document's markup.
QString WebBrowser::bodyInnerHTML() const {
    if (!d->hasDocument) throw BrowserError("the browser holds no document yet");
    const HtmlDocument& doc = d->loader->document();
    if (!doc.hasBody) throw BrowserError("the document has no body");
    return QString::fromStdU16String(doc.bodyInnerHtml);
}

QString WebBrowser::documentUrl() const {
    return d->loader->documentUrl();
}
