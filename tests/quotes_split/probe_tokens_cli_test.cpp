// quoteprobe tokens run as a process: arguments, output and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// Runs the quoteprobe binary through a shell and compares its exit code and captured output with
// what each test expects. The fixture writes input bytes into a per-test folder and returns each
// path already quoted, so tests paste it straight into the command line.
struct Result {
    int exitCode;
    std::string out;
};

// Runs quoteprobe with args (already quoted for the shell); stderr is sent
// to stdout when withErrors is set.
Result quoteprobe(const std::string& args, bool withErrors = false) {
    // Unsetting the variable keeps the caller's environment from influencing the run.
    const std::string command = "env -u QUOTEDESK_CODEPAGE '" QD_BINARY_DIR "/bin/quoteprobe' " +
                                args + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // pclose gives a wait status, not an exit code; an abnormal end becomes -1.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class ProbeTokensCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a folder of its own: ctest runs them in parallel.
        m_dir = std::filesystem::path(::testing::TempDir()) /
                ("probe_tokens_cli_test_" + std::to_string(std::random_device()()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = m_dir / name;
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the command runs; binary mode keeps \r\n as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return "'" + path.string() + "'";
    }
    std::filesystem::path m_dir;
};

TEST_F(ProbeTokensCli, PrintsTheTokensOfAllFilesInOrder) {
    // One text run spans both files: A5 E6 ends the first and A9 F6 starts the second, yet they
    // must print as one line, 交易.
    const std::string files =
        write("a.htm", "<TD>\xA5\xE6") + " " + write("b.htm", "\xA9\xF6</TD>\r\n");
    const Result utf8 = quoteprobe("tokens " + files);
    EXPECT_EQ(utf8.exitCode, 0);
    EXPECT_EQ(utf8.out, "<TD >\n\xE4\xBA\xA4\xE6\x98\x93\n</TD >\n");
    // With --raw the same run keeps its Big5 bytes instead of becoming UTF-8.
    const Result raw = quoteprobe("--raw tokens " + files);
    EXPECT_EQ(raw.exitCode, 0);
    EXPECT_EQ(raw.out, "<TD >\n\xA5\xE6\xA9\xF6\n</TD >\n");
}

TEST_F(ProbeTokensCli, MissingFileAndMissingArgumentFail) {
    // The folder exists but gone.htm was never written; stderr is merged so the message can be
    // searched for the name.
    const Result missing = quoteprobe("tokens '" + (m_dir / "gone.htm").string() + "'", true);
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.out.find("gone.htm"), std::string::npos) << missing.out;

    const Result noFile = quoteprobe("tokens", true);
    EXPECT_NE(noFile.exitCode, 0);
    EXPECT_NE(noFile.out.find("usage"), std::string::npos) << noFile.out;
}

}  // namespace
