// The quote server left running: bounded per-code state, slow clients,
// pipelined and malformed requests.
#include "server/quoteserver.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "tests/server/pagetable.h"
#include "tests/server/runningserver.h"

using namespace quoteserver;
using namespace std::chrono_literals;

namespace {

// Checks that a server left running stays bounded and responsive: first QuoteBook alone, flooded
// with new codes, then a RunningServer over loopback. The server tests mostly use raw sockets,
// because they send malformed, pipelined or unfinished requests. Their bytes go out with sendAll,
// readUntilClosed gathers the reply, and splitAnswers cuts it into answers. That reading ends
// early only when the server closes the connection, so each exchange finishes with a request or a
// timeout that makes it close.
TEST(QuoteBookBound, KeepsABoundedNumberOfCodes) {
    QuoteBook book(5, 1000);
    // A watched code asked for now and then among a flood of new ones keeps its walk.
    QuoteBook reference(5);
    // Both books get the same first argument, and reference sees only 2330. Equal prices in every
    // round therefore show that the flood neither reset nor shifted the watched code's walk.
    std::vector<Quote> watched, expected;
    for (int i = 0; i < 200; ++i) {
        std::vector<std::string> codes;
        // The names run from n0 to n9999 without a repeat, ten times as many codes as the bound.
        for (int k = 0; k < 50; ++k) codes.push_back("n" + std::to_string(i * 50 + k));
        book.request(codes);
        // The bound may be passed by the size of one request, here 1000 + 50, because a request is
        // answered whole.
        EXPECT_LE(book.codesKept(), 1000u + 50u);
        watched.push_back(book.request({"2330"})[0]);
        expected.push_back(reference.request({"2330"})[0]);
    }
    EXPECT_LE(book.codesKept(), 1050u);
    for (std::size_t i = 0; i < watched.size(); ++i)
        ASSERT_EQ(watched[i].last, expected[i].last) << i;
    // One request larger than the bound is answered whole.
    std::vector<std::string> many;
    // Three times the bound in a single request. The last quote must be x2999, which shows that
    // nothing was dropped and the order was kept.
    for (int k = 0; k < 3000; ++k) many.push_back("x" + std::to_string(k));
    const auto quotes = book.request(many);
    ASSERT_EQ(quotes.size(), 3000u);
    EXPECT_EQ(quotes[2999].code, "x2999");
}

#ifndef _WIN32
// Opens a blocking connection to the loopback address. It returns -1 on a failed connect, and
// otherwise the caller has to close the descriptor.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The slow clients go on sending after the server has cut them off. MSG_NOSIGNAL turns that into a
// failed send instead of a SIGPIPE, which would end the whole test process.
void sendAll(int fd, const std::string& s) {
    ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
}

// Everything the server sends until it closes, or until `within` passes.
std::string readUntilClosed(int fd, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    std::string all;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the server closed its side and a negative value an error such as a reset.
        // Both end the reading, and what came before is kept.
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

// The head is kept without its closing blank line. The body can be shorter than announced if the
// stream broke off.
struct Answer {
    int status = 0;
    std::string head, body;
};

// Splits a stream of answers by their Content-Length; the answer at
// headAnswer is one to HEAD, which has none of the body it announces.
std::vector<Answer> splitAnswers(std::string s, std::size_t headAnswer = SIZE_MAX) {
    std::vector<Answer> out;
    while (!s.empty()) {
        const std::size_t end = s.find("\r\n\r\n");
        // Leftover bytes that are no complete HTTP/1.1 head end the split, so callers notice them
        // through the number of answers.
        if (end == std::string::npos || s.rfind("HTTP/1.1 ", 0) != 0) break;
        Answer a;
        a.head = s.substr(0, end);
        // "HTTP/1.1 " is 9 characters long, so "HTTP/1.1 404 Not Found" gives "404".
        a.status = std::stoi(s.substr(9, 3));
        const std::size_t cl = a.head.find("Content-Length: ");
        // "Content-Length: " has 16 characters, and stoul stops at the line end after the digits.
        // Without the header the body counts as empty.
        const std::size_t len = cl == std::string::npos ? 0 : std::stoul(a.head.substr(cl + 16));
        s.erase(0, end + 4);
        // out.size() is the index of the answer being read. For the one to HEAD nothing may be
        // taken, or its announced length would swallow the start of the next answer.
        const std::size_t take = out.size() == headAnswer ? 0 : std::min(len, s.size());
        a.body = s.substr(0, take);
        s.erase(0, take);
        out.push_back(a);
    }
    return out;
}

using servertest::RunningServer;

const std::string kQuote = "/www/kline/blue_likea.cgi?=";

TEST(ServerRobustness, PipelinedRequestsAreAnsweredInOrder) {
    RunningServer s;
    const int fd = connectTo(s.port());
    ASSERT_GE(fd, 0);
    // All four requests leave in one send, before anything is read. Only the last asks for the
    // connection to close, which ends the reading below without waiting out the 5 s.
    sendAll(fd, "GET " + kQuote + "2330 HTTP/1.1\r\nHost: x\r\n\r\n" +
                    "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n" + "HEAD " + kQuote +
                    "2317 HTTP/1.1\r\nHost: x\r\n\r\n" + "GET " + kQuote +
                    "2454 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The HEAD request is the third, hence index 2.
    const std::vector<Answer> answers = splitAnswers(readUntilClosed(fd, 5s), 2);
    ::close(fd);
    ASSERT_EQ(answers.size(), 4u);
    const std::vector<int> statuses = {answers[0].status, answers[1].status, answers[2].status,
                                       answers[3].status};
    EXPECT_EQ(statuses, (std::vector<int>{200, 404, 200, 200}));
    const auto name = [](const Answer& a) {
        const auto rows = pagetest::keyedTable(pagetest::big5ToUtf8(a.body));
        // Two rows are the header and the one quote, whose second cell is the name. Anything else
        // gives a placeholder that matches no expected name.
        return rows && rows->size() == 2 ? (*rows)[1][1] : std::string("(no table)");
    };
    EXPECT_EQ(name(answers[0]), "台積電");
    EXPECT_EQ(name(answers[3]), "聯發科");
    EXPECT_TRUE(answers[2].body.empty()) << "HEAD has no body";
    EXPECT_NE(answers[3].head.find("Connection: close"), std::string::npos);
}

TEST(ServerRobustness, BadRequestsAreRefusedCleanly) {
    RunningServer s;
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"not HTTP", "hello\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", 505},
        {"bad header", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
        {"POST",
         "POST " + kQuote + "2330 HTTP/1.1\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc",
         405},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"body too large", "POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", 413},
        {"head too large", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 431},
        {"too many headers",
         "GET / HTTP/1.1\r\n" +
             [] {
                 // The 150 headers come to only 1390 bytes, far less than the case before, so it
                 // is their number and not their size that has to bring the 431.
                 std::string h;
                 for (int i = 0; i < 150; ++i) h += "X-" + std::to_string(i) + ": 1\r\n";
                 return h;
             }() +
             "\r\n",
         431},
    };
    // Every case gets a new connection to the same server, so a bad request that harmed the server
    // would also show in the cases after it.
    for (const Case& c : cases) {
        const int fd = connectTo(s.port());
        ASSERT_GE(fd, 0);
        sendAll(fd, c.request);
        const std::vector<Answer> answers = splitAnswers(readUntilClosed(fd, 5s));
        ::close(fd);
        ASSERT_GE(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].status, c.status) << c.name;
        EXPECT_NE(answers[0].head.find("charset=big5"), std::string::npos) << c.name;
    }
    // A good request before a bad one on the same connection is still answered.
    const int fd = connectTo(s.port());
    // The first request does not ask to close, so the second is read from the same connection. Its
    // protocol is not HTTP, which has to give a 400 and end the connection.
    sendAll(fd, "GET " + kQuote + "2330 HTTP/1.1\r\n\r\nBREW /pot HTCPCP/1.0\r\n\r\n");
    const std::vector<Answer> answers = splitAnswers(readUntilClosed(fd, 5s));
    ::close(fd);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[1].status, 400);
}

