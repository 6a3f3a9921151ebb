/*
 * Fetches one URL at a time over a socket of its own and parses the HTTP/1.x answer piece by piece
 * as bytes arrive. get() queues the connect; the socket's signals then lead to readSome(), which
 * runs step() until a stage lacks input or the exchange is over. The stages pass from the head
 * through a plain or chunked body and end in done() or failed(). abort() resets the answer's state
 * in m_in and raises m_exchange; code that emits a signal compares that number afterwards, because
 * the receiver may have called get() or abort().
 */
#include "page/httpclient.h"

#include "platform/ascii.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

namespace {

// What the socket may hold before it is read: the most one read hands over.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// The -1 is how takeChunkSize() finds where the digits stop.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "HTTP/1.x NNN reason"; status 0 when the line is none.
HttpHead statusLine(const QByteArray& line) {
    HttpHead head;
    // The size test comes first so that the indexes up to 11 exist. "HTTP/1.1 200" without a
    // reason passes, with an empty reason; a leading 0 is refused, which keeps status 0 free to
    // mean "no status line".
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !ascii::isDigit(line[7]) ||
        line[8] != ' ' || !ascii::isDigit(line[9]) || !ascii::isDigit(line[10]) ||
        !ascii::isDigit(line[11]) || (line.size() > 12 && line[12] != ' ') || line[9] == '0')
        return head;
    head.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    head.reason = line.mid(13);
    return head;
}

// One length, however often it is repeated; -1 for none, -2 for an invalid
// or conflicting one.
qint64 contentLength(const QByteArray& values) {
    if (values.isEmpty()) return -1;
    qint64 length = -1;
    // HttpHead::value() joins repeated fields with commas: "5, 5" gives 5, while "5, 6", "5," and
    // "+5" give -2.
    for (const QByteArray& item : values.split(',')) {
        const QByteArray digits = item.trimmed();
        // 18 digits: no overflow, and far past any page cap.
        if (digits.isEmpty() || digits.size() > 18 ||
            !std::all_of(digits.begin(), digits.end(), ascii::isDigit))
            return -2;
        const qint64 value = digits.toLongLong();
        if (length >= 0 && value != length) return -2;
        length = value;
    }
    return length;
}

// QUrl::host() gives an IPv6 address without its brackets, so they are put back here; other names
// go out in their ASCII form. The port is named only when it is not the scheme's own: http with
// port 443 gets ":443", https does not.
QByteArray hostField(const QUrl& url) {
    const QString host = url.host();
    QHostAddress address;
    QByteArray field = QUrl::toAce(host);
    if (address.setAddress(host))
        field = address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + host.toLatin1() + ']'
                                                                    : host.toLatin1();
    const int port = url.port();
    if (port != -1 && port != (url.scheme() == QLatin1String("https") ? 443 : 80))
        field += ':' + QByteArray::number(port);
    return field;
}

}  // namespace

// Repeated fields come out as one list in the order of arrival. A field that is absent and one
// that is empty both give an empty result.
QByteArray HttpHead::value(const QByteArray& name) const {
    QByteArray joined;
    for (const auto& [fieldName, fieldValue] : fields) {
        if (fieldName.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (!joined.isEmpty()) joined += ", ";
        joined += fieldValue;
    }
    return joined;
}

HttpClient::HttpClient(QObject* parent) : QObject(parent) {}

HttpClient::~HttpClient() {
    // The signals are cut while the members still exist; the socket, a child object, may outlive
    // them until QObject's destructor.
    abort();
}

QByteArray HttpClient::requestBytes(const QUrl& url, const HttpFields& fields) {
    QUrl target = url;
    QUrl::FormattingOptions format =
        QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded;
    if (target.path().isEmpty())
        target.setPath(QStringLiteral("/"));
    else
        format |= QUrl::NormalizePathSegments;
    QByteArray request =
        "GET " + target.toEncoded(format) + " HTTP/1.1\r\nHost: " + hostField(url) + "\r\n";
    for (const auto& [name, value] : fields) request += name + ": " + value + "\r\n";
    // Asks the server to close after the answer, since no socket is used for a second request.
    return request + "Connection: close\r\n\r\n";
}

void HttpClient::get(const QUrl& url, const HttpFields& fields) {
    // Drops a running exchange without done() or failed(), and sets the number the queued call
    // below captures.
    abort();
    m_url = url;
    m_request = requestBytes(url, fields);
    // From the event loop: whatever the socket reports at once comes after
    // get() has returned.
    QMetaObject::invokeMethod(
        this, [this, exchange = m_exchange] { connectSocket(exchange); }, Qt::QueuedConnection);
}

void HttpClient::abort() {
    // Outdates a queued connectSocket() and every caller up the stack that kept the old number.
    ++m_exchange;
    if (m_socket) {
        // Must precede the socket's own abort(), whose disconnected signal would otherwise come
        // back into peerClosed().
        m_socket->disconnect(this);
        m_socket->abort();
        // Not here: this may run inside one of the socket's own signals.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_in = Answer();
}

void HttpClient::connectSocket(quint64 exchange) {
    // An abort() or another get() came between the queueing and this call.
    if (exchange != m_exchange) return;
    const bool tls = m_url.scheme() == QLatin1String("https");
    QTcpSocket* socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    m_socket = socket;
    socket->setReadBufferSize(kReadBufferBytes);
    connect(socket, &QAbstractSocket::readyRead, this, &HttpClient::readSome);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpClient::socketError);
    // A TLS peer's orderly close may come without an error.
    connect(socket, &QAbstractSocket::disconnected, this, &HttpClient::peerClosed);
    const auto send = [this] { m_socket->write(m_request); };
    const auto port = quint16(m_url.port(tls ? 443 : 80));
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket);
        // With TLS, connected comes before the handshake, so the request waits for encrypted
        // instead.
        connect(ssl, &QSslSocket::encrypted, this, send);
        ssl->connectToHostEncrypted(m_url.host(), port);
    } else {
        connect(socket, &QAbstractSocket::connected, this, send);
        socket->connectToHost(m_url.host(), port);
    }
}

