/*
 * Turns the command line into ServerOptions, makes the quote source they name, and serves it
 * through an HTTP front whose hooks call back into QuoteServer. A request goes to handle(), which
 * applies the test switches first, then checks method, path, query and number of codes, and only
 * then asks the source for a page. One mutex keeps log lines from request workers and the source
 * apart; another guards the flag that cuts a delay short. start() binds before anything runs and
 * starts the source before the front; stop() ends them in that same order, so no worker is left
 * waiting on the source.
 */
#include "server/quoteserver.h"

#include "server/localtime.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>

namespace quoteserver {

namespace {

// Enough to exceed any page-size cap a client has, without exhausting memory.
constexpr std::size_t kMaxHugeBytes = std::size_t(256) << 20;
// Ten minutes, 600000 ms: the upper bound of both --slow and --read-timeout.
constexpr int kMaxSlowMs = 10 * 60 * 1000;

// from_chars takes no leading blank or plus sign and reads base 10, so "080" is 80. It stops at
// the first byte that does not fit, hence the test of ptr: "80x" yields 80 with ptr at the x and
// is refused. A value too large for T comes back as an error in ec, not clamped.
template <typename T>
T parseNumber(const std::string& option, const std::string& text, T lo, T hi) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < lo || value > hi)
        throw UsageError(option + ": expected a number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", got \"" + text + "\"");
    return value;
}

bool isTimeText(const std::string& t) {
    // The length is tested first, so the fixed indexes below stay inside the text.
    if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
    for (std::size_t i : {0, 1, 3, 4, 6, 7})
        if (t[i] < '0' || t[i] > '9') return false;
    // Hours need both digits: "23" gives 23 and passes, "24" gives 24 and fails. For minutes and
    // seconds the tens digit alone decides, so 59 is the highest and a leap second's 60 is
    // refused.
    return (t[0] - '0') * 10 + (t[1] - '0') < 24 && t[3] < '6' && t[6] < '6';
}

