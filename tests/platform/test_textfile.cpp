#include "platform/textfile.h"
#include "platform/fileio.h"
#include "tests/support/failwriter.h"
#include "tests/support/fileerror.h"
#include "tests/support/testenv.h"
#include "tests/support/filebytes.h"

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
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <cerrno>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = makeTestFolder("qd-textfile");
        m_oldCwd = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(m_oldCwd);
#ifdef __linux__
        // A test that stopped half-way must not leave its small disk mounted.
        ::umount2((m_dir / "small").c_str(), MNT_DETACH);
#endif
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    static void writeBytes(const fs::path& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary);
        out << bytes;
    }
    static std::string readBytes(const fs::path& p) {
        return fileBytes(p);
    }
    static std::string utf8(const fs::path& p) {
        const std::u8string s = p.u8string();
        return {s.begin(), s.end()};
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
    // Every reader of the watchlist file goes through the same rules.
    const fs::path dir = makeTestFolder("qd-lines");
    const fs::path file = dir / "rec.ini";
    for (const SplitCase& c : cases) {
        EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.name;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        StringList list;
        list.items().push_back("old");
        list.LoadFromFile(file);
        EXPECT_EQ(list.items(), c.lines) << c.name;
    }
    fs::remove_all(dir);
}

TEST_F(TextFileTest, ReadWholeFileKeepsEveryByte) {
    const std::string bytes = "a\r\n\0\xff\xA1\xBF"s;
    writeBytes(m_dir / "f", bytes);
    EXPECT_EQ(ReadWholeFile(m_dir / "f"), bytes);
}

TEST_F(TextFileTest, OpenErrorsNameTheFullPathAndTheReason) {
    fs::current_path(m_dir);
    fs::create_directory(m_dir / "sub");
    const fs::path full = fs::current_path();
    struct Case {
        fs::path given;
        std::string message;
    };
    std::vector<Case> cases = {
        {"rec.ini",
         "Cannot open file \"" + utf8(full / "rec.ini") + "\". No such file or directory"},
        {"./sub/../rec.ini",
         "Cannot open file \"" + utf8(full / "rec.ini") + "\". No such file or directory"},
        {"sub", "Cannot open file \"" + utf8(full / "sub") + "\". Is a directory"},
        {fs::path(u8"自選股.ini"), "Cannot open file \"" + utf8(full / fs::path(u8"自選股.ini")) +
                                       "\". No such file or directory"},
    };
#ifndef _WIN32
    // Neither may block the start or fill the memory: a FIFO with no writer,
    // and a link to an endless device.
    EXPECT_EQ(::mkfifo("fifo", 0644), 0);
    fs::create_symlink("/dev/zero", "zero");
    cases.push_back(
        {"fifo", "Cannot open file \"" + utf8(full / "fifo") + "\". Not a regular file"});
    cases.push_back(
        {"zero", "Cannot open file \"" + utf8(full / "zero") + "\". Not a regular file"});
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { ReadWholeFile(c.given); }), c.message) << c.given;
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
    AppendTextLine(log,
                   "\xA1\xB6"
                   "12.5");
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

TEST_F(TextFileTest, AppendFailuresAreReportedNotLost) {
    const fs::path log = m_dir / "a.txt";
    writeBytes(log, "old\r\n");
    FailWriter full(ENOSPC, 2);
    EXPECT_EQ(errorOf([&] { AppendTextLine(log, "12.5", full); }),
              "Cannot write to file \"" + utf8(log) + "\". No space left on device");
#ifndef _WIN32
    // A device is no quote log: refused at once, not written to.
    EXPECT_EQ(errorOf([] { AppendTextLine("/dev/full", "x"); }),
              "Cannot append to file \"/dev/full\". Not a regular file");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0644), 0);
    EXPECT_EQ(errorOf([&] { AppendTextLine(m_dir / "fifo", "x"); }),
              "Cannot append to file \"" + utf8(m_dir / "fifo") + "\". No such device or address");
#endif
}

TEST_F(TextFileTest, ReadingStopsAtTheBound) {
    const fs::path big = m_dir / "big";
    writeBytes(big, std::string(3000, 'x'));
    EXPECT_EQ(ReadWholeFile(big, 3000).size(), 3000u);
    EXPECT_EQ(errorOf([&] { ReadWholeFile(big, 2999); }),
              "Cannot read file \"" + utf8(big) + "\". The file is larger than 0 MiB");
    // The default bound, on a sparse file that takes no disk space.
    fs::resize_file(big, kMaxTextFileBytes + 1);
    EXPECT_EQ(errorOf([&] { ReadWholeFile(big); }),
              "Cannot read file \"" + utf8(big) + "\". The file is larger than 32 MiB");
}