TEST(ServerRobustness, SlowClientsDoNotStarveANormalOne) {
    ServerOptions o;
    o.http.headTimeout = 1500ms;
    RunningServer s(o);
    // 200 clients that send their request head a byte at a time.
    const std::string head = "GET " + kQuote + "2330 HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(s.port());
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::thread trickle([&] {
        // The head is 57 bytes and the last one is never sent, so no request is ever complete. At
        // 50 ms a byte the 56 others take at least 2.8 s, well past the 1500 ms allowed for a
        // head.
        for (std::size_t b = 0; b < head.size() - 1; ++b) {
            for (int fd : slow) sendAll(fd, head.substr(b, 1));
            if (std::chrono::steady_clock::now() - t0 > 3s) break;
            std::this_thread::sleep_for(50ms);
        }
    });
    // Meanwhile normal clients are served as always.
    for (int i = 0; i < 5; ++i) {
        // The pauses add up to 500 ms, so with prompt answers all five requests fall within the
        // time in which the slow clients still hold their connections.
        std::this_thread::sleep_for(100ms);
        httplib::Client c = s.client(1s, 1s);
        const auto res = c.Get(kQuote + "2330");
        ASSERT_TRUE(res) << "a normal client starved: " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
    }
    // The thread writes to the same descriptors that are closed below, so it has to end first.
    trickle.join();
    // Each slow client was cut off: a 408 and the end of its connection,
    // although it never stopped sending.
    int refused = 0;
    for (int fd : slow) {
        const std::string got = readUntilClosed(fd, 3s);
        if (got.rfind("HTTP/1.1 408 ", 0) == 0) ++refused;
        ::close(fd);
    }
    EXPECT_EQ(refused, 200);
}