// Keeps a log line one line whatever bytes a text holds: control bytes are
// written as \xNN, and unless the text is kept as UTF-8, so are the bytes
// from 7F up and the backslash, which leaves a request's target plain ASCII
// and unambiguous.
std::string printable(std::string_view s, bool keepUtf8 = false) {
    std::string out;
    // Read as unsigned char: where char is signed, a byte such as E5 would be negative, fail the
    // range tests and print as more than two hex digits.
    for (unsigned char c : s) {
        const bool plain = keepUtf8 ? c >= 0x20 && c != 0x7F : c >= 0x20 && c < 0x7F && c != '\\';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Shared by handle() and the refuse hook in start(), so both kinds of error answer have the same
// form.
HttpResponse errorPage(int status, std::string_view message) {
    HttpResponse res;
    res.status = status;
    res.contentType = "text/html; charset=big5";
    res.body = buildErrorPage(status, reasonPhrase(status), message);
    return res;
}

// Seconds and milliseconds come from one reading of the clock; two readings could straddle a
// second and give a stamp that jumps back.
std::string stampNow() {
    const auto now = std::chrono::system_clock::now();
    const std::tm tm = localTime(std::chrono::system_clock::to_time_t(now));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
    return stamp;
}

// Adds options of a kind to the command line, in the group named last.
struct OptionAdder {
    CLI::App& app;
    std::string group = "Options";

    // number() and choice() both end up here, so CLI11 hands over every such value as plain text
    // and set does the checking. set runs inside app.parse(), and a UsageError it throws passes
    // through parseServerArgs unchanged.
    CLI::Option* text(const std::string& name, const std::string& typeName, const std::string& help,
                      std::function<void(const std::string&)> set) {
        return app.add_option_function<std::string>(name, std::move(set), help)
            ->type_name(typeName)
            ->group(group);
    }
    // The lambda copies name, bounds and set because it runs during parsing, after this call has
    // returned. lo and hi must have the same type, as both deduce T.
    template <typename T, typename Set>
    CLI::Option* number(const std::string& name, T lo, T hi, const std::string& typeName,
                        const std::string& help, Set set) {
        return text(name, typeName, help, [name, lo, hi, set](const std::string& v) {
            set(parseNumber(name, v, lo, hi));
        });
    }
    // One of the named values, stored in into.
    template <typename T>
    CLI::Option* choice(const std::string& name, const std::string& typeName,
                        const std::string& help, std::vector<std::pair<std::string, T>> values,
                        T& into) {
        // into is held by reference, so the options it belongs to must outlive the parse.
        return text(name, typeName, help, [name, values, &into](const std::string& v) {
            std::string names;
            for (const auto& [text, value] : values) {
                if (text == v) {
                    into = value;
                    return;
                }
                // An empty name adds nothing and leaves names empty, so no separator follows it:
                // "", "close" and "503" give "close or 503".
                names += (names.empty() ? "" : " or ") + text;
            }
            throw UsageError(name + ": expected " + names + ", got \"" + v + "\"");
        });
    }
    // Without disable_flag_override CLI11 would accept a value, as in --no-table=false.
    CLI::Option* flag(const std::string& name, bool& into, const std::string& help) {
        return app.add_flag(name, into, help)->disable_flag_override()->group(group);
    }
};

void addServingOptions(OptionAdder& add, ServerOptions& o) {
    add.text("--host", "ADDR", "address to listen on (default 127.0.0.1)",
             [&o](const std::string& v) {
                 if (v.empty()) throw UsageError("--host: empty address");
                 o.host = v;
             });
    add.number("--port", 0, 65535, "N",
               "port (default 8950; 0 picks a free one). The first line on\n"
               "stdout is \"listening on ADDR:PORT\".",
               [&o](int v) { o.port = v; });
    // The casts give lo and hi one type. Any given seed fills the optional, so --seed 0 is a fixed
    // seed and not a request for a random one.
    add.number("--seed", std::uint64_t(0), UINT64_MAX, "N",
               "seed of the simulated prices (default: random, printed on stderr)",
               [&o](std::uint64_t v) { o.simulated.seed = v; });
    add.text("--time", "HH:MM:SS", "show this trade time instead of the clock (reproducible pages)",
             [&o](const std::string& v) {
                 if (!isTimeText(v))
                     throw UsageError("--time: expected HH:MM:SS, got \"" + v + "\"");
                 o.simulated.fixedTime = v;
             });
    add.choice("--source", "SRC",
               "where prices come from: sim (simulated, the default) or twse,\n"
               "the Taiwan Stock Exchange's public real-time quotes (needs\n"
               "internet; listed and OTC stocks; the codes asked for in\n"
               "the last ten minutes are kept fresh, 24 to a call)",
               {{"sim", Source::Simulated}, {"twse", Source::Twse}}, o.source);
    add.text(
        "--twse-url", "URL",
        "base URL of the exchange's feed (default " + std::string(kDefaultFeedUrl) + ")",
        [&o](const std::string& v) {
            try {
                // Called only for its check: the result is dropped and the text kept as given, to
                // be parsed again when the feed client is built.
                parseBaseUrl(v);
            } catch (const std::invalid_argument& e) {
                throw UsageError("--twse-url: " + std::string(e.what()) + ", got \"" + v + "\"");
            }
            o.exchange.feed.baseUrl = v;
        });
    add.text("--twse-ca", "FILE", "trust these CA certificates instead of the system's",
             [&o](const std::string& v) {
                 if (v.empty()) throw UsageError("--twse-ca: empty file name");
                 o.exchange.feed.caFile = v;
             });
    add.number("--read-timeout", 100, kMaxSlowMs, "MS",
               "a request must arrive whole within MS milliseconds\n"
               "(default 5000); slower clients get 408",
               [&o](int v) { o.http.headTimeout = std::chrono::milliseconds(v); });
}

void addTestSwitches(OptionAdder& add, ServerOptions& o) {
    // The group applies to options added from here on, so this must run after addServingOptions().
    add.group = "Switches for tests";
    add.number("--slow", 0, kMaxSlowMs, "MS", "delay every answer by MS milliseconds",
               [&o](int v) { o.slowMs = v; });
    // Its value is optional: "--fail" alone (the empty value, which the
    // error text does not name) is "close", and an option after it stays an
    // option.
    add.choice("--fail", "[close|503]",
               "read each request and close the connection without an answer;\n"
               "--fail=503: answer every request with 503 Service Unavailable",
               {{"", FailMode::Close}, {"close", FailMode::Close}, {"503", FailMode::Status503}},
               o.fail)
        ->expected(0, 1);
    add.flag("--error-page", o.errorPage, "answer every request with 500 and an HTML error page");
    add.flag("--no-table", o.noTable, "serve the quote page without the quote table");
    // The lower bound is 1, so 0 remains the mark of an option not given.
    add.number("--huge", std::size_t(1), kMaxHugeBytes, "BYTES",
               "pad the quote page with extra markup to at least BYTES",
               [&o](std::size_t v) { o.hugeBytes = v; });
    add.flag("-h,--help", o.help, "show this help");
}

// The command line's one description: the parser and --help both come from
// it. Values are checked here, so every bad one is a UsageError that names
// its option; numbers are whole decimal numbers within bounds, since CLI11's
// own conversion takes octal and hex and clamps what overflows.
void describeOptions(CLI::App& app, ServerOptions& o) {
    app.name("quoteserver");
    app.description(
        "Demo quote server: answers GET /www/kline/blue_likea.cgi?=CODE&&=CODE...\n"
        "with a Big5 HTML page holding the quote table keyed \"交易\".");
    app.get_formatter()->label("Usage", "usage");
    app.get_formatter()->label("OPTIONS", "options");
    app.get_formatter()->column_width(19);
    // Takes away CLI11's built-in help flag. It would clash with the --help added above, and it
    // reports itself by throwing a ParseError, which parseServerArgs would turn into a UsageError.
    app.set_help_flag();
    // Unknown arguments are gathered in remaining() instead of making the parse throw, so
    // parseServerArgs can word that error itself.
    app.allow_extras();
    OptionAdder add{app};
    addServingOptions(add, o);
    addTestSwitches(add, o);
}

}  // namespace

ServerOptions parseServerArgs(const std::vector<std::string>& args) {
    ServerOptions o;
    CLI::App app;
    describeOptions(app, o);
    // CLI11 takes a vector's arguments from the back, so they must go in last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Only CLI11's own complaints, such as a missing value, are caught here.
        throw UsageError(e.what());
    }
    if (!app.remaining().empty())
        throw UsageError("unknown option \"" + app.remaining().front() + "\" (see --help)");
    return o;
}

