#pragma once
// One HTTP/1.1 GET at a time, each over a connection of its own: the page
// loader's network half, in place of Qt's access manager, which reads an
// answer's head a byte a call on a thread of its own and bounds it nowhere.
//
// Contract:
// - Everything runs on the thread the client lives on, driven by its event
//   loop; nothing blocks it (host look-up, connect, TLS handshake, reads).
//   http goes over TCP, https over TLS with Qt's default configuration: the
//   system's trust, the peer's certificate checked against the URL's host,
//   which is also sent as the server name.
// - get() returns at once and emits nothing from inside itself. A newer get()
//   or abort() ends the exchange in progress, which then emits nothing more.
//   A receiver may call either from any of the signals.
// - The request: "GET" with the URL's path and query fully percent-encoded,
//   "Host" (the port when it is not the scheme's, an IPv6 address in
//   brackets, a name in its ASCII form), the caller's fields, and
//   "Connection: close".
// - Every buffer the server fills is bounded: the answer's head, interim
//   (1xx) heads included, at most kMaxHeadBytes; a chunk-size line at most
//   kMaxChunkLineBytes; the trailer at most kMaxHeadBytes; the socket's read
//   buffer 64 KiB. As soon as more has arrived without the end, the exchange
//   fails with a reason that says so.
// - head() comes once, for the final answer; then body() with the body's
//   bytes as they arrive (chunked framing removed, content coding left as
//   it is; the receiver bounds them), and at last done(); or failed(reason)
//   at any point instead. The body is framed by "Transfer-Encoding: chunked",
//   which wins over "Content-Length", else by "Content-Length", else by the
//   connection's end; 1xx, 204 and 304 answers have none. An invalid or
//   conflicting Content-Length, any other transfer coding, a line that is not
//   a status line and a body cut short fail.
// - Reasons of a failed connection read as Qt's access manager gave them
//   ("Connection refused", "Host x not found", "Connection closed",
//   "SSL handshake failed: ...").

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

class QTcpSocket;

using HttpFields = QList<QPair<QByteArray, QByteArray>>;

struct HttpHead {
    int status = 0;
    QByteArray reason;
    HttpFields fields;  // as they came, names as sent
    // The body's length where Content-Length frames it; -1 otherwise.
    qint64 contentLength = -1;
    // All values of the named field (case-insensitive), joined by ", ";
    // empty when there is none.
    QByteArray value(const QByteArray& name) const;
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeadBytes = 65536;
    static constexpr qsizetype kMaxChunkLineBytes = 4096;

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // url: an absolute http or https URL with a host.
    void get(const QUrl& url, const HttpFields& fields);
    void abort();

    // The request's bytes as get() sends them.
    static QByteArray requestBytes(const QUrl& url, const HttpFields& fields);

signals:
    void head(const HttpHead& head);
    void body(const QByteArray& bytes);
    void done();
    void failed(const QString& reason);

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer };
    enum class Framing { Length, Chunked, UntilClose };

    void connectSocket(quint64 exchange);
    void readSome();
    void socketError();
    void peerClosed();
    // Each takes what it can of the unread bytes; false when the exchange
    // has ended or more bytes are needed.
    bool step();
    bool takeHeadLine();
    bool startBody();
    bool takeBodyBytes();
    bool takeChunkSize();
    bool takeChunkEnd();
    bool takeTrailerLine();
    // The next unread line without its CR LF or LF; false when it is not
    // complete yet, or when used plus the line is past bound, which fails
    // the exchange with a reason naming what.
    bool nextLine(QByteArray& line, qsizetype& used, qsizetype bound, const char* what);
    // Both end the exchange and return false, for the steps to return.
    bool finish();
    bool fail(const QString& reason);

    QPointer<QTcpSocket> m_socket;
    QUrl m_url;
    QByteArray m_request;
    quint64 m_exchange = 0;  // bumped by get() and abort()

    // What has come of the answer so far; every new exchange starts afresh.
    struct Answer {
        QByteArray unread;
        qsizetype pos = 0;      // of the next unread byte in unread
        qsizetype scanned = 0;  // unread has no line end before this
        Stage stage = Stage::Head;
        Framing framing = Framing::UntilClose;
        qsizetype headBytes = 0;  // heads and trailer so far
        qint64 left = 0;          // of the Content-Length or the chunk
        HttpHead head;
    } m_in;
};
