#include "page/browser.h"

#include "platform/memorytrim.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QTextBrowser>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

#include <zlib.h>

namespace {

constexpr int kMaxRedirects = 20;
// Qt's rich text is far slower than a browser: about 2 ms per thousand
// characters of a quote table, and twice as long again for each level of
// tables in tables (12 levels take 0.4 s, 16 levels 3 s). It runs on the GUI
// thread, so the tiny box shows a notice instead of a page past these.
constexpr qsizetype kMaxShownChars = 16 * 1024;
constexpr int kMaxShownTableDepth = 6;

// How deep tables nest in serialised markup, which is well formed: every
// "<table" has its "</table>". Raw text holding such words only counts more.
int tableDepth(const QString& markup) {
    int depth = 0, deepest = 0;
    for (qsizetype i = markup.indexOf(QLatin1String("table")); i >= 0;
         i = markup.indexOf(QLatin1String("table"), i + 5)) {
        if (i >= 1 && markup[i - 1] == QLatin1Char('<')) {
            deepest = std::max(deepest, ++depth);
        } else if (i >= 2 && markup[i - 1] == QLatin1Char('/') &&
                   markup[i - 2] == QLatin1Char('<')) {
            --depth;
        }
    }
    return deepest;
}

// The box shows the page but fetches nothing for it: no images or style
// sheets, and above all no local files named by a page.
class PageView : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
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
    return QStringLiteral("HTTP %1 %2").arg(status).arg(phrase).trimmed();
}

}  // namespace

QUrl navigableUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        const QString why = url.isValid() ? QStringLiteral(
                                                "only http and https addresses with a "
                                                "host can be opened")
                                          : url.errorString();
        throw BrowserError(
            QStringLiteral("cannot navigate to \"%1\": %2").arg(text, why).toStdString());
    }
    return url;
}

// ---------------------------------------------------------------- PageLoader

namespace {

// Qt reads ahead of the loader by at most this much for one reply; without a
// bound it buffers whatever the server sends while nobody reads.
constexpr qint64 kReadAheadBytes = 256 * 1024;

// A load that took more than this (answer bytes, or UTF-16 units of the
// body; a quote page is a few thousand) leaves enough freed memory behind
// to give it back.
constexpr qint64 kLargeLoad = 256 * 1024;

// The largest answer head taken, status line and header lines together. A
// quote server's head is a few hundred bytes; browsers stop at a few hundred
// kilobytes.
constexpr qint64 kMaxHeadBytes = 64 * 1024;

// The size of a reply's head as Qt parsed it: the header lines and a status
// line, which Qt keeps apart.
qint64 headBytes(QNetworkReply* reply) {
    qint64 size =
        32 + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray().size();
    for (const QNetworkReply::RawHeaderPair& header : reply->rawHeaderPairs())
        size += header.first.size() + 2 + header.second.size() + 2;
    return size;
}

// gzip, zlib or raw deflate, decoded as it arrives, never past a bound. Qt's
// own decoding is left off: it inflates ahead of the reader without limit.
class Inflater {
public:
    enum class Result { Ok, TooLarge, Damaged };
    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (m_started) inflateEnd(&m_z);
    }
    bool ended() const { return m_ended; }

    // Appends what input decodes to out; stops once out holds more than limit.
    Result feed(QByteArray input, QByteArray& out, qint64 limit) {
        if (m_ended || m_damaged) return m_damaged ? Result::Damaged : Result::Ok;
        if (!m_started) {
            // The first two bytes tell the wrapping; servers that say
            // "deflate" send either zlib or raw data.
            m_head += input;
            if (m_head.size() < 2) return Result::Ok;
            const auto b0 = static_cast<unsigned char>(m_head[0]);
            const auto b1 = static_cast<unsigned char>(m_head[1]);
            int windowBits = -15;
            if (b0 == 0x1F && b1 == 0x8B)
                windowBits = 15 + 16;
            else if ((b0 & 0x0F) == 8 && (b0 << 8 | b1) % 31 == 0)
                windowBits = 15;
            if (inflateInit2(&m_z, windowBits) != Z_OK) return fail();
            m_started = true;
            input = std::move(m_head);
            m_head = QByteArray();
        }
        m_z.next_in = reinterpret_cast<Bytef*>(input.data());
        m_z.avail_in = static_cast<uInt>(input.size());
        char chunk[64 * 1024];
        while (m_z.avail_in > 0) {
            m_z.next_out = reinterpret_cast<Bytef*>(chunk);
            m_z.avail_out = sizeof chunk;
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            out.append(chunk, qsizetype(sizeof chunk - m_z.avail_out));
            if (out.size() > limit) return Result::TooLarge;
            if (rc == Z_STREAM_END) {
                m_ended = true;  // anything after the stream is not the page
                return Result::Ok;
            }
            if (rc == Z_BUF_ERROR && m_z.avail_out != 0) break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) return fail();
        }
        return Result::Ok;
    }

