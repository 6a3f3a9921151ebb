/*
 * Pins down how text files are split into lines, read whole, appended to and saved, and the exact
 * wording of the FileError messages. The fixture gives each of its tests a scratch folder, and the
 * raw byte helpers set up and inspect files without going through the code under test. Failing
 * calls pass through errorOf, which turns the exception into a string to compare. One save needs a
 * process that the file's permissions really bind, so a helper forks a child for it when
 * necessary.
 */
#include "platform/textfile.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#else
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class TextFileTest : public ::testing::Test {
protected:
    // The working directory is remembered because a test may move into the scratch folder, and it
    // is shared by the whole process.
    void SetUp() override {
        m_dir = makeTestFolder("qd-textfile");
        m_oldCwd = fs::current_path();
    }
    void TearDown() override {
        // Leaves the scratch folder before deleting it, since Windows does not remove a directory
        // that is some process's current one. The error_code overload keeps a failed cleanup from
        // throwing.
        fs::current_path(m_oldCwd);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Binary mode here and in readBytes keeps Windows from translating line breaks, which would
    // hide the very bytes the tests compare.
    static void writeBytes(const fs::path& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary);
        out << bytes;
    }
    static std::string readBytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // u8string gives char8_t units, which do not compare with a std::string, so the bytes are
    // copied over one by one.
    static std::string utf8(const fs::path& p) {
        const std::u8string s = p.u8string();
        return {s.begin(), s.end()};
    }
    // The message a FileError carries, or "" when none was thrown.
    template <class F>
    static std::string errorOf(F&& f) {
        // Only FileError is caught: an exception of another type escapes and fails the test
        // instead of passing for a message.
        try {
            f();
        } catch (const FileError& e) {
            return e.what();
        }
        return {};
    }

    fs::path m_dir;
    fs::path m_oldCwd;
};

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

