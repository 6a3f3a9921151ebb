// quoteserver --source twse against a fake of the exchange's endpoint on
// loopback: answers kept from the real one, failures of every kind, the
// session cookie and HTTPS.
#include "server/quoteserver.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <unistd.h>

#include "tests/server/feeddouble.h"
#endif

#include "tests/server/feedtest.h"
#include "tests/server/gatewayserver.h"
#include "tests/server/pagetable.h"
#include "tests/support/testenv.h"

using namespace quoteserver;
using namespace std::chrono_literals;

namespace {

// Drives a whole quoteserver over real sockets and in real time, and judges it by the table rows
// of its pages, the queries the fake feed recorded and the feed lines in its log. Each test builds
// the FakeFeed, sets its reply and only then builds a GatewayServer on its URL, so that the
// gateway is gone before the feed it calls. The fake's handlers run on the server's threads and
// share their state with the test through a mutex. The sleeps are chosen against the back-off and
// cache time given to the gateway, so changing one means working out the other again.
enum class Mode { Answer, Status500, Garbage, Slow, Expiring };

// The endpoint: /stock/index.jsp hands out a session cookie, the quote
// script answers with `body` or misbehaves as `mode` says.
class FakeFeed {
public:
    // A server passed in is borrowed and must outlive this object; otherwise the fake makes its
    // own. The port is bound before the thread starts, so url() is right as soon as the
    // constructor returns, and the wait for is_running() means that stop() in the destructor finds
    // a running server to end.
    explicit FakeFeed(httplib::Server* server = nullptr)
        : m_own(server ? nullptr : new httplib::Server), m_server(server ? server : m_own.get()) {
        m_server->Get("/stock/index.jsp", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            ++startCalls;
            // A new session has its one good call in Expiring mode still ahead.
            m_used = false;
            res.set_header("Set-Cookie",
                           "JSESSIONID=s" + std::to_string(++m_session) + "; Path=/; HttpOnly");
            res.set_content("<html></html>", "text/html");
        });
        m_server->Get(
            "/stock/api/getStockInfo.jsp",
            [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running()) std::this_thread::sleep_for(1ms);
    }
    // stop() has to come first: it makes listen_after_bind() return, without which join() would
    // wait for ever.
    ~FakeFeed() {
        m_server->stop();
        m_thread.join();
    }

    std::string url(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port);
    }
    // Takes effect from the next query; one already being answered has its own copy. Leaving out
    // the body clears the former one.
    void set(Mode mode, std::string body = {}) {
        std::lock_guard lock(m_mutex);
        m_mode = mode;
        m_body = std::move(body);
    }
    // What one query carried, with the parameters already URL-decoded. A parameter or header that
    // was not sent is an empty string.
    struct Seen {
        std::string exCh, json, delay, stamp, cookie;
    };
    // Returns a copy, since a handler may append to the list while the test reads it.
    std::vector<Seen> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    // Counts fetches of the start page, which seen() does not include. Atomic because tests read
    // it without the mutex.
    std::atomic<int> startCalls{0};

private:
    // Records the query before choosing a reply, so failed calls count in seen() too. Mode and
    // body are copied under the lock and the reply is made outside it, so a slow answer does not
    // hold up set() or seen().
    void answer(const httplib::Request& req, httplib::Response& res) {
        Mode mode;
        std::string body;
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back({req.get_param_value("ex_ch"), req.get_param_value("json"),
                              req.get_param_value("delay"), req.get_param_value("_"),
                              req.get_header_value("Cookie")});
            mode = m_mode;
            body = m_body;
            // With cookie s1 the first call is good and sets m_used; the second, still with s1,
            // gets the 5001 body. Only a visit to the start page, which hands out s2, makes a call
            // good again. A call with an old cookie uses up the session as well.
            if (mode == Mode::Expiring) {
                // Only the newest session is good, and only for one call.
                const bool good = !m_used && req.get_header_value("Cookie") ==
                                                 "JSESSIONID=s" + std::to_string(m_session);
                m_used = true;
                // The HTTP status stays 200: the expiry shows only in the rtcode of the body.
                if (!good) body = R"({"rtcode":"5001","rtmessage":"Session expired"})";
            }
        }
        switch (mode) {
            case Mode::Status500:
                res.status = 500;
                res.set_content("<html>error</html>", "text/html");
                return;
            case Mode::Garbage:
                // Status and content type look like a good answer, so only parsing the body can
                // tell that it is none.
                res.set_content("\x1F\x8B garbage \xFF", "application/json");
                return;
            case Mode::Slow:
                // Has to outlast the gateway's patience with the feed. If the gateway waited it
                // out, it would get the test's empty body and log "not JSON" instead of "cannot
                // reach".
                std::this_thread::sleep_for(800ms);
                break;
            default:
                break;
        }
        res.set_content(body, "application/json;charset=UTF-8");
    }

    // Must stay declared before m_server, whose initialiser reads it. Null when the server is
    // borrowed.
    std::unique_ptr<httplib::Server> m_own;
    httplib::Server* m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    Mode m_mode = Mode::Answer;
    std::string m_body;
    int m_session = 0;
    bool m_used = false;
    std::vector<Seen> m_seen;
};

