#include "page/browser.h"

#include "platform/memorytrim.h"

#include "page/httpclient.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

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

// A load that took more than this (answer bytes, or UTF-16 units of the
// body; a quote page is a few thousand) leaves enough freed memory behind
// to give it back.
constexpr qint64 kLargeLoad = 256 * 1024;

QString httpStatusText(const HttpHead& head) {
    return QStringLiteral("HTTP %1 %2")
        .arg(head.status)
        .arg(QString::fromUtf8(head.reason))
        .trimmed();
}

// gzip, zlib or raw deflate, decoded as it arrives, never past a bound.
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
            input = std::exchange(m_head, QByteArray());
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

}  // namespace

struct PageLoader::Impl {
    BrowserSettings settings;
    HttpClient http;
    QTimer timer;    // the whole load, redirects included
    QUrl requested;  // as load() was given it
    QUrl current;    // this hop's
    int redirects = 0;
    QByteArray body;
    QByteArray contentType;
    BodyCoding coding = BodyCoding::Plain;
    std::unique_ptr<Inflater> inflater;
    // Bumped by every load and by its end; the parse of an older one is dropped.
    quint64 generation = 0;

    HtmlDocument document;
    QString documentUrl;
    QString errorText;
    qint64 lastLoadSize = 0;  // of the load before, as kLargeLoad counts
};

PageLoader::PageLoader(BrowserSettings settings, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
    // Pages are large, short-lived buffers on several threads: they must be
    // able to go back to the system once they are freed.
    static const bool mapped = (mapLargeBlocksApart(), true);
    (void)mapped;
    d->settings = settings;
    d->timer.setSingleShot(true);
    connect(&d->timer, &QTimer::timeout, this, [this]() {
        fail(QStringLiteral("the server did not answer within %1 ms").arg(d->settings.timeoutMs));
    });
    connect(&d->http, &HttpClient::head, this, &PageLoader::takeHead);
    connect(&d->http, &HttpClient::body, this, &PageLoader::takeBody);
    connect(&d->http, &HttpClient::done, this, &PageLoader::takeEnd);
    connect(&d->http, &HttpClient::failed, this, &PageLoader::fail);
}

PageLoader::~PageLoader() = default;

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
    d->requested = url;
    d->redirects = 0;
    d->timer.start(d->settings.timeoutMs);
    request(url);
}

void PageLoader::request(const QUrl& url) {
    d->current = url;
    d->body.clear();
    d->inflater.reset();
    // Accept-Encoding named, so that what a server compresses stays within
    // the page cap: the loader decodes it as it comes.
    d->http.get(url, {{"User-Agent", "quotedesk/0.1"}, {"Accept-Encoding", "gzip, deflate"}});
}

void PageLoader::takeHead(const HttpHead& head) {
    if (head.status >= 300 && head.status < 400) return followRedirect(head);
    if (head.status >= 400)
        return finish(d->current.toString(), httpStatusText(head), QByteArray());
    d->contentType = head.value("content-type");
    const QByteArray encoding = head.value("content-encoding");
    d->coding = bodyCoding(encoding);
    if (d->coding == BodyCoding::Unknown)
        return fail(QStringLiteral("the page is encoded as \"%1\", which cannot be read")
                        .arg(QString::fromLatin1(encoding.left(64))));
    if (head.contentLength > d->settings.maxPageBytes) failTooLarge();
}

// Redirects are followed here, each hop checked and counted the same way.
void PageLoader::followRedirect(const HttpHead& head) {
    QUrl target;
    if (head.status == 301 || head.status == 302 || head.status == 303 || head.status == 307 ||
        head.status == 308) {
        const QByteArray location = head.value("location");
        target = QUrl(QString::fromUtf8(location));
        if (!target.isValid()) target = QUrl(QString::fromLatin1(location));
    }
    if (target.isEmpty())
        return fail(QStringLiteral("%1 without a target").arg(httpStatusText(head)));
    const QUrl next = d->current.resolved(target);
    if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) {
        fail(QStringLiteral("the server redirected to \"%1\", which cannot be opened")
                 .arg(next.toString()));
    } else if (++d->redirects > kMaxRedirects) {
        fail(QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
    } else {
        request(next);
    }
}

void PageLoader::takeBody(const QByteArray& bytes) {
    if (d->coding == BodyCoding::Plain) {
        if (d->body.size() + bytes.size() > d->settings.maxPageBytes) return failTooLarge();
        d->body += bytes;
        return;
    }
    if (!d->inflater) d->inflater = std::make_unique<Inflater>();
    const Inflater::Result result = d->inflater->feed(bytes, d->body, d->settings.maxPageBytes);
    if (result == Inflater::Result::TooLarge)
        failTooLarge();
    else if (result == Inflater::Result::Damaged)
        fail(QStringLiteral("the page's compressed data is damaged"));
}

void PageLoader::takeEnd() {
    if (d->inflater && !d->inflater->ended())
        fail(QStringLiteral("the page's compressed data ends early"));
    else
        finish(d->current.toString(), QString(), d->contentType);
}

void PageLoader::failTooLarge() {
    fail(QStringLiteral("the page is larger than %1 bytes").arg(d->settings.maxPageBytes));
}

void PageLoader::fail(const QString& reason) {
    finish(d->requested.toString(), reason, QByteArray());
}

// Ends this load. The page (or the error document) is parsed on a pool
// thread, so that a page at the cap does not hold up the window, and handed
// over on the loader's thread from the event loop: a handler of loaded()
// never runs inside a network signal and may itself navigate.
void PageLoader::finish(const QString& url, const QString& error, const QByteArray& contentType) {
    d->http.abort();
    d->timer.stop();
    d->inflater.reset();
    const quint64 done = ++d->generation;
    QByteArray bytes = std::exchange(d->body, QByteArray());
    const qint64 received = bytes.size();
    QByteArray type = contentType;
    if (!error.isEmpty()) {
        bytes = QByteArray::fromStdString(errorPageHtml(error.toStdString()));
        type = "text/html; charset=utf-8";
    }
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
    // The bytes are freed on the pool thread before the page is handed over,
    // for what comes after that may give back freed memory.
    watcher->setFuture(QtConcurrent::run(parseOffTheGuiThread, std::move(bytes), std::move(type)));
}

// ---------------------------------------------------------------- WebBrowser

struct WebBrowser::Impl {
    PageLoader* loader = nullptr;
    PageView* view = nullptr;
    bool hasDocument = false;
    // What the box is to show next: laid out only while the box is shown, as
    // laying out a page costs time and memory that a box hidden in the tray
    // would spend for nothing on every refresh.
    struct Pending {
        QString text;
        bool plain;  // a notice instead of the page
    };
    std::optional<Pending> pending;

    void present() {
        if (!pending) return;
        pending->plain ? view->setPlainText(pending->text) : view->setHtml(pending->text);
        pending.reset();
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
        QString inner = QString::fromStdU16String(d->loader->document().bodyInnerHtml);
        if (inner.size() > kMaxShownChars)
            d->pending = {QStringLiteral("網頁過大（%1 字元），不在此顯示。").arg(inner.size()),
                          true};
        else if (tableDepth(inner) > kMaxShownTableDepth)
            d->pending = {QStringLiteral("網頁的表格層次過深，不在此顯示。"), true};
        else
            d->pending = {std::move(inner), false};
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
