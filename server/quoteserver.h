#pragma once
// The demo quote server over HTTP: answers the quote path with the page of
// quotepage.h and has switches that make it misbehave for tests.
//
// Contract:
// - GET (and HEAD) of "/www/kline/blue_likea.cgi?=" + codes joined by "&&="
//   answers 200 with the quote page, "Content-Type: text/html; charset=big5".
//   The path is compared undecoded; the query is taken raw from the request
//   target (see parseQuery). A query that does not start with "=" is 400.
//   Any other path is 404. Error answers carry a small Big5 HTML page.
// - HTTP as HttpFront serves it (bounded requests, time-outs for slow
//   clients, pipelining); methods other than GET and HEAD are 405.
// - Switches: slowMs delays every answer (a closed connection too);
//   fail Close reads the request head and closes the connection without an
//   answer, fail Status503 answers 503 to every request; errorPage answers
//   500 with an HTML error page to every request; noTable serves the quote
//   path a page without the keyed table; hugeBytes pads the quote page with
//   extra markup to at least that many bytes. fail wins over errorPage,
//   errorPage over noTable and hugeBytes; noTable and hugeBytes combine.
// - Every request gives one log line: local time, method, raw target (bytes
//   outside printable ASCII as \xNN), status ("closed" when fail Close).
// - Prices come from the QuoteSource that makeSource makes of the options:
//   SimulatedSource (simulated) or ExchangeSource (exchange), whose code
//   limit gives 400 beyond it; makeSource throws UsageError for a feed
//   address the feed's client refuses.
// - start() binds (port 0 picks a free port), serves on a thread of its own
//   and returns the port; it throws ServerError if it cannot bind. stop()
//   ends serving and joins; the destructor stops.
// - The source's own work (the gateway's refresh thread) runs from start()
//   to stop(); stop() ends it first, so it never waits for the feed. Its
//   lines go to the log as well.
// - Options are not HTTP specific but live here with the server they set up.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/exchangesource.h"
#include "server/httpfront.h"
#include "server/quotesource.h"
#include "server/simulatedsource.h"

namespace quoteserver {

class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kDefaultPort = 8950;
inline constexpr const char* kQuotePath = "/www/kline/blue_likea.cgi";

enum class FailMode { None, Close, Status503 };
enum class Source { Simulated, Twse };

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = kDefaultPort;
    int slowMs = 0;
    FailMode fail = FailMode::None;
    bool errorPage = false;
    bool noTable = false;
    std::size_t hugeBytes = 0;
    Source source = Source::Simulated;  // which of the two settings below is used
    SimulatedSettings simulated;
    ExchangeSettings exchange;
    HttpLimits http;  // request size bounds and time-outs for clients
    bool help = false;
};

// Parses the command line (without the program name). Throws UsageError.
ServerOptions parseServerArgs(const std::vector<std::string>& args);
std::string usageText();

std::unique_ptr<QuoteSource> makeSource(const ServerOptions& options, QuoteSource::LogSink log);

class QuoteServer {
public:
    using LogSink = QuoteSource::LogSink;

    // log receives one line per request, without a newline; by default stderr.
    explicit QuoteServer(ServerOptions options, LogSink log = {});
    ~QuoteServer();
    QuoteServer(const QuoteServer&) = delete;
    QuoteServer& operator=(const QuoteServer&) = delete;

    int start();
    void stop();
    int port() const { return m_port; }
    const QuoteSource& source() const { return *m_source; }

    // A time-stamped line of the server's own.
    void note(const std::string& text);

private:
    void logLine(const std::string& method, const std::string& target, const std::string& status);
    void delay();
    HttpResponse handle(const HttpRequest& req);

    ServerOptions m_options;
    LogSink m_log;
    std::mutex m_logMutex;
    std::unique_ptr<QuoteSource> m_source;
    std::unique_ptr<HttpFront> m_front;
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stopping = false;
    int m_port = -1;
};

}  // namespace quoteserver