TEST(ServerRobustness, MoreSilentClientsThanRoomLeaveANormalOneServed) {
    ServerOptions o;
    o.http.maxConnections = 50;
    // With 150 silent clients for 50 places and a timeout of 20 s, no place comes free by timeout
    // before the normal client gives up. Its answer shows that the server makes room in another
    // way.
    o.http.headTimeout = 20s;  // the silent ones would hold their places for long
    RunningServer s(o);
    std::vector<int> silent;
    for (int i = 0; i < 150; ++i) silent.push_back(connectTo(s.port()));
    std::this_thread::sleep_for(200ms);
    httplib::Client c = s.client(2s);
    const auto res = c.Get(kQuote + "2330");
    ASSERT_TRUE(res) << "a normal client starved: " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    for (int fd : silent) ::close(fd);
}

TEST(ServerRobustness, IdleAndSilentConnectionsAreClosed) {
    ServerOptions o;
    o.http.headTimeout = 300ms;
    o.http.idleTimeout = 300ms;
    RunningServer s(o);
    const int silent = connectTo(s.port());
    const int idle = connectTo(s.port());
    // This connection completes a request and then falls quiet, so the idle timeout applies to it,
    // while the silent one never starts a head.
    sendAll(idle, "GET " + kQuote + "2330 HTTP/1.1\r\n\r\n");
    // A client that sent nothing gets no 408, unlike the slow ones above, which had sent part of a
    // head.
    EXPECT_EQ(readUntilClosed(silent, 3s), "") << "closed without a word";
    const std::vector<Answer> answers = splitAnswers(readUntilClosed(idle, 3s));
    ASSERT_EQ(answers.size(), 1u) << "closed after its answer, not kept forever";
    EXPECT_EQ(answers[0].status, 200);
    ::close(silent);
    ::close(idle);
}
#endif

}  // namespace