// A free loopback port with nothing listening on it.
std::string refusingUrl() {
    httplib::Server s;
    // listen_after_bind() is never called, so no request to this port is answered.
    const int port = s.bind_to_any_port("127.0.0.1");
    return "http://127.0.0.1:" + std::to_string(port);
}

using feedtest::GatewayServer;

// A gateway that calls whenever a call is due: no spacing and no request
// window, a back-off and a cache time of the test's.
ServerOptions unspaced(std::chrono::milliseconds backoff,
                       std::chrono::milliseconds cacheFor = GatewayOptions{}.cacheFor) {
    ServerOptions o;
    o.exchange.gateway.cacheFor = cacheFor;
    o.exchange.gateway.backoffFirst = backoff;
    // With no spacing and a window of 1000 requests, more than these tests make, only the cache
    // time and the back-off decide when the next call goes out.
    o.exchange.gateway.minSpacing = 0ms;
    o.exchange.gateway.maxRequests = 1000;
    return o;
}

TEST(TwseHttp, OneCallServesTheKeptAnswer) {
    FakeFeed feed;
    feed.set(Mode::Answer, feedtest::fixture("tse_otc_limitup_20260731.json"));
    GatewayServer gw(feed.url());
    const pagetest::Rows rows = gw.rows("6547&&=2330");
    // The header row and one row per code, in the order of the request.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "交易");
    EXPECT_EQ(rows[1][1], "高端疫苗");
    // Last price and change are joined so that one comparison checks both.
    EXPECT_EQ(rows[1][5] + rows[1][7], "45.80▲0.20");
    EXPECT_EQ(rows[2][1], "台積電");
    EXPECT_EQ(rows[2][5] + rows[2][7], "2425.00▲220.00");
    // 2425.00 after a rise of 220.00 means a reference price of 2205.00, so the rise is just under
    // 10 percent: limit up.
    EXPECT_EQ(rows[2][10], "漲停");

    // Many more requests within 5 s: the feed is not asked again.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(gw.rows("2330&&=6547").size(), 3u);
    const auto seen = feed.seen();
    ASSERT_EQ(seen.size(), 1u);
    // Each code is asked for on both boards, tse and otc, so two codes make four entries. The
    // order is that of the first request, not of the later ones with the codes swapped.
    EXPECT_EQ(seen[0].exCh, "tse_6547.tw|otc_6547.tw|tse_2330.tw|otc_2330.tw");
    EXPECT_EQ(seen[0].json, "1");
    EXPECT_EQ(seen[0].delay, "0");
    // Needed beside the next check, which an empty stamp would pass: it has no character that is
    // not a digit.
    EXPECT_FALSE(seen[0].stamp.empty());
    EXPECT_EQ(seen[0].stamp.find_first_not_of("0123456789"), std::string::npos);
    // The start page was visited before the query, and its cookie sent along.
    EXPECT_EQ(seen[0].cookie, "JSESSIONID=s1");
    EXPECT_EQ(feed.startCalls, 1);
    EXPECT_TRUE(gw.feedLines().empty());
}

