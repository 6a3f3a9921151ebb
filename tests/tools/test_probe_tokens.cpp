// quoteprobe tokens: files as items of one source list, one token a line.
#include "tools/probe.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// Calls probeTokens inside the test process on files written to the test's folder, so results are
// checked as a return code and captured streams.
class ProbeTokens : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected bytes below hold for the default code page, so a setting inherited from the
        // caller's environment must not reach the probe.
        setCodePageSetting(nullptr);
        // Each test gets a folder of its own: ctest runs them in parallel.
        m_dir = std::filesystem::path(::testing::TempDir()) /
                ("probe_tokens_test_" + std::to_string(std::random_device()()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = m_dir / name;
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the probe opens it; binary mode keeps "\r\n" as given on every platform.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    struct Run {
        int rc;
        std::string out;
        std::string err;
    };
    // Both streams are captured around the call and always collected together, so a test can also
    // check that one of them stayed empty.
    Run run(const std::vector<std::string>& files, bool raw) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int rc = probeTokens(files, raw);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        return {rc, out, err};
    }

    std::filesystem::path m_dir;
};

TEST_F(ProbeTokens, FilesAreOneSourceListPrintedAsUtf8OrRaw) {
    // The tag starts in the first file and ends in the second; the bad pair
    // comes out as the page's "?".
    const std::vector<std::string> files = {
        write("a.htm", "ab<T"),
        write("b.htm", "D>\xA5\xE6\xA9\xF6\r\n<td x='1'>\xA3\xC0"),
    };
    const Run utf8 = run(files, false);
    EXPECT_EQ(utf8.rc, 0) << utf8.err;
    // "ab" ends at the "<", and "<T" joins "D>" across the files into "<TD >". The "\r\n" after
    // the two characters is dropped, so it adds no blank line.
    EXPECT_EQ(utf8.out, "ab\n<TD >\n\xE4\xBA\xA4\xE6\x98\x93\n<td x='1'>\n?\n");
    EXPECT_EQ(utf8.err, "");

    const Run raw = run(files, true);
    EXPECT_EQ(raw.rc, 0) << raw.err;
    // Same tokens, but the two characters stay as their four code page bytes; the "?" is the same
    // in both modes.
    EXPECT_EQ(raw.out, "ab\n<TD >\n\xA5\xE6\xA9\xF6\n<td x='1'>\n?\n");
}

TEST_F(ProbeTokens, EmptyFileGivesNoLines) {
    // No token means no output at all, not even an empty line.
    const Run r = run({write("empty.htm", "")}, false);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(ProbeTokens, MissingFileIsNamedAndPrintsNothing) {
    const std::string good = write("good.htm", "<p>x");
    const std::string missing = (m_dir / "no-such-page.htm").string();
    // The readable file comes first on purpose: its tokens must not be printed when a later file
    // can't be read.
    const Run r = run({good, missing}, false);
    EXPECT_NE(r.rc, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no-such-page.htm"), std::string::npos) << r.err;
}

}  // namespace