private:
    Result fail() {
        m_damaged = true;
        return Result::Damaged;
    }
    z_stream m_z{};
    QByteArray m_head;
    bool m_started = false;
    bool m_ended = false;
    bool m_damaged = false;
};

enum class BodyCoding { Plain, Compressed, Unknown };

BodyCoding bodyCoding(const QByteArray& contentEncoding) {
    const QByteArray e = contentEncoding.trimmed().toLower();
    if (e.isEmpty() || e == "identity") return BodyCoding::Plain;
    if (e == "gzip" || e == "x-gzip" || e == "deflate") return BodyCoding::Compressed;
    return BodyCoding::Unknown;
}

// Runs on a pool thread: nothing here may touch the loader.
HtmlDocument parseOffTheGuiThread(const QByteArray& bytes, const QByteArray& type) {
    try {
        return parseHtmlDocument(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                 std::string_view(type.constData(), std::size_t(type.size())));
    } catch (const std::exception& e) {
        // Only an unusable code page setting gets here.
        HtmlDocument doc = parseHtmlDocument(errorPageHtml(e.what()), "text/html; charset=utf-8");
        doc.error = e.what();
        return doc;
    }
}

// An access manager's destructor waits for its HTTP thread, which may still
// be reading what a hostile server sent (seconds, for a head of megabytes).
// Managers that are done with go to a thread of their own to be destroyed,
// so that the GUI thread never waits. When the application ends, that
// thread destroys what it has been given and ends too.
QThread* reaperThread() {
    static QThread* const reaper = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("retired network managers"));
        thread->start();
        qAddPostRoutine([] {
            // After every manager retired so far: the calls come in order.
            static QObject* const last = new QObject;
            last->moveToThread(reaperThread());
            QMetaObject::invokeMethod(
                last, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
            reaperThread()->wait();
        });
        return thread;
    }();
    return reaper;
}

void retire(QNetworkAccessManager* network) {
    network->setParent(nullptr);
    network->moveToThread(reaperThread());
    QMetaObject::invokeMethod(
        network, [network] { delete network; }, Qt::QueuedConnection);
}

}  // namespace

struct PageLoader::Impl {
    BrowserSettings settings;
    // A child of the loader, replaced after every failed load so that nothing
    // a broken answer left in it (a connection, a half-read reply) outlives
    // that load, and so that the next load does not wait behind it for the
    // manager's HTTP thread. The old one is retired, not destroyed here.
    QNetworkAccessManager* network = nullptr;
    QPointer<QNetworkReply> reply;
    QTimer timer;  // the whole load, redirects included
    QByteArray body;
    std::unique_ptr<Inflater> inflater;
    QUrl requested;
    int redirects = 0;
    // Bumped by every load; whatever belongs to an older one is dropped.
    quint64 generation = 0;

    HtmlDocument document;
    QString documentUrl;
    QString errorText;
    qint64 lastLoadSize = 0;  // of the load before, as kLargeLoad counts