TEST(TwseHttp, NoTradeYetShowsThePreviousClose) {
    FakeFeed feed;
    // The blank lines in front of the JSON must not make the answer a failure. Price "-" with
    // volume "0" means no trade today, so the previous close of 577.00 is shown with no change.
    feed.set(Mode::Answer, "\r\n\r\n" + feedtest::answer("2330", "-", "7", "20260731", "台積電",
                                                         "577.0000", "0"));
    GatewayServer gw(feed.url());
    const pagetest::Rows rows = gw.rows("2330");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], "台積電(昨)");
    EXPECT_EQ(rows[1][5] + rows[1][7], "577.00　0.00");
    EXPECT_EQ(rows[1][11], "尚無成交");
}

TEST(TwseHttp, FailuresOfEveryKindAreOneLogLineAndAPageWithoutPrices) {
    struct Case {
        const char* name;
        Mode mode;
        std::string url;  // empty: the fake's
        const char* logSays;
    };
    std::vector<Case> cases = {
        {"500", Mode::Status500, "", "HTTP 500"},
        {"garbage", Mode::Garbage, "", "not JSON"},
        {"slow", Mode::Slow, "", "cannot reach"},
        {"refused", Mode::Answer, refusingUrl(), "cannot reach"},
    };
#ifndef _WIN32
    // Lives outside the loop because its case runs last and needs it still answering.
    feeddouble::Resetter resetter;
    cases.push_back({"reset", Mode::Answer, resetter.url(), "cannot reach"});
#endif
    for (const Case& c : cases) {
        FakeFeed feed;
        feed.set(c.mode);
        // The 50 ms pauses below outlast the first back-off, so several calls can fail, and still
        // only one line may be logged.
        const ServerOptions o = unspaced(10ms);
        GatewayServer gw(c.url.empty() ? feed.url() : c.url, o);
        for (int i = 0; i < 3; ++i) {
            const pagetest::Rows rows = gw.rows("2330&&=6547");
            ASSERT_EQ(rows.size(), 3u) << c.name;
            // Without an answer the code stands in for the name.
            EXPECT_EQ(rows[1][1], "2330") << c.name;
            EXPECT_EQ(rows[1][5], "") << c.name;
            EXPECT_EQ(rows[1][11], "無資料") << c.name;
            std::this_thread::sleep_for(50ms);
        }
        const auto lines = gw.feedLines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(c.logSays), std::string::npos) << c.name << ": " << lines[0];
    }
}

TEST(TwseHttp, RecoveryIsLoggedOnceAndServesPricesAgain) {
    FakeFeed feed;
    feed.set(Mode::Answer, feedtest::fixture("tse_2330_close_20231222.json"));
    // A cache time of 10 ms makes the price due again within each 40 ms pause, so the calls really
    // meet the 500s.
    const ServerOptions o = unspaced(10ms, 10ms);
    GatewayServer gw(feed.url(), o);
    EXPECT_EQ(gw.rows("2330")[1][5], "582.00");
    feed.set(Mode::Status500);
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(40ms);
        // The last good values stay.
        EXPECT_EQ(gw.rows("2330")[1][5], "582.00");
    }
    feed.set(Mode::Answer, feedtest::fixture("tse_2330_intraday_20170724.json"));
    std::this_thread::sleep_for(300ms);  // past any back-off of the three failures
    // A price that differs from the first fixture's can only come from a call made after the
    // recovery.
    EXPECT_EQ(gw.rows("2330")[1][5], "214.50");
    const auto lines = gw.feedLines();
    // One line for the start of the outage and one for its end, however many calls failed between.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("HTTP 500"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("answering again"), std::string::npos) << lines[1];
}