void HttpClient::readSome() {
    const quint64 exchange = m_exchange;
    m_in.unread += m_socket->readAll();
    while (step() && exchange == m_exchange) {
    }
    // m_in now belongs to another exchange, or to none, and must not be trimmed by this one.
    if (exchange != m_exchange) return;
    m_in.unread.remove(0, m_in.pos);
    // scanned is an offset into unread, so it moves with the bytes removed: 10 with pos at 4
    // becomes 6, and one behind pos becomes 0.
    m_in.scanned = std::max<qsizetype>(0, m_in.scanned - m_in.pos);
    m_in.pos = 0;
}

void HttpClient::socketError() {
    switch (m_socket->error()) {
        // Not yet a failure: for a body without a stated length, the close is its regular end.
        case QAbstractSocket::RemoteHostClosedError:
            peerClosed();
            return;
        case QAbstractSocket::ConnectionRefusedError:
            fail(QStringLiteral("Connection refused"));
            return;
        case QAbstractSocket::HostNotFoundError:
            fail(QStringLiteral("Host %1 not found").arg(m_url.host()));
            return;
        case QAbstractSocket::SslHandshakeFailedError:
            // The text is built before fail() runs, whose abort() clears m_socket.
            fail(QStringLiteral("SSL handshake failed: ") + m_socket->errorString());
            return;
        default:
            fail(m_socket->errorString());
    }
}

void HttpClient::peerClosed() {
    const quint64 exchange = m_exchange;
    readSome();  // what came before the end
    // An answer of known length or in chunks that was complete has already finished in readSome()
    // and changed the number. One that gets past here was cut short, unless its body runs until
    // the close.
    if (exchange != m_exchange) return;
    if (m_in.stage == Stage::Body && m_in.framing == Framing::UntilClose)
        finish();
    else
        fail(QStringLiteral("Connection closed"));
}

// True means that something was used up and another step may follow; false means that more bytes
// are needed or the exchange is over.
bool HttpClient::step() {
    switch (m_in.stage) {
        case Stage::Head:
            return takeHeadLine();
        case Stage::Body:
        case Stage::ChunkData:
            return takeBodyBytes();
        case Stage::ChunkSize:
            return takeChunkSize();
        case Stage::ChunkEnd:
            return takeChunkEnd();
        case Stage::Trailer:
            return takeTrailerLine();
    }
    return false;
}

bool HttpClient::nextLine(QByteArray& line, qsizetype& used, qsizetype bound, const char* what) {
    const qsizetype end = m_in.unread.indexOf('\n', std::max(m_in.pos, m_in.scanned));
    const qsizetype size = (end < 0 ? m_in.unread.size() : end + 1) - m_in.pos;
    // An unfinished line counts with the bytes it has so far, so an endless one fails at the bound
    // instead of filling memory. used grows only by whole lines: at 100 with 50 bytes pending, 150
    // is tested and 100 kept.
    if (used + size > bound)
        return fail(QStringLiteral("the server's answer has %1 of more than %2 bytes")
                        .arg(QLatin1String(what))
                        .arg(bound));
    if (end < 0) {
        // The next search starts at the new bytes, so a line arriving in small pieces is not
        // searched again from its start.
        m_in.scanned = m_in.unread.size();
        return false;
    }
    used += size;
    line = m_in.unread.mid(m_in.pos, end - m_in.pos);
    if (line.endsWith('\r')) line.chop(1);
    m_in.pos = end + 1;
    return true;
}

bool HttpClient::takeHeadLine() {
    QByteArray line;
    if (!nextLine(line, m_in.headBytes, kMaxHeadBytes, "a head")) return false;
    if (m_in.head.status == 0) {
        m_in.head = statusLine(line);
        if (m_in.head.status != 0) return true;
        return fail(QStringLiteral("the server gave no HTTP answer"));
    }
    if (line.isEmpty()) {
        if (m_in.head.status >= 200) return startBody();
        // headBytes is not reset, so interim heads and the final one share a single kMaxHeadBytes.
        m_in.head = HttpHead();  // an interim answer: the real one follows
        return true;
    }
    if (line[0] == ' ' || line[0] == '\t') {
        // A header line folded onto the next one.
        if (!m_in.head.fields.isEmpty()) m_in.head.fields.last().second += ' ' + line.trimmed();
        return true;
    }
    // Lines without a name are passed over, as browsers do.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        m_in.head.fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return true;
}