    void newNetwork(QObject* owner) {
        network = new QNetworkAccessManager(owner);
        // Redirects are followed here, not by Qt, so that every hop is
        // checked and counted the same way.
        network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    // receiver: the loader, whose connections are the only ones to cut.
    void dropReply(QObject* receiver) {
        inflater.reset();
        if (!reply) return;
        QNetworkReply* r = reply;
        reply = nullptr;
        r->disconnect(receiver);
        if (r->isRunning()) r->abort();
        r->deleteLater();
    }
};

PageLoader::PageLoader(BrowserSettings settings, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
    // Pages are large, short-lived buffers on several threads: they must be
    // able to go back to the system once they are freed.
    static const bool mapped = (mapLargeBlocksApart(), true);
    (void)mapped;
    d->settings = settings;
    d->newNetwork(this);
    d->timer.setSingleShot(true);
    connect(&d->timer, &QTimer::timeout, this, [this]() {
        finish(d->generation, d->requested.toString(),
               QStringLiteral("the server did not answer within %1 ms").arg(d->settings.timeoutMs),
               QByteArray());
    });
}

PageLoader::~PageLoader() {
    if (d->reply) {
        QNetworkReply* r = d->reply;
        r->disconnect(this);
        r->abort();
        delete r;
    }
    retire(d->network);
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

void PageLoader::setSettings(const BrowserSettings& settings) {
    d->settings = settings;
}

void PageLoader::load(const QUrl& url) {
    ++d->generation;
    d->dropReply(this);
    d->body.clear();
    d->requested = url;
    d->redirects = 0;
    d->timer.start(d->settings.timeoutMs);
    request(url);
}

void PageLoader::request(const QUrl& url) {
    const quint64 generation = d->generation;
    QNetworkRequest httpRequest(url);
    httpRequest.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("quotedesk/0.1"));
    // Named here, so that Qt hands the body over as it came and the loader
    // decodes it within the page cap.
    httpRequest.setRawHeader("Accept-Encoding", "gzip, deflate");
    httpRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = d->network->get(httpRequest);
    reply->setReadBufferSize(kReadAheadBytes);
    d->reply = reply;
    d->body.clear();
    d->inflater.reset();

    auto isRedirect = [reply]() {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 300 && status < 400;
    };
    auto tooLarge = [this, generation]() {
        finish(generation, d->requested.toString(),
               QStringLiteral("the page is larger than %1 bytes").arg(d->settings.maxPageBytes),
               QByteArray());
    };
    // Takes what the reply holds; false once the load has been ended.
    auto take = [this, reply, generation, tooLarge]() {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty()) return true;
        const QByteArray coding = reply->rawHeader("Content-Encoding");
        switch (bodyCoding(coding)) {
            case BodyCoding::Plain:
                if (d->body.size() + chunk.size() > d->settings.maxPageBytes) {
                    tooLarge();
                    return false;
                }
                d->body += chunk;
                return true;
            case BodyCoding::Compressed: {
                if (!d->inflater) d->inflater = std::make_unique<Inflater>();
                const auto result = d->inflater->feed(chunk, d->body, d->settings.maxPageBytes);
                if (result == Inflater::Result::TooLarge) {
                    tooLarge();
                    return false;
                }
                if (result == Inflater::Result::Damaged) {
                    finish(generation, d->requested.toString(),
                           QStringLiteral("the page's compressed data is damaged"), QByteArray());
                    return false;
                }
                return true;
            }
            case BodyCoding::Unknown:
                finish(generation, d->requested.toString(),
                       QStringLiteral("the page is encoded as \"%1\", which cannot be read")
                           .arg(QString::fromLatin1(coding.left(64))),
                       QByteArray());
                return false;
        }
        return false;
    };
    connect(
        reply, &QNetworkReply::metaDataChanged, this,
        [this, reply, generation, isRedirect, tooLarge]() {
            // Qt 6.4 drops every header line of a head of more than 100 lines
            // or 256 KiB and goes on as if the answer had none: its body would
            // then be taken without its length, coding or type.
            if (reply->rawHeaderPairs().isEmpty() &&
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                finish(generation, d->requested.toString(),
                       QStringLiteral("the server's answer has a head too large to read, or no "
                                      "header lines"),
                       QByteArray());
                return;
            }
            if (const qint64 head = headBytes(reply); head > kMaxHeadBytes) {
                finish(generation, d->requested.toString(),
                       QStringLiteral("the server's answer has a head of %1 bytes, more than %2")
                           .arg(head)
                           .arg(kMaxHeadBytes),
                       QByteArray());
                return;
            }
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (!isRedirect() && length.isValid() && length.toLongLong() > d->settings.maxPageBytes)
                tooLarge();
        });
    connect(reply, &QNetworkReply::readyRead, this, [reply, isRedirect, take]() {
        if (isRedirect()) {
            reply->readAll();  // a redirect's own body is of no use
            return;
        }
        take();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, isRedirect, take]() {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString urlText = d->requested.toString();
        if (isRedirect()) {
            const QUrl target =
                reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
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
            if (++d->redirects > kMaxRedirects) {
                finish(generation, urlText,
                       QStringLiteral("more than %1 redirects").arg(kMaxRedirects), QByteArray());
                return;
            }
            d->dropReply(this);
            request(next);
            return;
        }
        if (!take()) return;
        if (status >= 400) {
            finish(generation, reply->url().toString(), httpStatusText(reply), QByteArray());
        } else if (reply->error() != QNetworkReply::NoError) {
            finish(generation, urlText, reply->errorString(), QByteArray());
        } else if (status < 200) {
            finish(generation, urlText, QStringLiteral("the server gave no HTTP answer"),
                   QByteArray());
        } else if (d->inflater && !d->inflater->ended()) {
            finish(generation, urlText, QStringLiteral("the page's compressed data ends early"),
                   QByteArray());
        } else {
            finish(generation, reply->url().toString(), QString(),
                   reply->rawHeader("Content-Type"));
        }
    });
}

