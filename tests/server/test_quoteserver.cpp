/*
 * Checks the server's command line and then the server itself over real loopback connections. Each
 * HTTP test starts its own RunningServer with the switches it needs, so no state passes from one
 * test to the next. An answer is checked by status and header, then converted from Big5 and
 * searched for the quote table. Log checks go through the helper's log(), which waits, because a
 * line is written only after its answer has gone out. Where the exact bytes of a request matter, a
 * plain socket takes the place of the HTTP client.
 */
#include "server/quoteserver.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "tests/server/pagetable.h"
#include "tests/server/runningserver.h"

using namespace quoteserver;

namespace {

TEST(QuoteServerArgs, Options) {
    const ServerOptions d = parseServerArgs({});
    EXPECT_EQ(d.host, "127.0.0.1");
    EXPECT_EQ(d.port, 8950);
    // Without "--seed" the option stays unset, which is not the same as a seed of 0.
    EXPECT_FALSE(d.simulated.seed);
    EXPECT_EQ(d.fail, FailMode::None);

    // A value may follow its option as the next argument or after "=", and both forms are mixed
    // here. The seed is the largest 64-bit number, so it must not pass through a signed or
    // narrower type.
    const ServerOptions o = parseServerArgs(
        {"--host", "0.0.0.0", "--port=0", "--seed", "18446744073709551615", "--slow", "250",
         "--error-page", "--no-table", "--huge=1000000", "--time", "09:30:05"});
    EXPECT_EQ(o.host, "0.0.0.0");
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.simulated.seed, UINT64_MAX);
    EXPECT_EQ(o.slowMs, 250);
    EXPECT_TRUE(o.errorPage);
    EXPECT_TRUE(o.noTable);
    EXPECT_EQ(o.hugeBytes, 1000000u);
    EXPECT_EQ(o.simulated.fixedTime, "09:30:05");

    EXPECT_EQ(parseServerArgs({"--fail"}).fail, FailMode::Close);
    EXPECT_EQ(parseServerArgs({"--fail=close"}).fail, FailMode::Close);
    EXPECT_EQ(parseServerArgs({"--fail=503"}).fail, FailMode::Status503);
    // "--fail" alone is "close": an option after it stays an option.
    EXPECT_TRUE(parseServerArgs({"--fail", "--no-table"}).noTable);
    EXPECT_TRUE(parseServerArgs({"--help"}).help);
}

TEST(QuoteServerArgs, BadOptionsAreUsageErrors) {
    // The cases cover values just out of range (port 65536, hour 24), trailing characters ("80x"),
    // empty or absent values, a value given to a plain switch, an unknown option and an argument
    // that is no option at all.
    const std::vector<std::vector<std::string>> bad = {
        {"--port", "65536"}, {"--port", "-1"},       {"--port", "80x"},  {"--port"},
        {"--seed", ""},      {"--slow", "-5"},       {"--huge", "0"},    {"--huge", "2000000000"},
        {"--fail=404"},      {"--time", "24:00:00"}, {"--time", "9:30"}, {"--no-table=1"},
        {"--host", ""},      {"--verbose"},          {"2330"},
    };
    for (const auto& args : bad) {
        EXPECT_THROW(parseServerArgs(args), UsageError) << args[0];
    }
    try {
        parseServerArgs({"--port", "abc"});
    } catch (const UsageError& e) {
        // The message has to name the option, so that the user can tell which argument was wrong.
        EXPECT_NE(std::string(e.what()).find("--port"), std::string::npos) << e.what();
    }
    EXPECT_NE(usageText().find("--huge BYTES"), std::string::npos);
}

using servertest::RunningServer;

// Ends in "?=", so a test can append its codes directly; on its own it is a valid query for an
// empty list.
const std::string kPath = "/www/kline/blue_likea.cgi?=";

TEST(QuoteServerHttp, AnswersTheQuotePage) {
    RunningServer r;
    httplib::Client c = r.client();
    // Four codes: a plain one, percent-encoded Big5, an empty one and another plain one. With the
    // header row that makes five rows.
    const std::string target = kPath + "2330&&=%A5%78%BF%6E&&=&&=2317";
    const auto res = c.Get(target);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=big5");
    const std::string page = pagetest::big5ToUtf8(res->body);
    EXPECT_NE(page.find("content=\"text/html; charset=big5\""), std::string::npos);
    const auto rows = pagetest::keyedTable(page);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 5u);
    EXPECT_EQ((*rows)[1][1], "台積電");
    EXPECT_EQ((*rows)[2][1], "台積");  // the decoded Big5 code, shown as its own name
    EXPECT_EQ((*rows)[3][1], "未知");
    EXPECT_EQ((*rows)[4][1], "鴻海");

    const std::vector<std::string> log = r.log(1);
    ASSERT_EQ(log.size(), 1u);
    // The log shows the target as it was sent, with its percent escapes still in place.
    EXPECT_NE(log[0].find(" GET " + target + " 200"), std::string::npos) << log[0];
}

