/*
 * Answers each route with one kind of response a page loader must cope with, query parameters
 * choosing the size, depth or variant. tablePage and deflated build many of the bodies. The
 * constructor registers the routes, binds the port and only then starts the listening thread, so
 * url() is usable as soon as the object exists. Handlers run on the server's threads and share
 * just the m_stopping flag, which the destructor raises before it stops the server and joins the
 * thread.
 */
#pragma once
// The page tests' own HTTP server: cpp-httplib on 127.0.0.1 and a free port,
// on a thread of its own, with pages in several charsets and encodings,
// failures, redirects, oversized heads and bodies, and deep nesting.

#include <httplib.h>
#include <zlib.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

// 交易 in Big5 and in UTF-8.
inline const std::string kKeyBig5 = "\xA5\xE6\xA9\xF6";
inline const std::string kKeyUtf8 = "\xE4\xBA\xA4\xE6\x98\x93";

// Both arguments go in unchanged, so key must already be in the charset the page is meant to have,
// and head can carry a meta that agrees with it or not.
inline std::string tablePage(const std::string& head, const std::string& key) {
    return "<html><head>" + head + "</head><body><table><tr><td>" + key +
           "</td><td>x</td></tr></table></body></html>";
}

// text compressed whole by zlib; windowBits as deflateInit2 takes them.
inline std::string deflated(const std::string& text, int windowBits) {
    z_stream z{};
    // The sign and size of windowBits choose the wrapper: 15 gives a zlib stream, -15 raw deflate
    // data and 15 + 16 a gzip stream.
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is an upper limit for compressing in one go, so a single deflate call with
    // Z_FINISH has room for everything.
    std::string out(deflateBound(&z, uLong(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // avail_out is the space left over, so the difference is the compressed length.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

class LoopbackServer {
public:
    LoopbackServer() {
        using httplib::Request;
        using httplib::Response;
        m_server.Get("/header-big5", [](const Request&, Response& res) {
            // The header wins over a meta that says otherwise.
            res.set_content(tablePage("<meta charset=\"utf-8\">", kKeyBig5),
                            "text/html; charset=big5");
        });
        m_server.Get("/header-utf8", [](const Request&, Response& res) {
            res.set_content(tablePage("", kKeyUtf8), "text/html; charset=UTF-8");
        });
        m_server.Get("/meta-utf8", [](const Request&, Response& res) {
            // The Content-Type header names no charset, which leaves the meta as the only sign
            // that the bytes are UTF-8.
            res.set_content(tablePage("<meta http-equiv=\"Content-Type\" "
                                      "content=\"text/html; charset=utf-8\">",
                                      kKeyUtf8),
                            "text/html");
        });
        m_server.Get("/status500", [](const Request&, Response& res) {
            // An error answer that even carries a quote table: it must not count.
            res.status = 500;
            res.set_content(tablePage("", kKeyBig5), "text/html; charset=big5");
        });
        m_server.Get("/slow", [this](const Request&, Response& res) {
            // Waits at most 30 times 50 ms, about 1.5 seconds, and looks at the flag between the
            // naps so that the destructor is not held up for the full time.
            for (int i = 0; i < 30 && !m_stopping; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            res.set_content(tablePage("", kKeyUtf8), "text/html; charset=utf-8");
        });
        m_server.Get("/huge-chunked", [this](const Request&, Response& res) {
            res.set_chunked_content_provider(
                "text/html", [this](size_t offset, httplib::DataSink& sink) {
                    // Ends after a little over 64 MB if the client keeps reading. Passing on the
                    // result of write ends it sooner when the connection is gone.
                    if (m_stopping || offset > (std::size_t(64) << 20)) {
                        sink.done();
                        return true;
                    }
                    const std::string chunk(64 * 1024, 'x');
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        m_server.Get("/huge-length", [](const Request&, Response& res) {
            // 3 MB sent with a Content-Length, so a client can see that the page is too big before
            // reading the body. That is three times the limit in quickSettings.
            res.set_content(std::string(3 << 20, 'x'), "text/html");
        });
        // A page of exactly n bytes: with Content-Length, chunked, or
        // gzipped by the server (text/html is compressed for a client that
        // takes gzip, and the cap counts the decoded bytes).
        m_server.Get("/sized", [](const Request& req, Response& res) {
            // n must be at least 3, because the opening tag takes three of the bytes: n=1000 gives
            // 997 times x.
            const std::size_t n = std::stoul(req.get_param_value("n"));
            const std::string mode = req.get_param_value("mode");
            // Shared because the chunked provider runs after this handler has returned; its
            // captured copy keeps the text alive.
            auto body = std::make_shared<std::string>("<p>" + std::string(n - 3, 'x'));
            if (mode == "gzip") {
                res.set_content(*body, "text/html");
            } else if (mode == "chunked") {
                res.set_chunked_content_provider(
                    "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                        if (offset >= body->size()) {
                            sink.done();
                            return true;
                        }
                        // A body of 10000 bytes goes out as 4000, 4000 and 2000, and the next call
                        // finds the offset at the end and finishes.
                        const std::size_t piece =
                            std::min<std::size_t>(4000, body->size() - offset);
                        return sink.write(body->data() + offset, piece);
                    });
            } else {
                // The server does not compress this content type, so the Content-Length is exactly
                // n even for a client that takes gzip.
                res.set_content(*body, "application/octet-stream");
            }
        });
        // A page after a head of about n bytes, in header lines of 8 KB.
        m_server.Get("/big-head", [](const Request& req, Response& res) {
            const std::size_t n = std::stoul(req.get_param_value("n"));
            const std::string pad(8000, 'h');
            // 8016 is roughly one header line with its name and line break. n=20000 gives three
            // lines, as i * 8016 is 0, 16032 at i=2 and 24048 at i=3. The index keeps the names
            // distinct.
            for (std::size_t i = 0; i * 8016 < n; ++i)
                res.set_header("X-Pad-" + std::to_string(i), pad);
            res.set_content(tablePage("", kKeyUtf8), "text/html; charset=utf-8");
        });
        // n more redirects, then a page.
        m_server.Get("/hop", [](const Request& req, Response& res) {
            // Counts down through the address itself, so the server keeps no state: n=2 redirects
            // to n=1, then to n=0, which is the page.
            const int n = std::stoi(req.get_param_value("n"));
            if (n == 0) {
                res.set_content(tablePage("", kKeyUtf8), "text/html; charset=utf-8");
            } else {
                res.set_redirect("/hop?n=" + std::to_string(n - 1));
            }
        });
        // Pages that nest deeper than any real one.
        m_server.Get("/deep", [](const Request& req, Response& res) {
            const int n = std::stoi(req.get_param_value("n"));
            const std::string piece =
                req.get_param_value("kind") == "table" ? "<table><tr><td>x" : "<div>";
            std::string page = "<html><body>";
            page.reserve(page.size() + piece.size() * std::size_t(n));
            // Nothing is ever closed, so each piece opens inside the one before and n is the
            // nesting depth.
            for (int i = 0; i < n; ++i) page += piece;
            res.set_content(page, "text/html; charset=utf-8");
        });
        // Compressed by hand: "deflate" as zlib or raw data, a damaged
        // stream, one cut short.
        m_server.Get("/coded", [](const Request& req, Response& res) {
            const std::string kind = req.get_param_value("kind");
            const std::string page = tablePage("<meta charset=utf-8>", kKeyUtf8);
            std::string body = deflated(page, kind == "raw" ? -15 : 15);
            // Flips bits in the middle byte and keeps the length, so the damage shows only while
            // decoding.
            if (kind == "damaged") body[body.size() / 2] = char(body[body.size() / 2] ^ 0x55);
            // The checksum that ends a zlib stream is four bytes long, so cutting six also takes
            // the end of the compressed data.
            if (kind == "truncated") body.resize(body.size() - 6);
            res.set_header("Content-Encoding", kind == "gzip-cased" ? "GZip" : "deflate");
            // Replaces the zlib body, so that it matches the header's GZip, written in mixed case
            // because coding names ignore case.
            if (kind == "gzip-cased") body = deflated(page, 15 + 16);
            res.set_content(body, "application/octet-stream");
        });
        m_server.Get("/brotli", [](const Request&, Response& res) {
            res.set_header("Content-Encoding", "br");
            res.set_content("\x0b\x02\x80ok\x03", "application/octet-stream");
        });
        m_server.Get("/redirect",
                     [](const Request&, Response& res) { res.set_redirect("/header-utf8"); });
        // Points to itself, so only the client's own limit on redirects ends the chain.
        m_server.Get("/loop", [](const Request&, Response& res) { res.set_redirect("/loop"); });
        m_server.Get("/to-file",
                     [](const Request&, Response& res) { res.set_redirect("file:///etc/passwd"); });
        m_server.Get("/local-image", [](const Request& req, Response& res) {
            const std::string path = req.get_param_value("p");
            // The same path appears as a file URL and bare; the bare form, when it starts with a
            // slash, resolves to an address on this server.
            res.set_content("<p><img src=\"file://" + path + "\"><img src=\"" + path + "\"></p>",
                            "text/html; charset=utf-8");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until stop is called, hence the separate thread.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LoopbackServer() {
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }
    // path needs its leading slash, since it is put straight after the port.
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }

private:
    httplib::Server m_server;
    // Atomic because the destructor's thread writes it while handler threads read it.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    int m_port = -1;
};
