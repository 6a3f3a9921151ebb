// The page loader's own HTTP client against a server double that answers as
// badly as a server can (heads and lines without end, broken framing, bodies
// past the cap) and as well as one should (interim answers, chunked and
// compressed bodies, redirects, answers in tiny pieces, TLS). The double
// listens on 127.0.0.1, a thread for each connection, and ends every
// connection within a bounded time.
#include "page/browser.h"
#include "page/httpclient.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The escaped bytes are the UTF-8 form of the two characters in kInner, so a load that gives
// kInner has also decoded the page by its charset. The page is 109 bytes long, and the sizes
// worked out below rest on that.
const QByteArray kPage =
    "<html><head><meta charset=utf-8></head><body><table><tr><td>\xE4\xBA\xA4\xE6\x98\x93</td>"
    "<td>ok</td></tr></table></body></html>";
// The tbody is not in kPage: the HTML parser inserts it, so a match shows that the page was parsed
// and not merely copied.
const QString kInner =
    QStringLiteral("<table><tbody><tr><td>交易</td><td>ok</td></tr></tbody></table>");
// Ends its own line but not the head, so that a script can add more header lines before the blank
// one.
const QByteArray kPageHead = "Content-Type: text/html; charset=utf-8\r\n";

// Everything after the status line, which the caller puts in front.
QByteArray withLength(const QByteArray& body) {
    return kPageHead + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray gzipped(const QByteArray& text) {
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer in place
    // of its own.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the most the output can take, so the single deflate call with Z_FINISH
    // has room to finish.
    QByteArray out(int(deflateBound(&z, uLong(text.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // avail_out now holds the unused room, and what remains after taking it off is the compressed
    // data.
    out.resize(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

// One connection as a script sees it. Every wait ends once the client has
// gone, the test is over, or the connection's 20 s are up.
class Peer {
public:
    // Keeps references to the socket and the flag, so both must outlive the Peer. The 20 s run
    // from here, which for TLS is after the handshake.
    Peer(QTcpSocket& socket, const std::atomic<bool>& stopping)
        : m_socket(socket),
          m_stopping(stopping),
          m_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(20)) {}

    QByteArray request;  // its head
    QUrlQuery query;

    // Each wait in this class lasts at most 50 ms before this is asked again, which is what lets a
    // script end soon after the client leaves or the test stops.
    bool alive() const {
        return !m_stopping && std::chrono::steady_clock::now() < m_deadline &&
               m_socket.state() == QAbstractSocket::ConnectedState;
    }
    bool readRequest() {
        // Stops at the blank line that ends the head, at 64 KB without one, or when the connection
        // is no longer alive. The return value tells the first case from the other two.
        while (!request.contains("\r\n\r\n") && request.size() < 65536 && alive()) {
            m_socket.waitForReadyRead(50);
            request += m_socket.readAll();
        }
        // The target stands between the first two spaces: in "GET /head?n=0 HTTP/1.1" it starts at
        // index 4 and is "/head?n=0", whose query gives n.
        const qsizetype start = request.indexOf(' ') + 1;
        query = QUrlQuery(
            QUrl(QString::fromLatin1(request.mid(start, request.indexOf(' ', start) - start))));
        return request.contains("\r\n\r\n");
    }
    QByteArray path() const {
        // The target without its query, which is the key in the script map: "/head?n=65536" finds
        // "/head".
        const qsizetype start = request.indexOf(' ') + 1;
        const QByteArray target = request.mid(start, request.indexOf(' ', start) - start);
        return target.left(target.contains('?') ? target.indexOf('?') : target.size());
    }
    // False once the client has gone.
    bool send(const QByteArray& bytes) {
        // write() only queues the bytes. This thread runs no event loop, so the waits below are
        // what push them out and notice a closed connection.
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0 && alive()) m_socket.waitForBytesWritten(50);
        return alive();
    }
    // In pieces of n bytes, each written on its own.
    bool sendInPieces(const QByteArray& bytes, qsizetype n) {
        // mid() stops at the end of the array, so the last piece may be shorter than n.
        for (qsizetype i = 0; i < bytes.size(); i += n)
            if (!send(bytes.mid(i, n))) return false;
        return true;
    }
    // Writes of a few KB at least: under Wine every write takes its time.
    bool sendForever(const QByteArray& bytes) {
        // The loop is left only when send() fails, hence the constant result below.
        while (send(bytes)) {
        }
        return false;
    }
    // Keeps the connection open, sending nothing, until the client goes.
    void hold() {
        // Waiting for data is also how the socket learns that the client has closed. What arrives
        // is read and dropped.
        while (alive()) {
            m_socket.waitForReadyRead(50);
            m_socket.readAll();
        }
    }
    quint16 port() const { return m_socket.localPort(); }

private:
    // Owned by ScriptServer::serve(), which keeps it until the script has returned.
    QTcpSocket& m_socket;
    const std::atomic<bool>& m_stopping;
    // Fixed at construction and on the steady clock, so neither a script's progress nor a change
    // of the system time moves it.
    const std::chrono::steady_clock::time_point m_deadline;
};

using Script = std::function<void(Peer&)>;

// Takes the accepted connections' descriptors, each served on a thread of
// its own by a socket made there.
class DescriptorServer : public QTcpServer {
public:
    // Filled inside waitForNewConnection() and emptied by the acceptor's loop, both on the
    // acceptor thread, so it needs no lock.
    std::vector<qintptr> taken;

protected:
    // Keeps the bare descriptor instead of letting QTcpServer make a socket here, because a socket
    // belongs to the thread that creates it and the worker has to own this one.
    void incomingConnection(qintptr descriptor) override { taken.push_back(descriptor); }
};

// Answers each request with the script registered for its path. One acceptor thread listens and
// hands each connection to a worker thread, which reads the request, records it and then runs the
// script. The test thread only asks for addresses and for the recorded requests.
class ScriptServer {
public:
    // With a certificate and key, every connection is TLS.
    explicit ScriptServer(std::map<QByteArray, Script> scripts,
                          QSslCertificate certificate = QSslCertificate(), QSslKey key = QSslKey())
        : m_scripts(std::move(scripts)), m_certificate(certificate), m_key(key) {
        // Carries the port from the acceptor back to the constructor, which waits for it, so url()
        // is usable as soon as the object exists.
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        // Started in the constructor's body and not in the initialiser list, since the thread uses
        // members declared after m_acceptor, which must be constructed first.
        m_acceptor = std::thread([this, &listening] {
            DescriptorServer server;
            // Port 0 lets the system choose a free port. If listening fails, 0 is passed on,
            // running() is false and the loop below does not start.
            listening.set_value(server.listen(QHostAddress::LocalHost, 0) ? server.serverPort()
                                                                          : 0);
            while (!m_stopping && server.isListening()) {
                // The 50 ms limit bounds how long the loop takes to see m_stopping when nobody
                // connects.
                server.waitForNewConnection(50);
                for (const qintptr descriptor : server.taken) {
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    m_workers.emplace_back([this, descriptor] { serve(descriptor); });
                }
                server.taken.clear();
            }
        });
        m_port = port.get();
    }
    ~ScriptServer() {
        // Ends the acceptor's loop after its current wait and makes alive() false in every Peer,
        // so that scripts still sending or holding return.
        m_stopping = true;
        // The acceptor goes first: once it has ended, no further worker can be added.
        m_acceptor.join();
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (std::thread& worker : m_workers) worker.join();
    }
    bool running() const { return m_port != 0; }
    QString url(const QString& path, const QString& scheme = QStringLiteral("http"),
                const QString& host = QStringLiteral("127.0.0.1")) const {
        // The path is filled in last, so a percent sign in it is not taken for a place marker.
        return QStringLiteral("%1://%2:%3%4").arg(scheme, host).arg(m_port).arg(path);
    }
    std::vector<QByteArray> requests() const {
        // Returns a copy made under the lock, since workers may append while the test looks at the
        // list.
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void serve(qintptr descriptor) {
        const bool tls = !m_certificate.isNull();
        // Made on the worker's own thread and destroyed when serve() returns.
        std::unique_ptr<QTcpSocket> socket =
            tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
        if (!socket->setSocketDescriptor(descriptor)) return;
        // Each write goes out on its own, so that tiny pieces arrive as such.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (tls) {
            auto* ssl = static_cast<QSslSocket*>(socket.get());
            // Certificate and key have to be in place before startServerEncryption(), which begins
            // the handshake with them.
            ssl->setLocalCertificate(m_certificate);
            ssl->setPrivateKey(m_key);
            ssl->startServerEncryption();
            // A handshake that fails or takes more than 5 s ends the connection here, before any
            // request is recorded.
            if (!ssl->waitForEncrypted(5000)) return;
        }
        Peer peer(*socket, m_stopping);
        if (!peer.readRequest()) return;
        {
            // Recorded before the script answers, so once a load has its answer, the request
            // behind it is already in requests(). The lock is released before the script runs, so
            // a long script does not hold up the others.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(peer.request);
        }
        const auto script = m_scripts.find(peer.path());
        if (script != m_scripts.end())
            script->second(peer);
        else
            peer.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        // Closes once the queued bytes are written, so the wait gives the end of the answer up to
        // a second to leave. A client that went first has already left the socket unconnected, and
        // there is nothing to wait for.
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(1000);
    }

    // Constant after construction, so the workers look scripts up without the lock.
    const std::map<QByteArray, Script> m_scripts;
    const QSslCertificate m_certificate;
    const QSslKey m_key;
    std::atomic<bool> m_stopping{false};
    // 0 until the acceptor reports its port, and still 0 if it could not listen.
    quint16 m_port = 0;
    std::thread m_acceptor;
    // Guards m_requests and m_workers. Mutable because requests() is const and must lock it.
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<QByteArray> m_requests;
};

// A 200 answer whose head (status line to blank line) is exactly total
// bytes, in header lines of at most 8000; total 0: a head without end.
void headOf(Peer& peer, qsizetype total) {
    // 78 bytes with kPage's three-digit length. For a total of 65536, the pad lines must fill
    // 65536 - 78 - 2 = 65456 bytes, the 2 being the blank line: eight lines of 8000 and one of
    // 1456.
    const QByteArray start = "HTTP/1.1 200 OK\r\n" + kPageHead +
                             "Content-Length: " + QByteArray::number(kPage.size()) + "\r\n";
    if (!peer.send(start)) return;
    if (total == 0) {
        // 7 bytes of name, 7991 of value and 2 of line end make lines of 8000. No blank line
        // follows, so the head never ends.
        peer.sendForever("X-Pad: " + QByteArray(7991, 'h') + "\r\n");
        return;
    }
    // A pad line is "X-Pad: " + at least one byte + CR LF.
    for (qsizetype left = total - start.size() - 2; left > 0;) {
        qsizetype line = std::min<qsizetype>(8000, left);
        // A rest of 1 to 9 bytes would be too short for a pad line, so this line gives some up.
        // With 8005 left, it takes 7995 and leaves 10, the shortest line possible.
        if (left - line > 0 && left - line < 10) line = left - 10;
        // The 9 bytes taken off are "X-Pad: " and the line end.
        if (!peer.send("X-Pad: " + QByteArray(line - 9, 'h') + "\r\n")) return;
        left -= line;
    }
    peer.send("\r\n" + kPage);
}

QByteArray chunked(const QByteArray& body, qsizetype piece) {
    QByteArray out;
    // Leaves out the last, zero-sized chunk, so that each script chooses the ending: a trailer, an
    // endless trailer or none. kPage in pieces of 40 gives the sizes 28, 28 and 1D, the first
    // followed by the extension.
    for (qsizetype i = 0; i < body.size(); i += piece) {
        const QByteArray part = body.mid(i, piece);
        // Upper-case hex, and an extension now and then: both allowed.
        out += QByteArray::number(part.size(), 16).toUpper() + (i == 0 ? "; name=value" : "") +
               "\r\n" + part + "\r\n";
    }
    return out;
}

std::map<QByteArray, Script> hostileScripts() {
    // The scripts capture these strings by value, because they run on worker threads long after
    // this function has returned.
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunkedHead = ok + kPageHead + "Transfer-Encoding: chunked\r\n\r\n";
    return {
        {"/head",
         [](Peer& p) { headOf(p, p.query.queryItemValue(QStringLiteral("n")).toLongLong()); }},
        {"/long-line",
         [ok](Peer& p) {
             // One header line of 1 MiB with no end. The pieces stop early once the client has
             // given up.
             if (p.send(ok + "X-Long: ")) p.sendInPieces(QByteArray(1 << 20, 'a'), 8192);
         }},
        {"/interim",
         [ok](Peer& p) {
             // Two interim heads without bodies, then the real answer, all in one write, so the
             // client must find each head's end within the data it already has.
             p.send(
                 "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>; "
                 "rel=preload\r\n\r\n" +
                 ok + withLength(kPage));
         }},
        {"/interim-endless",
         [](Peer& p) {
             // Each head is just 25 bytes. The expected failure, a head of more than 65536 bytes,
             // therefore needs them counted together; three of these 25000-byte writes pass the
             // limit.
             p.sendForever(QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(1000));
         }},
        {"/chunked",
         [ok](Peer& p) {
             // Chunked wins over the Content-Length beside it.
             p.send(ok + kPageHead + "Content-Length: 3\r\nTransfer-Encoding: Chunked\r\n\r\n" +
                    chunked(kPage, 7) + "0\r\nX-Checksum: none\r\n\r\n");
         }},
        {"/chunk-line-endless",
         [chunkedHead](Peer& p) {
             // A valid size followed by an extension that never ends, so the limit on the line has
             // to stop it, not the check of the size.
             if (p.send(chunkedHead + "1a;name=")) p.sendForever(QByteArray(4096, 'x'));
         }},
        {"/chunk-bad-size", [chunkedHead](Peer& p) { p.send(chunkedHead + "zz\r\nhello\r\n"); }},
        {"/chunk-size-overflow",
         [chunkedHead](Peer& p) { p.send(chunkedHead + "10000000000000000\r\nhello\r\n"); }},
        {"/chunk-no-line-end",
         [chunkedHead](Peer& p) { p.send(chunkedHead + "5\r\nhelloXX0\r\n\r\n"); }},
        {"/chunk-cut",
         [chunkedHead](Peer& p) { p.send(chunkedHead + chunked(kPage, 40).left(60)); }},
        {"/trailer-endless",
         [chunkedHead](Peer& p) {
             // The body is complete at this point. The trailer lines then go on without the blank
             // line that would end the answer.
             if (p.send(chunkedHead + chunked(kPage, 40) + "0\r\n"))
                 p.sendForever("X-Trailer: " + QByteArray(1000, 't') + "\r\n");
         }},
        {"/te-gzip",
         [ok](Peer& p) {
             // The body is correctly compressed and chunked, so the refusal can come only from the
             // transfer coding that the header names.
             p.send(ok + kPageHead + "Transfer-Encoding: gzip, chunked\r\n\r\n" +
                    chunked(gzipped(kPage), 50) + "0\r\n\r\n");
         }},
        {"/length-text", [ok](Peer& p) { p.send(ok + "Content-Length: abc\r\n\r\n" + kPage); }},
        {"/length-negative", [ok](Peer& p) { p.send(ok + "Content-Length: -1\r\n\r\n" + kPage); }},
        {"/length-huge",
         [ok](Peer& p) { p.send(ok + "Content-Length: 99999999999999999999\r\n\r\n" + kPage); }},
        {"/length-list",
         [ok](Peer& p) {
             // Gives "109, 7": two lengths in one header line that contradict each other.
             const QByteArray n = QByteArray::number(kPage.size());
             p.send(ok + "Content-Length: " + n + ", 7\r\n\r\n" + kPage);
         }},
        {"/length-twice",
         [ok](Peer& p) {
             const QByteArray n = QByteArray::number(kPage.size());
             p.send(ok + "Content-Length: " + n + "\r\nContent-Length: 7\r\n\r\n" + kPage);
         }},
        {"/length-repeated",
         [ok](Peer& p) {
             // The same length three times, twice in a list and once in a line of its own. Equal
             // values count as one.
             const QByteArray n = QByteArray::number(kPage.size());
             p.send(ok + kPageHead + "Content-Length: " + n + ", " + n +
                    "\r\nContent-Length: " + n + "\r\n\r\n" + kPage);
         }},
        {"/length-cut",
         [ok](Peer& p) { p.send(ok + "Content-Length: 1000\r\n\r\n" + kPage.left(10)); }},
        // The body's end is its length: the client must not wait for the close.
        {"/length-held",
         [ok](Peer& p) {
             if (p.send(ok + withLength(kPage))) p.hold();
         }},
        {"/no-content",
         [](Peer& p) {
             // A 204 answer has no body whatever its header says. A client waiting for the 5 bytes
             // would sit there until its time-out.
             if (p.send("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n")) p.hold();
         }},
        {"/status-held",
         [](Peer& p) {
             // The promised 100 bytes never come, so the load has to fail on the status alone.
             if (p.send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\n"))
                 p.hold();
         }},
        {"/close", [](Peer& p) { p.send("HTTP/1.0 200 OK\r\n" + kPageHead + "\r\n" + kPage); }},
        {"/close-endless",
         [ok](Peer& p) {
             // With neither a length nor chunks, the body lasts until the close, which does not
             // come. Each write is 66000 bytes, so the sixteenth passes the cap of 1048576.
             if (p.send(ok + kPageHead + "\r\n<table>"))
                 p.sendForever(QByteArray("<tr><td>2330</td></tr>").repeated(3000));
         }},
        {"/gzip-pieces",
         [ok](Peer& p) {
             // Writes of 5 bytes cut across chunk-size lines, line ends and the gzip data, so both
             // decoders must carry their state from one read to the next.
             p.sendInPieces(ok + kPageHead +
                                "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                chunked(gzipped(kPage), 16) + "0\r\n\r\n",
                            5);
         }},
        {"/tiny-writes",
         [ok](Peer& p) {
             // The second line begins with a space and so continues X-Folded. Sent a byte at a
             // time, each line end also arrives in two halves.
             p.sendInPieces(ok + "X-Folded: one\r\n two\r\n" + withLength(kPage), 1);
         }},
        {"/not-http", [](Peer& p) { p.send("hello there\r\n\r\n" + kPage); }},
        {"/http2", [](Peer& p) { p.send("HTTP/2 200\r\n" + withLength(kPage)); }},
        {"/redirect-1",
         [](Peer& p) {
             // A relative target, which resolves to /redirect-2 against this request's own
             // address.
             p.send("HTTP/1.1 301 Moved\r\nLocation: redirect-2\r\nContent-Length: 0\r\n\r\n");
         }},
        {"/redirect-2",
         [](Peer& p) {
             // Its body is of no use and never read.
             if (p.send("HTTP/1.1 302 Found\r\nLocation: /sub/../redirect-3?a=1\r\n"
                        "Content-Length: 100000\r\n\r\n"))
                 p.hold();
         }},
        {"/redirect-3",
         [](Peer& p) {
             // An absolute target needs the port, which is chosen at run time, so the script takes
             // it from its own end of the connection.
             p.send("HTTP/1.1 307 Temporary\r\nLocation: http://127.0.0.1:" +
                    QByteArray::number(p.port()) + "/final\r\n\r\n");
         }},
        {"/final", [ok](Peer& p) { p.send(ok + withLength(kPage)); }},
        {"/redirect-nowhere",
         [](Peer& p) { p.send("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"); }},
        {"/page", [ok](Peer& p) { p.send(ok + withLength(kPage)); }},
    };
}

QByteArray fixture(const char* name) {
    // A file that cannot be opened gives an empty array, which tls() catches when it counts the
    // certificates and checks the key.
    QFile file(QStringLiteral(QD_SOURCE_DIR "/tests/page/tls/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private:
    // Shared by the tests that need a plain HTTP server, so its request list grows from one test
    // to the next. tls() makes a server of its own.
    std::unique_ptr<ScriptServer> m_server;

    // Loads url with a time-out far longer than any of these answers needs:
    // what ends the load is the answer, not the clock.
    static bool load(PageLoader& loader, const QString& url) {
        // True means only that the load has ended. A failed load emits loaded too, so callers look
        // at errorText() for the outcome.
        QSignalSpy spy(&loader, &PageLoader::loaded);
        loader.load(QUrl(url));
        // Longer than the 15 s in settings(), so a load that hangs is ended by the loader's own
        // time-out first and reported with its text.
        return spy.wait(20000);
    }
    static BrowserSettings settings() {
        BrowserSettings s;
        s.timeoutMs = 15000;
        // 1048576 bytes, the number that the failure for /close-endless names.
        s.maxPageBytes = 1 << 20;
        return s;
    }

private slots:
    void initTestCase() {
        m_server = std::make_unique<ScriptServer>(hostileScripts());
        QVERIFY(m_server->running());
    }
    void cleanupTestCase() { m_server.reset(); }

    void answers_data() {
        QTest::addColumn<QString>("path");
        // The reason of a failed load; empty for a load that gives kInner.
        QTest::addColumn<QString>("reason");
        const QString head =
            QStringLiteral("the server's answer has a head of more than 65536 bytes");
        QTest::newRow("head of 40 KB") << QStringLiteral("/head?n=40000") << QString();
        // With the next row, this fixes the limit as inclusive: 65536 bytes still load, and one
        // more byte fails.
        QTest::newRow("head of exactly 65536 bytes")
            << QStringLiteral("/head?n=65536") << QString();
        QTest::newRow("head of 65537 bytes") << QStringLiteral("/head?n=65537") << head;
        QTest::newRow("head of 70 KB") << QStringLiteral("/head?n=70000") << head;
        QTest::newRow("head of 1 MB") << QStringLiteral("/head?n=1000000") << head;
        QTest::newRow("head of 20 MB") << QStringLiteral("/head?n=20000000") << head;
        QTest::newRow("head without end") << QStringLiteral("/head?n=0") << head;
        QTest::newRow("one header line of 1 MiB") << QStringLiteral("/long-line") << head;
        QTest::newRow("100 and 103, then 200") << QStringLiteral("/interim") << QString();
        QTest::newRow("100 without end") << QStringLiteral("/interim-endless") << head;
        QTest::newRow("chunked, beside a Content-Length")
            << QStringLiteral("/chunked") << QString();
        QTest::newRow("chunk-size line without end")
            << QStringLiteral("/chunk-line-endless")
            << QStringLiteral("the server's answer has a chunk-size line of more than 4096 bytes");
        QTest::newRow("chunk size not hex")
            << QStringLiteral("/chunk-bad-size") << QStringLiteral("chunked answer is damaged");
        // A 1 and sixteen zeros in hex is 2 to the power 64, one more than 64 bits can hold. Cut
        // to 64 bits it would be 0 and pass for the last chunk.
        QTest::newRow("chunk size of 17 hex digits") << QStringLiteral("/chunk-size-overflow")
                                                     << QStringLiteral("chunked answer is damaged");
        QTest::newRow("chunk without its line end")
            << QStringLiteral("/chunk-no-line-end") << QStringLiteral("chunked answer is damaged");
        // The first chunk takes 58 bytes: 16 for its size line, 40 of data and 2 of line end. The
        // cut at 60 leaves just the digits "28" of the second size line.
        QTest::newRow("chunked body cut short")
            << QStringLiteral("/chunk-cut") << QStringLiteral("Connection closed");
        QTest::newRow("trailer without end")
            << QStringLiteral("/trailer-endless")
            << QStringLiteral("the server's answer has a trailer of more than 65536 bytes");
        QTest::newRow("transfer coding other than chunked")
            << QStringLiteral("/te-gzip") << QStringLiteral("sent as \"gzip, chunked\"");
        const QString length = QStringLiteral("the server's answer has an invalid Content-Length");
        QTest::newRow("Content-Length not a number") << QStringLiteral("/length-text") << length;
        QTest::newRow("Content-Length negative") << QStringLiteral("/length-negative") << length;
        // Twenty nines are more than an unsigned 64-bit number can hold, so the value must be
        // refused and not wrapped round.
        QTest::newRow("Content-Length of 20 digits") << QStringLiteral("/length-huge") << length;
        QTest::newRow("Content-Length list that differs")
            << QStringLiteral("/length-list") << length;
        QTest::newRow("two Content-Lengths that differ")
            << QStringLiteral("/length-twice") << length;
        QTest::newRow("one Content-Length repeated")
            << QStringLiteral("/length-repeated") << QString();
        QTest::newRow("body shorter than its Content-Length")
            << QStringLiteral("/length-cut") << QStringLiteral("Connection closed");
        QTest::newRow("Content-Length, connection left open")
            << QStringLiteral("/length-held") << QString();
        QTest::newRow("503, connection left open")
            << QStringLiteral("/status-held") << QStringLiteral("HTTP 503 Service Unavailable");
        QTest::newRow("body until the close") << QStringLiteral("/close") << QString();
        QTest::newRow("body until the close, past the cap")
            << QStringLiteral("/close-endless") << QStringLiteral("larger than 1048576 bytes");
        QTest::newRow("gzip, chunked, in 5-byte writes")
            << QStringLiteral("/gzip-pieces") << QString();
        QTest::newRow("a byte a write, a folded line")
            << QStringLiteral("/tiny-writes") << QString();
        QTest::newRow("not HTTP") << QStringLiteral("/not-http")
                                  << QStringLiteral("the server gave no HTTP answer");
        QTest::newRow("HTTP/2 status line")
            << QStringLiteral("/http2") << QStringLiteral("the server gave no HTTP answer");
        // Has no reason, so the chain must end in the same page as a direct load.
        QTest::newRow("three redirects") << QStringLiteral("/redirect-1") << QString();
        QTest::newRow("redirect without Location")
            << QStringLiteral("/redirect-nowhere")
            << QStringLiteral("HTTP 302 Found without a target");
    }
    void answers() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        PageLoader loader(settings());
        QVERIFY(load(loader, m_server->url(path)));
        const QString inner = QString::fromStdU16String(loader.document().bodyInnerHtml);
        if (reason.isEmpty()) {
            QVERIFY2(loader.errorText().isEmpty(), qPrintable(loader.errorText()));
            QCOMPARE(inner, kInner);
        } else {
            QVERIFY2(loader.errorText().contains(reason), qPrintable(loader.errorText()));
            // The reason is also looked for in the document, since a failed load leaves a page
            // that states it.
            QVERIFY2(inner.contains(reason), qPrintable(inner));
        }
    }

    // An empty document without an error: a 204 answer counts as a successful load.
    void noContentHasNoBody() {
        PageLoader loader(settings());
        QVERIFY(load(loader, m_server->url(QStringLiteral("/no-content"))));
        QVERIFY2(loader.errorText().isEmpty(), qPrintable(loader.errorText()));
        QCOMPARE(QString::fromStdU16String(loader.document().bodyInnerHtml), QString());
    }

    // Relative, dot-segment and absolute targets, each resolved against the
    // hop before; the page's address is the last hop's.
    void redirectChainEndsAtItsLastHop() {
        PageLoader loader(settings());
        // Other tests have used the same server, so requests are counted from here and not from
        // zero.
        const std::size_t before = m_server->requests().size();
        QVERIFY(load(loader, m_server->url(QStringLiteral("/redirect-1"))));
        QCOMPARE(loader.documentUrl(), m_server->url(QStringLiteral("/final")));
        const std::vector<QByteArray> requests = m_server->requests();
        // Four requests: the three redirects and /final.
        QCOMPARE(requests.size(), before + 4);
        // The third request of the chain. The "/sub/.." part of the target is resolved away, and
        // its query is kept.
        QVERIFY2(requests[before + 2].startsWith("GET /redirect-3?a=1 HTTP/1.1\r\n"),
                 requests[before + 2].constData());
    }

    void requestOnTheWire() {
        PageLoader loader(settings());
        const std::size_t before = m_server->requests().size();
        // The empty parameter names and the empty pair between the two ampersands must reach the
        // server as they stand. Taking the query apart and rebuilding it could lose them.
        QVERIFY(load(loader, m_server->url(QStringLiteral("/page?=2330&&=2317"))));
        QCOMPARE(m_server->requests().size(), before + 1);
        // Compares the whole head, so a header added, dropped or moved in the loader's request
        // fails here.
        QCOMPARE(m_server->requests().back(),
                 QByteArray("GET /page?=2330&&=2317 HTTP/1.1\r\nHost: 127.0.0.1:") +
                     QByteArray::number(QUrl(m_server->url(QString())).port()) +
                     "\r\nUser-Agent: quotedesk/0.1\r\nAccept-Encoding: gzip, deflate\r\n"
                     "Connection: close\r\n\r\n");
    }

    void requestBytes_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("lines");  // the request line and Host
        QTest::newRow("default port") << QStringLiteral("http://example.com/a")
                                      << QByteArray("GET /a HTTP/1.1\r\nHost: example.com\r\n");
        QTest::newRow("default port named")
            << QStringLiteral("http://example.com:80/a")
            << QByteArray("GET /a HTTP/1.1\r\nHost: example.com\r\n");
        QTest::newRow("other port, no path")
            << QStringLiteral("http://example.com:8950")
            << QByteArray("GET / HTTP/1.1\r\nHost: example.com:8950\r\n");
        QTest::newRow("https, its default port")
            << QStringLiteral("https://example.com:443/")
            << QByteArray("GET / HTTP/1.1\r\nHost: example.com\r\n");
        // 80 is the default for http only, so with https it has to stay in Host.
        QTest::newRow("https on port 80")
            << QStringLiteral("https://example.com:80/")
            << QByteArray("GET / HTTP/1.1\r\nHost: example.com:80\r\n");
        QTest::newRow("IPv6 literal") << QStringLiteral("http://[::1]:8950/q")
                                      << QByteArray("GET /q HTTP/1.1\r\nHost: [::1]:8950\r\n");
        QTest::newRow("IPv6 literal, default port")
            << QStringLiteral("http://[2001:db8::1]/")
            << QByteArray("GET / HTTP/1.1\r\nHost: [2001:db8::1]\r\n");
        QTest::newRow("international name")
            << QStringLiteral("http://bücher.example/")
            << QByteArray("GET / HTTP/1.1\r\nHost: xn--bcher-kva.example\r\n");
        QTest::newRow("user and fragment left out")
            << QStringLiteral("http://u:p@h/a/c?q=1#f")
            << QByteArray("GET /a/c?q=1 HTTP/1.1\r\nHost: h\r\n");
        // Non-ASCII characters go out as percent-encoded UTF-8, three bytes for each of the two
        // here, and the space as %20.
        QTest::newRow("non-ASCII query")
            << QStringLiteral("http://h/q?=台積&&=23 0")
            << QByteArray("GET /q?=%E5%8F%B0%E7%A9%8D&&=23%200 HTTP/1.1\r\nHost: h\r\n");
    }
    void requestBytes() {
        QFETCH(QString, url);
        QFETCH(QByteArray, lines);
        // Builds the bytes without a connection. The caller's header belongs between Host and the
        // closing Connection line.
        const QByteArray request = HttpClient::requestBytes(QUrl(url), {{"X-One", "1"}});
        QCOMPARE(request, lines + "X-One: 1\r\nConnection: close\r\n\r\n");
    }

    // TLS: Qt's default checks, the URL's host as the name the certificate
    // must carry. The test process trusts the "localhost" certificate only.
    void tls_data() {
        QTest::addColumn<QByteArray>("identity");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("reason");
        QTest::newRow("trusted, its name")
            << QByteArray("localhost") << QStringLiteral("localhost") << QString();
        QTest::newRow("untrusted") << QByteArray("stranger") << QStringLiteral("localhost")
                                   << QStringLiteral("SSL handshake failed");
        // Differs from the first row only in the host of the address, so it is the name check that
        // has to fail.
        QTest::newRow("trusted, another name")
            << QByteArray("localhost") << QStringLiteral("127.0.0.1")
            << QStringLiteral("SSL handshake failed");
    }
    void tls() {
        QFETCH(QByteArray, identity);
        QFETCH(QString, host);
        QFETCH(QString, reason);
        QVERIFY2(QSslSocket::supportsSsl(),
                 "no TLS backend: the loader cannot open https addresses");
        const QList<QSslCertificate> trusted = QSslCertificate::fromData(fixture("localhost.pem"));
        QCOMPARE(trusted.size(), 1);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(trusted);
        // The default applies to the whole process and stays set after this test, so it must be in
        // place before the loader connects.
        QSslConfiguration::setDefaultConfiguration(config);

        const QList<QSslCertificate> certificate =
            QSslCertificate::fromData(fixture(identity + ".pem"));
        QCOMPARE(certificate.size(), 1);
        const QSslKey key(fixture(identity + ".key"), QSsl::Rsa);
        QVERIFY(!key.isNull());
        // Uses the same scripts as the plain server, but with a certificate, so each connection
        // begins with a handshake.
        ScriptServer server(hostileScripts(), certificate.first(), key);
        QVERIFY(server.running());
        PageLoader loader(settings());
        QVERIFY(
            load(loader, server.url(QStringLiteral("/chunked"), QStringLiteral("https"), host)));
        if (reason.isEmpty()) {
            QVERIFY2(loader.errorText().isEmpty(), qPrintable(loader.errorText()));
            QCOMPARE(QString::fromStdU16String(loader.document().bodyInnerHtml), kInner);
        } else {
            // Only the start of the text is compared; what follows it is left open.
            QVERIFY2(loader.errorText().startsWith(reason), qPrintable(loader.errorText()));
        }
    }

    // What a failed connection says, as the access manager said it.
    void connectionFailures() {
        // Listening on port 0 and closing again yields a port number on which nothing listens any
        // more.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        PageLoader loader(settings());
        // The connection is refused before any handshake, so https must give the same text as
        // http.
        for (const char* scheme : {"http", "https"}) {
            QVERIFY(load(loader, QStringLiteral("%1://127.0.0.1:%2/").arg(scheme).arg(port)));
            QCOMPARE(loader.errorText(), QStringLiteral("Connection refused"));
        }
        // The top-level name "invalid" is reserved and does not resolve, so the lookup fails. The
        // loader is the one used above, so its error text must be that of the latest load.
        QVERIFY(load(loader, QStringLiteral("http://no-such-host.invalid/")));
        QCOMPARE(loader.errorText(), QStringLiteral("Host no-such-host.invalid not found"));
    }
};

// Runs the tests under a QCoreApplication, which gives the loads their event loop without needing
// a display.
QTEST_GUILESS_MAIN(HttpClientTest)
#include "test_httpclient.moc"
