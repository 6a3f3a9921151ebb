// quoteprobe tokens run as a process: arguments, output and exit codes.
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace {

struct Result {
    int exitCode;
    std::string out;
};

// A path as one word of a shell command.
std::string quote(const std::filesystem::path& path) {
#ifdef _WIN32
    return "\"" + path.string() + "\"";
#else
    return "'" + path.string() + "'";
#endif
}

#ifdef _WIN32
// quoteprobe.exe stands beside the test.
std::filesystem::path toolPath() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(std::wstring(self, n)).parent_path() / "quoteprobe.exe";
}
#endif

// Runs quoteprobe with args (already quoted for the shell), without the code
// page setting; stderr is sent to stdout when withErrors is set. Output is
// read as bytes, so a CR that the tool writes shows.
Result quoteprobe(const std::string& args, bool withErrors = false) {
#ifdef _WIN32
    setCodePageSetting(nullptr);
    // cmd /c drops the outermost quotes of the whole line.
    const std::string command =
        "\"" + quote(toolPath()) + " " + args + (withErrors ? " 2>&1" : " 2>NUL") + "\"";
    FILE* pipe = _popen(command.c_str(), "rb");
#else
    const std::string command = "env -u QUOTEDESK_CODEPAGE '" QD_BINARY_DIR "/bin/quoteprobe' " +
                                args + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
#endif
    if (!pipe) return {-1, ""};
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
#ifdef _WIN32
    return {_pclose(pipe), out};
#else
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
#endif
}

class ProbeTokensCli : public ::testing::Test {
protected:
    void SetUp() override { m_dir = makeTestFolder("probe_tokens_cli_test"); }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return quote(path);
    }
    std::filesystem::path m_dir;
};

TEST_F(ProbeTokensCli, PrintsTheTokensOfAllFilesInOrder) {
    const std::string files =
        write("a.htm", "<TD>\xA5\xE6") + " " + write("b.htm", "\xA9\xF6</TD>\r\n");
    const Result utf8 = quoteprobe("tokens " + files);
    EXPECT_EQ(utf8.exitCode, 0);
    EXPECT_EQ(utf8.out, "<TD >\n\xE4\xBA\xA4\xE6\x98\x93\n</TD >\n");
    const Result raw = quoteprobe("--raw tokens " + files);
    EXPECT_EQ(raw.exitCode, 0);
    EXPECT_EQ(raw.out, "<TD >\n\xA5\xE6\xA9\xF6\n</TD >\n");
}

TEST_F(ProbeTokensCli, MissingFileAndMissingArgumentFail) {
    const Result missing = quoteprobe("tokens " + quote(m_dir / "gone.htm"), true);
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.out.find("gone.htm"), std::string::npos) << missing.out;

    const Result noFile = quoteprobe("tokens", true);
    EXPECT_NE(noFile.exitCode, 0);
    EXPECT_NE(noFile.out.find("usage"), std::string::npos) << noFile.out;
}

TEST_F(ProbeTokensCli, UsageAndHelp) {
    // --help is the usage on stdout and success; a usage error puts it on
    // stderr after the reason, with status 2.
    const std::string synopsis = "quoteprobe [--raw] [--log FILE] ticker N FILE...";
    const Result help = quoteprobe("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find(synopsis), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("quoteprobe [--raw] tokens FILE..."), std::string::npos) << help.out;
    struct Case {
        std::string args;
        std::string reason;
    };
    const std::vector<Case> errors = {
        {"", "usage: "},
        {"--raw bogus", "quoteprobe: unknown mode 'bogus'"},
        {"--bogus tokens x.htm", "quoteprobe: unknown option '--bogus'"},
        {"--log a.txt tokens x.htm", "quoteprobe: --log goes with the ticker mode only"},
        {"ticker x x.htm", "quoteprobe: N: must be a whole number, not 'x'"},
    };
    for (const Case& c : errors) {
        EXPECT_EQ(quoteprobe(c.args).out, "") << c.args;
        const Result r = quoteprobe(c.args, true);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_EQ(r.out.rfind(c.reason, 0), 0u) << r.out;
        EXPECT_NE(r.out.find(synopsis), std::string::npos) << r.out;
    }
}

}  // namespace