TEST_F(TextFileTest, SaveWritesEveryItemWithCrLfAndTruncates) {
    const fs::path rec = m_dir / "rec.ini";
    writeBytes(rec, "a much longer old content that must go\r\n\r\n\r\n");
    StringList list;
    list.items() = {"2330 \xA5\x78\xBF\x6E", "", "   "};
    list.SaveToFile(rec);
    EXPECT_EQ(readBytes(rec), "2330 \xA5\x78\xBF\x6E\r\n\r\n   \r\n");

    StringList empty;
    empty.SaveToFile(rec);
    EXPECT_TRUE(fs::exists(rec));
    EXPECT_EQ(fs::file_size(rec), 0u);
}

#ifndef _WIN32
// Links and POSIX permissions.
TEST_F(TextFileTest, SaveFollowsALinkAndKeepsThePermissions) {
    const fs::path real = m_dir / "real.ini";
    const fs::path rec = m_dir / "rec.ini";
    writeBytes(real, "old\r\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, rec);
    StringList list;
    list.items().push_back("new");
    list.SaveToFile(rec);
    EXPECT_TRUE(fs::is_symlink(rec));
    EXPECT_EQ(readBytes(real), "new\r\n");
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
}
#endif

// The disk fills up half-way through the new content: the old file stays whole.
TEST_F(TextFileTest, FailedSaveKeepsTheOldFileWhole) {
    const std::string old = "2330\r\n2317\r\n";
    StringList list;
    for (int i = 0; i < 2000; ++i) list.items().push_back("1101 entry " + std::to_string(i));

    // A real full disk where a small tmpfs can be mounted (root on Linux)...
    const fs::path small = m_dir / "small";
    fs::create_directory(small);
#ifdef __linux__
    const bool mounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") == 0;
#else
    const bool mounted = false;
#endif
    fs::path rec = (mounted ? small : m_dir) / "rec.ini";
    writeBytes(rec, old);
    // ...otherwise a write failure through the text-file layer.
    FailWriter disk;
    if (!mounted) disk.failAfter(ENOSPC, 100);
    EXPECT_EQ(errorOf([&] { list.SaveToFile(rec, disk); }),
              "Cannot write to file \"" + utf8(rec) + "\". No space left on device");
    EXPECT_EQ(readBytes(rec), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(rec.parent_path()), fs::directory_iterator()),
              mounted ? 1 : 2);  // rec.ini (and the mount point) alone
#ifdef __linux__
    if (mounted) ::umount(small.c_str());
#endif

    // Injected in any case, so this path is tested wherever the test runs.
    rec = m_dir / "rec.ini";
    writeBytes(rec, old);
    FailWriter failing(EIO, 7);
    EXPECT_NE(errorOf([&] { list.SaveToFile(rec, failing); }), "");
    EXPECT_EQ(readBytes(rec), old);
}

TEST_F(TextFileTest, SaveErrors) {
    fs::create_directory(m_dir / "dir");
    EXPECT_EQ(errorOf([&] { StringList().SaveToFile(m_dir / "none" / "rec.ini"); }),
              "Cannot create file \"" + utf8(m_dir / "none" / "rec.ini") +
                  "\". No such file or directory");
    EXPECT_EQ(errorOf([&] { StringList().SaveToFile(m_dir / "dir"); }),
              "Cannot create file \"" + utf8(m_dir / "dir") + "\". Is a directory");
}