TEST(QuoteServerHttp, EmptyQueryGivesHeaderOnly) {
    RunningServer r;
    const auto res = r.client().Get(kPath);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const auto rows = pagetest::keyedTable(pagetest::big5ToUtf8(res->body));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1u);
}

TEST(QuoteServerHttp, OtherPathsAndBadQueries) {
    RunningServer r;
    httplib::Client c = r.client();
    struct Case {
        std::string target;
        int status;
    };
    // A path other than the quote page gives 404. The right path with no query, or with one that
    // does not start with "=", gives 400.
    const std::vector<Case> cases = {
        {"/", 404},
        {"/www/kline/other.cgi?=2330", 404},
        {"/www/kline/blue_likea.cgi/x?=2330", 404},
        {"/www/kline/blue%5Flikea.cgi?=2330", 404},  // the path is compared undecoded
        {"/www/kline/blue_likea.cgi", 400},
        {"/www/kline/blue_likea.cgi?s=2330", 400},
    };
    for (const Case& k : cases) {
        const auto res = c.Get(k.target);
        ASSERT_TRUE(res) << k.target;
        EXPECT_EQ(res->status, k.status) << k.target;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=big5") << k.target;
        EXPECT_FALSE(pagetest::keyedTable(pagetest::big5ToUtf8(res->body))) << k.target;
    }
    // Asks for as many lines as there were requests, so that log() waits for the last one too.
    const std::vector<std::string> log = r.log(cases.size());
    ASSERT_EQ(log.size(), cases.size());
    EXPECT_NE(log[0].find(" GET / 404"), std::string::npos) << log[0];
}

TEST(QuoteServerHttp, SameSeedSameRequestsSamePages) {
    const std::vector<std::string> targets = {kPath + "2330&&=2317", kPath + "2330",
                                              kPath + "9999&&=2317&&=2330"};
    std::vector<std::string> first, second;
    // Each round starts a new server with the helper's fixed seed and time and sends the same
    // requests in the same order. The order matters, because every request moves the prices of the
    // codes it names.
    for (auto* pages : {&first, &second}) {
        RunningServer r;
        httplib::Client c = r.client();
        for (const std::string& t : targets) {
            const auto res = c.Get(t);
            ASSERT_TRUE(res);
            pages->push_back(res->body);
        }
    }
    EXPECT_EQ(first, second);
    // Equal rounds would prove little if every page were the same, so two different requests must
    // give different pages.
    EXPECT_NE(first[0], first[1]);
}

TEST(QuoteServerHttp, ErrorPageSwitch) {
    ServerOptions o;
    o.errorPage = true;
    RunningServer r(o);
    // The switch covers every path: "/elsewhere" gets 500 here, where it would otherwise get 404.
    for (const std::string& t : {kPath + "2330", std::string("/elsewhere")}) {
        const auto res = r.client().Get(t);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500) << t;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=big5");
        const std::string page = pagetest::big5ToUtf8(res->body);
        EXPECT_NE(page.find("<h1>500 Internal Server Error</h1>"), std::string::npos);
        EXPECT_FALSE(pagetest::keyedTable(page));
    }
}

// The switches whose quote path answers without the quote table.
TEST(QuoteServerHttp, SwitchesWithoutTheTable) {
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*set)(ServerOptions&);
        int status;
    } cases[] = {
        {"no table", [](ServerOptions& o) { o.noTable = true; }, 200},
        {"503, which wins over the error page",
         [](ServerOptions& o) {
             // Both switches are set, and the expected 503 shows which of them the server looks at
             // first.
             o.fail = FailMode::Status503;
             o.errorPage = true;
         },
         503},
    };
    for (const auto& c : cases) {
        ServerOptions o;
        c.set(o);
        RunningServer r(o);
        const auto res = r.client().Get(kPath + "2330");
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        EXPECT_FALSE(pagetest::keyedTable(pagetest::big5ToUtf8(res->body))) << c.name;
    }
}