// Real time, but the wall clock starts on a Friday at 10:00 in Taipei.
class InSession : public GatewayClock {
public:
    // The stale mark is shown only in trading hours, so with the real wall clock the result would
    // depend on when the test runs. The steady clock supplies the elapsed time, and the cast is
    // there because its ticks may be finer than the system clock's.
    std::chrono::system_clock::time_point wallNow() const override {
        return feedtest::ManualClock::fridayTen() +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(
                   std::chrono::steady_clock::now() - m_start);
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

TEST(TwseHttp, StaleMarkOnThePageComesAndGoes) {
    FakeFeed feed;
    feed.set(Mode::Answer, feedtest::answer("2330", "582.0000", "1"));
    ServerOptions o = unspaced(10ms, 10ms);
    o.exchange.gateway.staleAfter = 300ms;
    o.exchange.clock = std::make_shared<InSession>();
    GatewayServer gw(feed.url(), o);
    pagetest::Rows rows = gw.rows("2330");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], "台積電");
    EXPECT_EQ(rows[1][12], "");
    feed.set(Mode::Status500);
    // Longer than staleAfter, with no good answer in between.
    std::this_thread::sleep_for(400ms);
    rows = gw.rows("2330");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], "台積電(舊)");
    EXPECT_EQ(rows[1][5] + rows[1][7], "582.00▲5.00") << "the last good values stay";
    // The time of the last new snapshot, in whole seconds. It holds as long as the first answer
    // arrives within a second of the clock's creation.
    EXPECT_EQ(rows[1][12], "10:00:00");
    feed.set(Mode::Answer, feedtest::answer("2330", "583.0000", "2"));
    // Doubling from 10 ms, the calls fail at about 0, 10, 30, 70, 150 and 310 ms, which puts the
    // next one near 630 ms at the latest; the page is read after 700 ms.
    std::this_thread::sleep_for(300ms);  // past the back-off
    rows = gw.rows("2330");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], "台積電");
    EXPECT_EQ(rows[1][5], "583.00");
    EXPECT_EQ(rows[1][12], "");
}

// A call is never repeated at once: an expired session fails the call, and
// the next one, after the back-off, starts a new session.
TEST(TwseHttp, AnExpiredSessionIsRenewedByTheNextCall) {
    FakeFeed feed;
    feed.set(Mode::Expiring, feedtest::fixture("tse_2330_close_20231222.json"));
    // Counted from the first call: the second goes out at about 300 ms, when the cache time is
    // over, and fails; the third at about 600 ms, after the back-off, with a new cookie. The
    // checks at 450 and 850 ms fall between these and before a fourth call near 900 ms, which
    // would find s2 used up and log another line.
    const ServerOptions o = unspaced(300ms, 300ms);
    GatewayServer gw(feed.url(), o);
    EXPECT_EQ(gw.rows("2330")[1][5], "582.00");
    std::this_thread::sleep_for(450ms);
    // The second call found the session expired: no retry within the back-off.
    EXPECT_EQ(feed.seen().size(), 2u);
    EXPECT_EQ(feed.startCalls, 1);
    EXPECT_EQ(gw.rows("2330")[1][5], "582.00") << "the last good values stay";
    std::this_thread::sleep_for(400ms);
    const auto seen = feed.seen();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1].cookie, "JSESSIONID=s1");
    EXPECT_EQ(seen[2].cookie, "JSESSIONID=s2");
    EXPECT_EQ(feed.startCalls, 2);
    const auto lines = gw.feedLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("5001"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("answering again"), std::string::npos) << lines[1];
}

TEST(TwseHttp, ABadAnswerIsNotRetriedAndTheNextCallStartsANewSession) {
    FakeFeed feed;
    feed.set(Mode::Garbage);
    const ServerOptions o = unspaced(400ms);
    // The calls come at about 0 and 400 ms, and the next not before 1200 ms since the delay
    // doubles. The checks at 200 and 600 ms therefore see exactly one and two.
    GatewayServer gw(feed.url(), o);
    gw.rows("2330");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(feed.seen().size(), 1u);
    EXPECT_EQ(feed.startCalls, 1);
    std::this_thread::sleep_for(400ms);
    // After the back-off: a new cookie, and the query once.
    EXPECT_EQ(feed.seen().size(), 2u);
    // The failure made the gateway drop its cookie; after a good answer it would have kept using
    // it.
    EXPECT_EQ(feed.startCalls, 2);
}