TEST(SplitTextLines, LineRules) {
    // A break ends a line rather than separating two, so a final break adds no empty item. CR LF
    // counts as one break but a lone CR is one too: in "a\r\r\nb" the first CR ends "a", the CR LF
    // ends an empty line, and "b" remains. Rows with a NUL need the s suffix, because a plain
    // literal would be cut at the NUL before it reached the splitter.
    const std::vector<SplitCase> cases = {
        {"empty", "", {}},
        {"no break", "2330", {"2330"}},
        {"trailing CR LF adds nothing", "2330\r\n", {"2330"}},
        {"CR LF", "2330\r\n2317", {"2330", "2317"}},
        {"lone CR", "2330\r2317\r", {"2330", "2317"}},
        {"lone LF", "2330\n2317\n", {"2330", "2317"}},
        {"empty line between", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"empty line between, LF", "a\n\nb", {"a", "", "b"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"only a break", "\r\n", {""}},
        {"two breaks", "\n\n", {"", ""}},
        {"NUL ends the text", "a\r\nb\0c\r\nd"s, {"a", "b"}},
        {"NUL at start", "\0a\r\n"s, {}},
        {"NUL right after a break", "a\r\n\0b"s, {"a"}},
        {"blanks kept", "  \r\n\t x ", {"  ", "\t x "}},
        {"Big5 bytes", "\xA5\x78\xBF\x6E\r\n\xA4\x54", {"\xA5\x78\xBF\x6E", "\xA4\x54"}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.name;
}

TEST_F(TextFileTest, ReadWholeFileKeepsEveryByte) {
    const std::string bytes = "a\r\n\0\xff\xA1\xBF"s;
    writeBytes(m_dir / "f", bytes);
    EXPECT_EQ(ReadWholeFile(m_dir / "f"), bytes);
}

TEST_F(TextFileTest, OpenErrorsNameTheFullPathAndTheReason) {
    fs::current_path(m_dir);
    fs::create_directory(m_dir / "sub");
    // Read back from the system rather than taken from m_dir, as the two can be spelled
    // differently when the temporary path goes through a symbolic link.
    const fs::path full = fs::current_path();
    struct Case {
        fs::path given;
        std::string message;
    };
    // The message shows the absolute path with dots resolved, so "./sub/../rec.ini" is reported as
    // rec.ini directly in the scratch folder.
    const std::vector<Case> cases = {
        {"rec.ini",
         "Cannot open file \"" + utf8(full / "rec.ini") + "\". No such file or directory"},
        {"./sub/../rec.ini",
         "Cannot open file \"" + utf8(full / "rec.ini") + "\". No such file or directory"},
        {"sub", "Cannot open file \"" + utf8(full / "sub") + "\". Is a directory"},
        {fs::path(u8"自選股.ini"), "Cannot open file \"" + utf8(full / fs::path(u8"自選股.ini")) +
                                       "\". No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { ReadWholeFile(c.given); }), c.message) << c.given;
        // A second call checks that the exception's path() stays as the caller gave it, unlike the
        // path in the message. Should nothing be thrown, the comparison above has already failed.
        try {
            ReadWholeFile(c.given);
        } catch (const FileError& e) {
            EXPECT_EQ(e.path(), c.given);
        }
    }
}

TEST_F(TextFileTest, AppendAddsLinesToAnExistingFile) {
    const fs::path log = m_dir / "a.txt";
    writeBytes(log, "old\r\n");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 1
    // and 2 would be read as part of \xB6.
    AppendTextLine(log,
                   "\xA1\xB6"
                   "12.5");
    // An empty text still adds its line break, which gives the blank line in the expected bytes.
    AppendTextLine(log, "");
    AppendTextLine(log, "last");
    EXPECT_EQ(readBytes(log),
              "old\r\n\xA1\xB6"
              "12.5\r\n\r\nlast\r\n");
}

TEST_F(TextFileTest, AppendNeverCreatesTheFile) {
    const fs::path log = m_dir / "a.txt";
    EXPECT_EQ(errorOf([&] { AppendTextLine(log, "x"); }),
              "Cannot append to file \"" + utf8(log) + "\". No such file or directory");
    EXPECT_FALSE(fs::exists(log));
    // Again at the next call: a lasting fault is reported every time.
    EXPECT_NE(errorOf([&] { AppendTextLine(log, "x"); }), "");
    EXPECT_FALSE(fs::exists(log));
}

#ifndef _WIN32
// Windows has no device that is always full.
TEST_F(TextFileTest, WriteFailuresAreReportedNotLost) {
    // Opening /dev/full works and only writing to it fails, so these messages say "write to" where
    // a failed open says "append to" or "create".
    if (!fs::exists("/dev/full")) QD_SKIP_OR_FAIL("no /dev/full");
    EXPECT_EQ(errorOf([] { AppendTextLine("/dev/full", "x"); }),
              "Cannot write to file \"/dev/full\". No space left on device");
    StringList list;
    list.Add("2330");
    EXPECT_EQ(errorOf([&] { list.SaveToFile("/dev/full"); }),
              "Cannot write to file \"/dev/full\". No space left on device");
}
#endif

TEST_F(TextFileTest, SaveWritesEveryItemWithCrLfAndTruncates) {
    const fs::path rec = m_dir / "rec.ini";
    // Longer than what is saved next, so a save that did not truncate would leave a tail of the
    // old text behind.
    writeBytes(rec, "a much longer old content that must go\r\n\r\n\r\n");
    StringList list;
    list.Add("2330 \xA5\x78\xBF\x6E");
    list.Add("");
    list.Add("   ");
    list.SaveToFile(rec);
    EXPECT_EQ(readBytes(rec), "2330 \xA5\x78\xBF\x6E\r\n\r\n   \r\n");

    // No items means a file of zero bytes, not one holding a lone line break.
    StringList empty;
    empty.SaveToFile(rec);
    EXPECT_TRUE(fs::exists(rec));
    EXPECT_EQ(fs::file_size(rec), 0u);
}

TEST_F(TextFileTest, SaveWritesTheFileItself) {
    // Other tools may hold the file by another name: it must not be replaced.
    const fs::path rec = m_dir / "rec.ini";
    const fs::path link = m_dir / "link.ini";
    writeBytes(rec, "old\r\n");
    fs::create_hard_link(rec, link);
    StringList list;
    list.Add("new");
    list.SaveToFile(rec);
    // Both names share one file on disk. A save that wrote a temporary file and renamed it over
    // rec.ini would leave "old" here.
    EXPECT_EQ(readBytes(link), "new\r\n");
}

TEST_F(TextFileTest, SaveErrors) {
    fs::create_directory(m_dir / "dir");
    EXPECT_EQ(errorOf([&] { StringList().SaveToFile(m_dir / "none" / "rec.ini"); }),
              "Cannot create file \"" + utf8(m_dir / "none" / "rec.ini") +
                  "\". No such file or directory");
    EXPECT_EQ(errorOf([&] { StringList().SaveToFile(m_dir / "dir"); }),
              "Cannot create file \"" + utf8(m_dir / "dir") + "\". Is a directory");
}

// The message of saving an empty list to path, as a user without special
// rights gets it. Root writes anywhere, so there the save runs in a child
// process in a user namespace of its own, where it is nobody. On Windows
// (and Wine, which runs as root here) another program holds the file open
// and lets nobody write it, as an editor may.
std::string saveErrorWithoutPrivilege(const fs::path& path) {
#ifdef _WIN32
    int holder = -1;
    // The holder must stay open until the save has been tried, since its sharing mode is what
    // makes that save fail.
    if (_wsopen_s(&holder, path.c_str(), _O_RDONLY, _SH_DENYWR, 0) != 0) return "open failed";
    std::string message;
    try {
        StringList().SaveToFile(path);
    } catch (const FileError& e) {
        message = e.what();
    }
    _close(holder);
    return message;
#else
    // Write access to a file whose mode is read-only means that the process has root's rights, so
    // the save has to run in a child. Otherwise the plain save at the end is enough.
    if (::access(path.c_str(), W_OK) == 0) {
        int channel[2];
        if (::pipe(channel) != 0) return "pipe failed";
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            // Stays as it is when no namespace can be made; the calling test compares against this
            // exact text to tell that case from a wrong message.
            std::string message = "unshare failed";
            if (::unshare(CLONE_NEWUSER) == 0) {
                try {
                    StringList().SaveToFile(path);
                    // Empty means that the save went through, which the caller then sees as a
                    // mismatch.
                    message = "";
                } catch (const FileError& e) {
                    message = e.what();
                }
            }
            // The message goes back through the pipe, as the child's memory is its own. The child
            // leaves with _exit so that it neither runs the test program's exit handlers nor
            // flushes its copied output buffers a second time.
            const ssize_t written = ::write(channel[1], message.data(), message.size());
            ::_exit(written == ssize_t(message.size()) ? 0 : 1);
        }
        ::close(channel[1]);
        // The parent has closed its own write end, so read returns 0 once the child is gone; with
        // that end still open the loop would wait for ever.
        std::string message;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) message.append(buffer, n);
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return message;
    }
    try {
        StringList().SaveToFile(path);
    } catch (const FileError& e) {
        return e.what();
    }
    return {};
#endif
}

TEST_F(TextFileTest, SaveRefusedWithoutWriteAccess) {
    const fs::path rec = m_dir / "rec.ini";
    writeBytes(rec, "keep\r\n");
    fs::permissions(rec, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string message = saveErrorWithoutPrivilege(rec);
    // Write access comes back before the checks, so that a skip or a failure below does not leave
    // a read-only file to clean up.
    fs::permissions(rec, fs::perms::owner_read | fs::perms::owner_write);
    if (message == "unshare failed") QD_SKIP_OR_FAIL("no user namespace for a test as root");
    EXPECT_EQ(message, "Cannot create file \"" + utf8(rec) + "\". Permission denied");
    // A refused save must not have truncated the file first.
    EXPECT_EQ(readBytes(rec), "keep\r\n");
}

TEST_F(TextFileTest, LoadReplacesItemsAndRoundTrips) {
    const fs::path rec = m_dir / "rec.ini";
    // LF, LF and CR end three lines, the second of them empty, and 1101 is kept without a break.
    // Saving then turns each break into CR LF and adds the missing last one.
    writeBytes(rec, "2330\n\n2317\r1101");  // hand-edited: mixed breaks, no last break
    StringList list;
    list.Add("stale");
    list.LoadFromFile(rec);
    EXPECT_EQ(list.items(), (std::vector<std::string>{"2330", "", "2317", "1101"}));

    list.SaveToFile(rec);
    EXPECT_EQ(readBytes(rec), "2330\r\n\r\n2317\r\n1101\r\n");
    StringList again;
    again.LoadFromFile(rec);
    EXPECT_EQ(again.items(), list.items());
}

TEST_F(TextFileTest, FailedLoadKeepsTheItems) {
    StringList list;
    list.Add("2330");
    EXPECT_THROW(list.LoadFromFile(m_dir / "missing.ini"), FileError);
    EXPECT_EQ(list.items(), std::vector<std::string>{"2330"});
}

TEST(StringList, DeleteOutOfRangeDeletesNothing) {
    StringList list;
    list.Add("a");
    list.Add("b");
    // With two items the valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside on
    // either side.
    list.Delete(-1);
    list.Delete(2);
    EXPECT_EQ(list.Count(), 2);
    list.Delete(0);
    EXPECT_EQ(list.items(), std::vector<std::string>{"b"});
}

}  // namespace