// Ends this load once. The page (or the error document) is parsed on a pool
// thread, so that a page at the cap does not hold up the window, and handed
// over on the loader's thread from the event loop: a handler of loaded()
// never runs inside a network signal and may itself navigate.
void PageLoader::finish(quint64 generation, const QString& url, const QString& error,
                        const QByteArray& contentType) {
    if (generation != d->generation) return;
    ++d->generation;  // nothing of this load may finish it a second time
    const quint64 done = d->generation;
    d->dropReply(this);
    d->timer.stop();
    QByteArray bytes = std::move(d->body);
    d->body = QByteArray();
    const qint64 received = bytes.size();
    QByteArray type = contentType;
    if (!error.isEmpty()) {
        bytes = QByteArray::fromStdString(errorPageHtml(error.toStdString()));
        type = "text/html; charset=utf-8";
        // Start afresh: whatever the failed answer left behind in the
        // access manager goes with it.
        retire(d->network);
        d->newNetwork(this);
    }
    auto result = std::make_shared<QPromise<HtmlDocument>>();
    auto* watcher = new QFutureWatcher<HtmlDocument>(this);
    connect(watcher, &QFutureWatcher<HtmlDocument>::finished, this,
            [this, watcher, done, url, error, received]() {
                watcher->deleteLater();
                if (done != d->generation || watcher->future().resultCount() == 0) return;
                HtmlDocument doc = watcher->future().takeResult();
                d->errorText = error.isEmpty() ? QString::fromStdString(doc.error) : error;
                d->document = std::move(doc);
                d->documentUrl = url;
                const qint64 size = std::max(received, qint64(d->document.bodyInnerHtml.size()));
                const QPointer<PageLoader> alive(this);
                emit loaded(url);
                if (!alive) return;  // a handler of loaded() took the loader away
                // A large load leaves megabytes freed behind it, in the pool
                // thread's arena and in this thread's: once it has been
                // handled, and again once the next page has taken the place
                // of its document, they go back to the system.
                if (size > kLargeLoad || d->lastLoadSize > kLargeLoad) returnFreedMemory();
                d->lastLoadSize = size;
            });
    watcher->setFuture(result->future());
    QThreadPool::globalInstance()->start(
        [result, bytes = std::move(bytes), type = std::move(type)]() mutable {
            result->start();
            HtmlDocument doc = parseOffTheGuiThread(bytes, type);
            // Freed before the page is handed over, for what comes after
            // that may give back freed memory.
            bytes = QByteArray();
            result->addResult(std::move(doc));
            result->finish();
        });
}

// ---------------------------------------------------------------- WebBrowser

struct WebBrowser::Impl {
    PageLoader* loader = nullptr;
    PageView* view = nullptr;
    bool hasDocument = false;
    // What the box is to show next: laid out only while the box is shown, as
    // laying out a page costs time and memory that a box hidden in the tray
    // would spend for nothing on every refresh.
    bool pending = false;
    bool pendingPlain = false;
    QString pendingText;

    void present() {
        if (!pending) return;
        pending = false;
        if (pendingPlain) {
            view->setPlainText(pendingText);
        } else {
            view->setHtml(pendingText);
        }
        pendingText.clear();
    }
};

WebBrowser::WebBrowser(QWidget* parent, BrowserSettings settings)
    : QWidget(parent), d(std::make_unique<Impl>()) {
    d->loader = new PageLoader(settings, this);
    d->view = new PageView(this);
    d->view->setOpenLinks(false);
    d->view->setOpenExternalLinks(false);
    d->view->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);

    connect(d->loader, &PageLoader::loaded, this, [this](const QString& url) {
        d->hasDocument = true;
        const HtmlDocument& doc = d->loader->document();
        QString inner = QString::fromStdU16String(doc.bodyInnerHtml);
        d->pending = true;
        d->pendingPlain = true;
        if (inner.size() > kMaxShownChars) {
            d->pendingText = QStringLiteral("網頁過大（%1 字元），不在此顯示。").arg(inner.size());
        } else if (tableDepth(inner) > kMaxShownTableDepth) {
            d->pendingText = QStringLiteral("網頁的表格層次過深，不在此顯示。");
        } else {
            d->pendingPlain = false;
            d->pendingText = std::move(inner);
        }
        if (isVisible()) d->present();
        emit DocumentComplete(url);
    });
}

WebBrowser::~WebBrowser() = default;

void WebBrowser::setSettings(const BrowserSettings& settings) {
    d->loader->setSettings(settings);
}

void WebBrowser::showEvent(QShowEvent* event) {
    d->present();
    QWidget::showEvent(event);
}

void WebBrowser::Navigate(const QString& url) {
    d->loader->load(navigableUrl(url));
}

bool WebBrowser::hasDocument() const {
    return d->hasDocument;
}

const std::u16string& WebBrowser::bodyInnerHTML() const {
    if (!d->hasDocument) throw BrowserError("the browser holds no document yet");
    const HtmlDocument& doc = d->loader->document();
    if (!doc.hasBody) throw BrowserError("the document has no body");
    return doc.bodyInnerHtml;
}

QString WebBrowser::documentUrl() const {
    return d->loader->documentUrl();
}