#ifndef _WIN32
// A self-signed certificate for 127.0.0.1, made with the openssl tool.
struct TestCert {
    std::filesystem::path dir, cert, key;
    bool ok = false;
    TestCert() {
        // The process id keeps test runs going on at the same time out of each other's files.
        dir =
            std::filesystem::temp_directory_path() / ("qd-feed-cert-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        cert = dir / "cert.pem";
        key = dir / "key.pem";
        // -nodes leaves the key without a passphrase, so the server can load it unattended. The
        // address is also given as subjectAltName, which is where a client looks when it checks an
        // IP address.
        const std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
            "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
        // False also when the tool is not installed. Its output is thrown away, so this is the
        // only sign of failure.
        ok = std::system(cmd.c_str()) == 0;
    }
    ~TestCert() { std::filesystem::remove_all(dir); }
};

TEST(TwseHttp, HttpsChecksTheCertificate) {
    TestCert cert;
    if (!cert.ok) QD_SKIP_OR_FAIL("the openssl tool could not make a test certificate");
    httplib::SSLServer tls(cert.cert.c_str(), cert.key.c_str());
    ASSERT_TRUE(tls.is_valid());
    // The same routes over TLS. The fake only borrows the server, so tls is declared first and
    // destroyed after it.
    FakeFeed feed(&tls);
    feed.set(Mode::Answer, feedtest::fixture("tse_2330_close_20231222.json"));
    {
        // Not signed by any authority the system trusts.
        GatewayServer gw(feed.url("https"));
        EXPECT_EQ(gw.rows("2330")[1][11], "無資料");
        const auto lines = gw.feedLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("not trusted"), std::string::npos) << lines[0];
    }
    {
        ServerOptions o;
        // A self-signed certificate is its own issuer, so naming it as the authority is enough to
        // make it pass.
        o.exchange.feed.caFile = cert.cert.string();
        GatewayServer gw(feed.url("https"), o);
        EXPECT_EQ(gw.rows("2330")[1][5], "582.00");
        EXPECT_TRUE(gw.feedLines().empty());
    }
    // Without --twse-ca the system's store is what counts: OpenSSL's default
    // paths, which SSL_CERT_FILE stands in for here.
    ::setenv("SSL_CERT_FILE", cert.cert.c_str(), 1);
    {
        // Built only after the variable is set, so that its certificate check can see it.
        GatewayServer gw(feed.url("https"));
        EXPECT_EQ(gw.rows("2330")[1][5], "582.00");
        EXPECT_TRUE(gw.feedLines().empty());
    }
    ::unsetenv("SSL_CERT_FILE");
}
#endif

TEST(TwseHttp, FeedOptions) {
    const ServerOptions o =
        parseServerArgs({"--source", "twse", "--twse-url", "http://127.0.0.1:9/mis/", "--twse-ca",
                         "/x.pem", "--read-timeout", "2000"});
    EXPECT_EQ(o.source, Source::Twse);
    // Kept as typed; it is parseBaseUrl() that drops trailing slashes.
    EXPECT_EQ(o.exchange.feed.baseUrl, "http://127.0.0.1:9/mis/");
    EXPECT_EQ(o.exchange.feed.caFile, "/x.pem");
    EXPECT_EQ(o.http.headTimeout, 2000ms);
    EXPECT_EQ(parseServerArgs({}).source, Source::Simulated);
    EXPECT_EQ(parseServerArgs({}).exchange.feed.baseUrl, "https://mis.twse.com.tw");

    // The brackets keep the colons of the IPv6 address apart from the one before the port. Both
    // trailing slashes go, so a path starting with a slash can be appended to the prefix.
    const BaseUrl b = parseBaseUrl("https://[::1]:8443/a/b//");
    EXPECT_EQ(b.origin, "https://[::1]:8443");
    EXPECT_EQ(b.prefix, "/a/b");
    // Nothing that would change where the query goes or what it says.
    for (const char* bad :
         {"ftp://x", "mis.twse.com.tw", "https://", "https://user@host", "https://host/p?q=1",
          "https://host/p#f", "https://host/%7C", "https://ho st", "http://host/a b"}) {
        // Refused while the arguments are parsed, before any server exists.
        EXPECT_THROW(parseServerArgs({"--twse-url", bad}), UsageError) << bad;
    }
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--source", "yahoo"}, {"--twse-ca", ""}, {"--read-timeout", "5"}}) {
        EXPECT_THROW(parseServerArgs(bad), UsageError) << bad[0];
    }
}

TEST(TwseHttp, TooManyCodesIsABadRequest) {
    FakeFeed feed;
    GatewayServer gw(feed.url());
    std::string codes = "1000";
    // Starts at 1 and includes the limit, so with the 1000 above there is one code too many. All
    // are different, so dropping duplicates could not bring the number down.
    for (int i = 1; i <= static_cast<int>(kMaxFeedRequestCodes); ++i)
        codes += "&&=" + std::to_string(1000 + i);
    // Not even a header row: the request is refused as a whole, not cut down to the limit.
    EXPECT_TRUE(gw.rows(codes).empty());
    EXPECT_TRUE(feed.seen().empty());
}

}  // namespace