// The options are a throwaway that describeOptions can bind to; nothing is parsed, so no setter
// runs.
std::string usageText() {
    ServerOptions o;
    CLI::App app("", "quoteserver");
    describeOptions(app, o);
    return app.help();
}

std::unique_ptr<QuoteSource> makeSource(const ServerOptions& options, QuoteSource::LogSink log) {
    if (options.source == Source::Simulated)
        return std::make_unique<SimulatedSource>(options.simulated);
    try {
        // An address can still be refused here: options may be filled in without the parser, and
        // the feed client tests more than parseBaseUrl does.
        return std::make_unique<ExchangeSource>(options.exchange, std::move(log));
    } catch (const std::invalid_argument& e) {
        throw UsageError("--twse-url: " + std::string(e.what()));
    }
}

QuoteServer::QuoteServer(ServerOptions options, LogSink log)
    : m_options(std::move(options)), m_log(std::move(log)) {
    if (!m_log) {
        m_log = [](const std::string& line) {
            // Text and newline go out in one write, so other output to stderr is less likely to
            // land between them.
            const std::string out = line + "\n";
            std::fwrite(out.data(), 1, out.size(), stderr);
            std::fflush(stderr);
        };
    }
    // The source logs through note(), which uses m_log, so the sink must be settled before the
    // source is made.
    m_source = makeSource(m_options, [this](const std::string& line) { note(line); });
}

// The hooks and the source's sink hold this, so serving has to end before the members go. Without
// a running front this does nothing.
QuoteServer::~QuoteServer() {
    stop();
}

void QuoteServer::logLine(const std::string& method, const std::string& target,
                          const std::string& status) {
    const std::string line =
        stampNow() + " " + printable(method) + " " + printable(target) + " " + status;
    // The sink is called by one thread at a time and needs no lock of its own, but it must not
    // call note(), which would wait for this same mutex.
    std::lock_guard lock(m_logMutex);
    m_log(line);
}

void QuoteServer::note(const std::string& text) {
    // Feed texts are UTF-8 and kept; only control bytes are escaped.
    const std::string line = stampNow() + " " + printable(text, true);
    std::lock_guard lock(m_logMutex);
    m_log(line);
}

void QuoteServer::delay() {
    if (m_options.slowMs <= 0) return;
    // Interrupted by stop(), so a long delay does not hold it up.
    std::unique_lock lock(m_stopMutex);
    // The wait gives up the mutex, so many requests can be delayed at once. The predicate ignores
    // stray wake-ups and returns at once when stopping has already begun: with slowMs 5000 and a
    // stop() after 1000 ms, the wait ends at 1000.
    m_stopWake.wait_for(lock, std::chrono::milliseconds(m_options.slowMs),
                        [this] { return m_stopping; });
}