bool HttpClient::startBody() {
    const quint64 exchange = m_exchange;
    const QByteArray coding = m_in.head.value("transfer-encoding").trimmed();
    // The order matters: 204 and 304 have no body whatever their fields say, and a transfer coding
    // outranks Content-Length. With neither, framing keeps its initial value and the body runs
    // until the close.
    if (m_in.head.status == 204 || m_in.head.status == 304) {
        m_in.framing = Framing::Length;
        m_in.left = 0;
    } else if (!coding.isEmpty()) {
        // The whole value is compared, so "gzip, chunked" is refused too.
        if (coding.compare("chunked", Qt::CaseInsensitive) != 0)
            return fail(
                QStringLiteral("the server's answer is sent as \"%1\", which cannot be read")
                    .arg(QString::fromLatin1(coding.left(64))));
        m_in.framing = Framing::Chunked;
    } else if (const qint64 length = contentLength(m_in.head.value("content-length"));
               length == -2) {
        return fail(QStringLiteral("the server's answer has an invalid Content-Length"));
    } else if (length >= 0) {
        m_in.framing = Framing::Length;
        m_in.left = length;
        m_in.head.contentLength = length;
    }
    emit head(m_in.head);
    if (exchange != m_exchange) return false;
    m_in.stage = m_in.framing == Framing::Chunked ? Stage::ChunkSize : Stage::Body;
    // Without this an empty body would wait in takeBodyBytes() for bytes that never come, and the
    // close would then be reported as a failure.
    if (m_in.framing == Framing::Length && m_in.left == 0) {
        return finish();
    }
    return true;
}

bool HttpClient::takeBodyBytes() {
    qsizetype size = m_in.unread.size() - m_in.pos;
    if (size == 0) return false;
    // With 100 bytes unread and 30 left, 30 are taken and 70 stay for the next stage.
    if (m_in.framing != Framing::UntilClose) size = qsizetype(std::min<qint64>(size, m_in.left));
    m_in.left -= size;
    const QByteArray bytes = m_in.unread.mid(m_in.pos, size);
    m_in.pos += size;
    const quint64 exchange = m_exchange;
    emit body(bytes);
    if (exchange != m_exchange) return false;
    if (m_in.framing == Framing::UntilClose || m_in.left > 0) return true;
    if (m_in.framing == Framing::Chunked) {
        m_in.stage = Stage::ChunkEnd;
        return true;
    }
    return finish();
}

bool HttpClient::takeChunkSize() {
    QByteArray line;
    qsizetype used = 0;
    if (!nextLine(line, used, kMaxChunkLineBytes, "a chunk-size line")) return false;
    // Hex digits, then perhaps extensions after ";", which mean nothing here.
    qint64 size = 0;
    qsizetype digits = 0;
    for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits) {
        // Fifteen digits fill 60 bits. A sixteenth stays in rest, where it is no ";" and fails the
        // answer. Within the limit, "1a;x" gives 26.
        if (digits == 15) break;  // far past any page cap, and no overflow
        size = size * 16 + hexValue(line[digits]);
    }
    const QByteArray rest = line.mid(digits).trimmed();
    if (digits == 0 || (!rest.isEmpty() && rest[0] != ';'))
        return fail(QStringLiteral("the server's chunked answer is damaged"));
    m_in.left = size;
    // A chunk of size 0 is the last one; only trailer lines follow it.
    m_in.stage = size > 0 ? Stage::ChunkData : Stage::Trailer;
    m_in.headBytes = 0;  // the trailer's count
    return true;
}

bool HttpClient::takeChunkEnd() {
    QByteArray line;
    qsizetype used = 0;
    if (!nextLine(line, used, kMaxChunkLineBytes, "a chunk-size line")) return false;
    // The line break after a chunk's data reads as an empty line; anything else means the data did
    // not match the stated size.
    if (!line.isEmpty()) return fail(QStringLiteral("the server's chunked answer is damaged"));
    m_in.stage = Stage::ChunkSize;
    return true;
}

bool HttpClient::takeTrailerLine() {
    QByteArray line;
    if (!nextLine(line, m_in.headBytes, kMaxHeadBytes, "a trailer")) return false;
    if (!line.isEmpty()) return true;  // trailer fields mean nothing here
    // The empty line ends the trailer and with it the answer, without waiting for the server to
    // close.
    return finish();
}

bool HttpClient::finish() {
    // Before the signal, so that a receiver may call get() from it; afterwards, abort() would end
    // that new exchange.
    abort();
    emit done();
    return false;
}

bool HttpClient::fail(const QString& reason) {
    // As in finish(), the client is idle again before the receiver hears of it. The false returned
    // stops the loop in readSome().
    abort();
    emit failed(reason);
    return false;
}