TEST(QuoteServerHttp, HugeSwitch) {
    ServerOptions o;
    // 3 MiB, or 3145728 bytes. The table must still be readable in a page of that size.
    o.hugeBytes = 3 * 1024 * 1024;
    RunningServer r(o);
    const auto res = r.client().Get(kPath + "2330&&=2454");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_GE(res->body.size(), o.hugeBytes);
    const auto rows = pagetest::keyedTable(pagetest::big5ToUtf8(res->body));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[2][1], "聯發科");
}

TEST(QuoteServerHttp, SlowSwitchDelaysAndTimesOutAShortClient) {
    ServerOptions o;
    // The delay lies between the two read limits used below: far under the client's usual 5 s, but
    // over the 100 ms of the impatient one.
    o.slowMs = 400;
    RunningServer r(o);
    const auto t0 = std::chrono::steady_clock::now();
    const auto res = r.client().Get(kPath + "2330");
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Only the lower bound is checked, since connecting and a busy machine can add any amount of
    // time.
    EXPECT_GE(took, std::chrono::milliseconds(400));
    EXPECT_TRUE(r.client().Get("/nowhere")) << "404s are slow too, but come";

    const auto timedOut = r.client(std::chrono::milliseconds(100)).Get(kPath + "2330");
    EXPECT_FALSE(timedOut);
}

TEST(QuoteServerHttp, FailCloseSendsNothing) {
    ServerOptions o;
    o.fail = FailMode::Close;
    RunningServer r(o);
    const auto res = r.client().Get(kPath + "2330");
    // The connection ends without a response, so the client has an error in place of a result and
    // there is no status to compare.
    EXPECT_FALSE(res);
    const std::vector<std::string> log = r.log(1);
    ASSERT_EQ(log.size(), 1u);
    // The log line ends in "closed" where a status would otherwise stand.
    EXPECT_NE(log[0].find(" GET " + kPath + "2330 closed"), std::string::npos) << log[0];
}

TEST(QuoteServerHttp, BusyPortIsAClearErrorAndStopIsIdempotent) {
    RunningServer r;
    ServerOptions o;
    o.port = r.port();
    // Built directly and not through RunningServer, which would set the port back to 0 and so
    // avoid the clash.
    QuoteServer second(o, [](const std::string&) {});
    try {
        second.start();
        FAIL() << "a second server bound the same port";
    } catch (const ServerError& e) {
        EXPECT_NE(
            std::string(e.what()).find("cannot listen on 127.0.0.1:" + std::to_string(r.port())),
            std::string::npos)
            << e.what();
    }
    r.server().stop();
    // The second call finds the server already stopped and must simply return.
    r.server().stop();
    EXPECT_FALSE(r.client(std::chrono::milliseconds(300)).Get(kPath + "2330"))
        << "a stopped server answers nothing";
}

#ifndef _WIN32
// One request sent as raw bytes, as a browser sends an address it does not encode.
std::string rawGet(int port, const std::string& target) {
    // Returns the whole answer, headers included, or an empty string when connecting or sending
    // fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each read to five seconds, so a server that does not answer fails the test and does
    // not hang it.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // "Connection: close" makes the server end the connection after its answer. That brings
        // recv() to 0 and ends the loop below; a connection kept open would hold it until a
        // time-out.
        const std::string req =
            "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        if (::send(fd, req.data(), req.size(), 0) == static_cast<ssize_t>(req.size())) {
            char buf[4096];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                answer.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

TEST(QuoteServerHttp, RawBytesInTheTarget) {
    RunningServer r;
    // The first code holds raw Big5 bytes, a control byte and a letter; the second is the same
    // Big5 character percent-encoded. Both forms must decode to the same character.
    const std::string answer = rawGet(r.port(), kPath + "\xA5\x78\x01Z&&=%A5%78");
    // rfind() with position 0 matches only at the start, so this tests the status line.
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 100);
    const auto rows =
        pagetest::keyedTable(pagetest::big5ToUtf8(answer.substr(answer.find("\r\n\r\n") + 4)));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[1][2], "台\x01Z");
    EXPECT_EQ((*rows)[2][2], "台");
    const std::vector<std::string> log = r.log(1);
    ASSERT_EQ(log.size(), 1u);
    // Bytes that are not printable ASCII are logged as "\x" and two hex digits: 0xA5 and 0x01 are
    // escaped, while 0x78 is the letter x and stays. A raw control byte therefore does not reach
    // the log line.
    EXPECT_NE(log[0].find("=\\xA5x\\x01Z&&=%A5%78 200"), std::string::npos) << log[0];
}
#endif

}  // namespace