// The order of the tests is the precedence of the switches: a delay applies to all that follows,
// Close and Status503 come before errorPage, and all of them before the request is even looked at.
HttpResponse QuoteServer::handle(const HttpRequest& req) {
    delay();
    if (m_options.fail == FailMode::Close) {
        HttpResponse res;
        res.abort = true;
        return res;
    }
    if (m_options.fail == FailMode::Status503)
        return errorPage(503, "報價系統忙碌中，請稍後再試。");
    if (m_options.errorPage) return errorPage(500, "報價系統發生錯誤，暫時無法提供報價。");
    if (req.method != "GET" && req.method != "HEAD") {
        HttpResponse res = errorPage(405, "只接受 GET 與 HEAD 請求。");
        res.headers.emplace_back("Allow", "GET, HEAD");
        return res;
    }
    // The raw target: the query "=2330&&=2317" is no list of named parameters.
    const std::string_view target = req.target;
    const std::size_t mark = target.find('?');
    // Without a '?' mark is npos and substr yields the whole target, so the bare path still
    // matches.
    if (target.substr(0, mark) != kQuotePath)
        return errorPage(404, "找不到網頁：" + std::string(target.substr(0, mark)));
    // The case without '?' is split off because npos + 1 wraps to 0, and the path itself would be
    // parsed as the query.
    const std::optional<std::vector<std::string>> codes =
        parseQuery(mark == target.npos ? std::string_view() : target.substr(mark + 1));
    if (!codes) return errorPage(400, "請求格式應為 /www/kline/blue_likea.cgi?=代號&&=代號");
    std::vector<std::string> texts;
    texts.reserve(codes->size());
    for (const std::string& c : *codes) texts.push_back(codeText(c));
    // Keeps the promise that page() never sees more than maxCodes() codes. The simulated source
    // leaves the limit at the largest size_t, so it turns nothing away here.
    if (texts.size() > m_source->maxCodes())
        return errorPage(400, "一次最多查詢 " + std::to_string(m_source->maxCodes()) + " 檔股票。");
    HttpResponse res;
    res.contentType = "text/html; charset=big5";
    // Only the switches are set; the trade time is left to the source.
    PageOptions page;
    page.withTable = !m_options.noTable;
    page.padTo = m_options.hugeBytes;
    res.body = m_source->page(texts, page);
    return res;
}

int QuoteServer::start() {
    // m_front marks a running server. It is set last, so a failed bind leaves it null and start()
    // may be tried again. It has no lock: start() and stop() must not run at the same time.
    if (m_front) throw ServerError("the quote server is already started");
    HttpHooks hooks;
    hooks.handle = [this](const HttpRequest& req) { return handle(req); };
    // This answer is built without handle(), so the delay and the test switches play no part in
    // it.
    hooks.refuse = [](int status, std::string_view reason) {
        HttpResponse res = errorPage(status, reason);
        res.close = true;
        return res;
    };
    hooks.log = [this](const HttpRequest& req, const std::string& status) {
        // A dash stands in for an empty method or target, so the log line keeps its fields in
        // place.
        logLine(req.method.empty() ? "-" : req.method, req.target.empty() ? "-" : req.target,
                status);
    };
    HttpLimits limits = m_options.http;
    // A source whose requests wait can ask for more workers than configured, never for fewer.
    limits.workers = std::max(limits.workers, m_source->minWorkers());
    auto front = std::make_unique<HttpFront>(std::move(hooks), limits);
    try {
        // Binding comes first: if it fails, the source has not been started and nothing needs
        // undoing. With port 0 the result is the port the system picked.
        m_port = front->listen(m_options.host, m_options.port);
    } catch (const std::runtime_error& e) {
        throw ServerError("cannot listen on " + m_options.host + ":" +
                          std::to_string(m_options.port) + ": " + e.what());
    }
    {
        std::lock_guard lock(m_stopMutex);
        // Needed after an earlier stop(): a flag still set would make every delay() return at
        // once.
        m_stopping = false;
    }
    // Before the front, since page() may be called as soon as requests are served.
    m_source->start();
    front->start();
    m_front = std::move(front);
    return m_port;
}

void QuoteServer::stop() {
    // Makes a second stop(), or one without start(), harmless.
    if (!m_front) return;
    {
        std::lock_guard lock(m_stopMutex);
        // Set under the mutex, so a delay() that has just tested the flag but not yet gone to
        // sleep cannot miss the wake-up.
        m_stopping = true;
    }
    m_stopWake.notify_all();
    // The requests waiting on the source and its call under way end first,
    // so the workers are free to stop.
    m_source->stop();
    m_front->stop();
    // Lets start() be called again; m_port keeps its last value.
    m_front.reset();
}

}  // namespace quoteserver