// A read-only file is refused by the program's own check, so this holds for
// root as well, whom the system lets write any file. On Windows (and Wine,
// which runs as root here) another program that holds the file open and lets
// nobody write it refuses the save too, as an editor may.
TEST_F(TextFileTest, SaveRefusedWithoutWriteAccess) {
    const fs::path rec = m_dir / "rec.ini";
    writeBytes(rec, "keep\r\n");
    StringList list;
    list.items().push_back("new");
    const std::string refused = "Cannot create file \"" + utf8(rec) + "\". Permission denied";
    fs::permissions(rec, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(errorOf([&] { list.SaveToFile(rec); }), refused);
    fs::permissions(rec, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readBytes(rec), "keep\r\n");
#ifdef _WIN32
    int holder = -1;
    ASSERT_EQ(_wsopen_s(&holder, rec.c_str(), _O_RDONLY, _SH_DENYWR, 0), 0);
    const std::string held = errorOf([&] { list.SaveToFile(rec); });
    _close(holder);
    EXPECT_EQ(held, refused);
    EXPECT_EQ(readBytes(rec), "keep\r\n");
#else
    const fs::path locked = m_dir / "locked";
    fs::create_directory(locked);
    writeBytes(locked / "rec.ini", "keep\r\n");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(errorOf([&] { list.SaveToFile(locked / "rec.ini"); }),
              "Cannot create file \"" + utf8(locked / "rec.ini") + "\". Permission denied");
    EXPECT_EQ(readBytes(locked / "rec.ini"), "keep\r\n");
    fs::permissions(locked, fs::perms::owner_all);
#endif
}

TEST_F(TextFileTest, LoadReplacesItemsAndRoundTrips) {
    const fs::path rec = m_dir / "rec.ini";
    writeBytes(rec, "2330\n\n2317\r1101");  // hand-edited: mixed breaks, no last break
    StringList list;
    list.items().push_back("stale");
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
    list.items().push_back("2330");
    EXPECT_THROW(list.LoadFromFile(m_dir / "missing.ini"), FileError);
    EXPECT_EQ(list.items(), std::vector<std::string>{"2330"});
}

// Side files left by saves that ended half-way go with the next save; what
// is not such a file, or belongs to a process still at work, stays.
TEST_F(TextFileTest, SaveRemovesSideFilesOfProcessesThatNoLongerRun) {
    const fs::path rec = m_dir / "rec.ini";
    writeBytes(rec, "2330\r\n");
    // No system gives out this number: far above Linux's highest (2^22) and
    // not a multiple of 4, as Windows' are.
    const std::string gone = "2147483001";
    const std::string self = std::to_string(fileio::processId());
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {".rec.ini." + gone + "-1.tmp", true},
        {".rec.ini." + gone + "-17.tmp", true},
        // An earlier process with our number left it: our own saves never
        // overlap.
        {".rec.ini." + self + "-99.tmp", true},
#ifndef _WIN32
        {".rec.ini." + std::to_string(::getppid()) + "-1.tmp", false},
#endif
        {".rec.ini.0-1.tmp", false},
        {".rec.ini." + gone + ".tmp", false},
        {".rec.ini." + gone + "-.tmp", false},
        {".rec.ini.-1.tmp", false},
        {".rec.ini.12x-1.tmp", false},
        {"rec.ini." + gone + "-1.tmp", false},
        {".other.ini." + gone + "-1.tmp", false},
        {".rec.ini." + gone + "-1.tmp.keep", false},
    };
    for (const auto& c : cases) writeBytes(m_dir / c.name, "half a list");

    StringList list;
    list.items().push_back("2317");
    list.SaveToFile(rec);
    EXPECT_EQ(readBytes(rec), "2317\r\n");
    for (const auto& c : cases) EXPECT_EQ(fs::exists(m_dir / c.name), !c.removed) << c.name;
}

#ifndef _WIN32
// A real kill: a child saves a large list over and over and is killed while
// its side file is there. The list stays whole, and the next save takes the
// child's side file away.
TEST_F(TextFileTest, SaveRemovesWhatAKilledSaveLeft) {
    const fs::path rec = m_dir / "rec.ini";
    writeBytes(rec, "2330\r\n");
    StringList big;
    for (int i = 0; i < 200000; ++i)
        big.items().push_back("1101 entry number " + std::to_string(i));
    std::string bigText;
    for (const std::string& item : big.items()) bigText += item + "\r\n";

    fs::path left;
    for (int attempt = 0; attempt < 50 && left.empty(); ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                try {
                    big.SaveToFile(rec);
                } catch (...) {
                    ::_exit(1);
                }
            }
        }
        const std::string prefix = ".rec.ini." + std::to_string(child) + "-";
        bool seen = false;
        for (int poll = 0; poll < 20000 && !seen; ++poll) {
            for (const auto& entry : fs::directory_iterator(m_dir))
                seen = seen || entry.path().filename().string().rfind(prefix, 0) == 0;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) left = entry.path();
        }
    }
    ASSERT_FALSE(left.empty()) << "no save was ever caught half-way";
    const std::string kept = readBytes(rec);
    EXPECT_TRUE(kept == "2330\r\n" || kept == bigText) << kept.size() << " bytes";

    StringList list;
    list.items().push_back("2317");
    list.SaveToFile(rec);
    EXPECT_FALSE(fs::exists(left)) << left;
    EXPECT_EQ(readBytes(rec), "2317\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}
#endif

}  // namespace
