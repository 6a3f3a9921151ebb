// The built quoteserver binary, run once as a user runs it.
#include <httplib.h>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/server/feeddouble.h"
#include "tests/server/feedtest.h"
#include "tests/server/pagetable.h"

namespace {

// Runs the server executable as a child process with stdout and stderr on pipes, and checks what a
// user would see: the printed address, an HTTP answer, the log and the exit code. The server tests
// call spawn, take the port from the first stdout line with readLine, send a request, then signal
// SIGTERM and collect the exit with reap. They read stderr last, once the child has ended, because
// a pipe keeps its bytes after the writer is gone. Each wait has a deadline, so a hanging child
// fails a test instead of blocking the run.
const std::string kBinary = std::string(QD_BINARY_DIR) + "/bin/quoteserver";

// A pid of -1 marks a failed spawn. The two descriptors are the read ends of the pipes, and the
// test that spawned the child closes them.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the child's stdout
    int err = -1;  // the child's stderr
};

Child spawn(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // The pipes' write ends must take the places of descriptors 1 and 2 before execv, since
        // the new program inherits open descriptors by number.
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        // The array only borrows the strings' characters, which outlive it here. execv needs the
        // program name first and a null pointer as the end mark.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kBinary.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kBinary.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or print twice.
        _exit(127);
    }
    // The parent must drop its copies of the write ends. While one stays open, reading never
    // reaches the end of the pipe, and readAll would run to its deadline even after the child
    // exits.
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0]};
}

// Reads fd until a newline, the end or the deadline.
std::string readLine(int fd, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A negative timeout makes poll wait without limit, so the loop has to stop before passing
        // one on.
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char c[256];
        const ssize_t n = read(fd, c, sizeof c);
        if (n <= 0) break;
        line.append(c, static_cast<size_t>(n));
    }
    // Without a newline, find gives npos and the whole text is returned. Bytes that came after the
    // newline in the same read are dropped, so a later read of fd does not see them.
    return line.substr(0, line.find('\n'));
}

// Collects output until each write end is closed or the time is up, and returns whatever had
// arrived by then. The deadline is fixed once, so steady output cannot extend it.
std::string readAll(int fd, std::chrono::milliseconds within) {
    std::string all, part;
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char c[4096];
        const ssize_t n = read(fd, c, sizeof c);
        if (n <= 0) break;
        all.append(c, static_cast<size_t>(n));
    }
    return all;
}

// Waits for the child to end within the time; kills it otherwise. Returns the wait status or -1.
int reap(pid_t pid, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // With WNOHANG, waitpid returns 0 while the child still runs, hence the loop with short
        // sleeps.
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // This wait blocks until the killed child is collected, so no zombie stays behind. Its status
    // is dropped, as -1 tells the caller that the time ran out.
    waitpid(pid, &status, 0);
    return -1;
}

TEST(QuoteServerBinary, ServesOnAFreePortAndStopsOnSigterm) {
    Child c = spawn({"--port", "0", "--seed", "3", "--time", "11:00:00"});
    ASSERT_GT(c.pid, 0);
    const std::string line = readLine(c.out, std::chrono::seconds(10));
    const std::string prefix = "listening on 127.0.0.1:";
    // rfind with position 0 can match only at the start, so this is a starts-with test. The port
    // is then whatever number follows the prefix.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << "first stdout line: " << line;
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);
    {
        httplib::Client cli("127.0.0.1", port);
        cli.set_connection_timeout(2);
        cli.set_read_timeout(5);
        const auto res = cli.Get("/www/kline/blue_likea.cgi?=2330&&=2882");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        const auto rows = pagetest::keyedTable(pagetest::big5ToUtf8(res->body));
        ASSERT_TRUE(rows);
        // One header row plus one row for each of the two codes asked for.
        ASSERT_EQ(rows->size(), 3u);
        EXPECT_EQ((*rows)[1][0], "11:00:00");
        EXPECT_EQ((*rows)[2][1], "國泰金");
    }
    kill(c.pid, SIGTERM);
    const int status = reap(c.pid, std::chrono::seconds(10));
    ASSERT_NE(status, -1) << "did not stop on SIGTERM";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string err = readAll(c.err, std::chrono::seconds(2));
    EXPECT_NE(err.find("seed 3"), std::string::npos) << err;
    EXPECT_NE(err.find(" GET /www/kline/blue_likea.cgi?=2330&&=2882 200"), std::string::npos)
        << err;
    close(c.out);
    close(c.err);
}

// The feed sends its answer's head a byte every 2 s and a client waits for
// its first page: SIGTERM still ends the process within a second.
TEST(QuoteServerBinary, StopsWithinASecondDuringAHeadDrip) {
    feeddouble::FeedDouble feed;
    feed.set(feeddouble::Fault::HeadDrip, feedtest::fixture("tse_2330_close_20231222.json"), 200,
             std::chrono::milliseconds(2000));
    Child c = spawn({"--port", "0", "--source", "twse", "--twse-url", feed.url()});
    ASSERT_GT(c.pid, 0);
    const std::string line = readLine(c.out, std::chrono::seconds(10));
    const std::string prefix = "listening on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << "first stdout line: " << line;
    const int port = std::stoi(line.substr(prefix.size()));
    std::thread client([port] {
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(10);
        cli.Get("/www/kline/blue_likea.cgi?=2330");
    });
    // The signal must come while the call to the feed is under way. Waiting for the query to reach
    // the feed, plus 300 ms, puts it inside the slow head, whose bytes are 2 s apart.
    ASSERT_TRUE(feed.waitForQueries(1, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = std::chrono::steady_clock::now();
    kill(c.pid, SIGTERM);
    const int status = reap(c.pid, std::chrono::seconds(1));
    // Taken before the join, so the time the client needs to finish is not counted as the server's
    // stopping time.
    const auto took = std::chrono::steady_clock::now() - sent;
    client.join();
    ASSERT_NE(status, -1) << "still running 1 s after SIGTERM";
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string err = readAll(c.err, std::chrono::seconds(2));
    EXPECT_EQ(err.find("stopping took too long"), std::string::npos) << err;
    close(c.out);
    close(c.err);
}

TEST(QuoteServerBinary, HelpAndBadOptions) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        int fd;  // 1: expect text on stdout, 2: on stderr
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, 1, "--fail=503"},
        {{"--bogus"}, 2, 2, "unknown option"},
        {{"--port", "99999"}, 2, 2, "--port"},
    };
    for (const Case& k : cases) {
        Child c = spawn(k.args);
        ASSERT_GT(c.pid, 0);
        // Reading up to the end of the stream also waits for the child to close it, so the reap
        // that follows normally returns at once. Only the stream on which the case expects text is
        // read.
        const std::string out = readAll(k.fd == 1 ? c.out : c.err, std::chrono::seconds(5));
        const int status = reap(c.pid, std::chrono::seconds(5));
        ASSERT_NE(status, -1) << k.args[0];
        EXPECT_EQ(WEXITSTATUS(status), k.exitCode) << k.args[0];
        EXPECT_NE(out.find(k.text), std::string::npos) << out;
        close(c.out);
        close(c.err);
    }
}

}  // namespace
#endif
