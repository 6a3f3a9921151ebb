// The quote log's last line: the line rules, and the incremental reader
// against a full read of the file over long random histories of appends,
// truncations and replacements.
#include "app/lastlinereader.h"
#include "platform/textfile.h"
#include "tests/support/filebytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, removed with all its files when the test ends. The random
// number in the name keeps runs at the same time apart.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        m_path = fs::temp_directory_path() / ("qd-lastline-" + std::to_string(rd()));
        fs::create_directories(m_path);
    }
    ~TempDir() {
        // With an error code, a folder that cannot be removed is ignored; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Overwrites in place, so the path still leads to the same file. The stream is a temporary and
// closes at the end of the statement, which puts the bytes in the file before the next read.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void appendFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::string readFile(const fs::path& path) {
    return fileBytes(path);
}

}  // namespace

// The texts are std::string because one case holds a NUL byte, where a plain C string would end.
struct LineCase {
    const char* name;
    std::string text;
    std::string last;
};

class LastLineRules : public testing::TestWithParam<LineCase> {};

// Holds the full read and a new reader to the same expected line, so the two cannot agree on a
// wrong answer.
TEST_P(LastLineRules, FullReadAndReader) {
    const LineCase& c = GetParam();
    EXPECT_EQ(LastLineOf(c.text), c.last);
    TempDir dir;
    const fs::path log = dir.path() / "a.txt";
    writeFile(log, c.text);
    LastLineReader reader(log);
    EXPECT_EQ(reader.read(), c.last);
}

using namespace std::string_literals;

// A last line end opens no further line, so "a\r\nb\r\n" gives "b", but an empty line before the
// end counts and gives "". CRs are dropped wherever they stand and use up none of kMaxShownLine.
// Some literals are split because a hex escape takes in all hex digits that follow: "\x1a"
// directly before "c" would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, LastLineRules,
    testing::Values(LineCase{"empty", "", ""},
                    LineCase{"one_line_crlf",
                             "612.00\xa1\xb6"
                             "3.00\r\n",
                             "612.00\xa1\xb6"
                             "3.00"},
                    LineCase{"last_of_several", "a\r\nb\r\nc\r\n", "c"},
                    LineCase{"trailing_empty_line", "a\r\nb\r\n\r\n", ""},
                    LineCase{"no_line_end", "a\r\nlast", "last"},
                    LineCase{"lf_only", "a\nb\n", "b"},
                    LineCase{"lone_cr_dropped", "a\r\nx\ry\r\n", "xy"},
                    LineCase{"lone_cr_at_end", "a\r\nxy\r", "xy"},
                    LineCase{"only_cr_after_line", "a\r\n\r", ""},
                    LineCase{"ctrl_z_ends_the_file",
                             "a\r\nb\r\n\x1a"
                             "c\r\n",
                             "b"},
                    LineCase{"ctrl_z_inside_a_line",
                             "a\r\nbc\x1a"
                             "d\r\n",
                             "bc"},
                    LineCase{"ctrl_z_first",
                             "\x1a"
                             "a\r\n",
                             ""},
                    LineCase{"nul_is_text", "a\r\nb\0c\r\n"s, "b\0c"s},
                    LineCase{"only_line_ends", "\r\n\r\n", ""},
                    LineCase{"long_line_cut", "a\n" + std::string(5000, 'x') + "\r\n",
                             std::string(kMaxShownLine, 'x')},
                    LineCase{"long_line_crs_not_counted", "a\n" + std::string(2000, '\r') + "xy",
                             "xy"}),
    [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

TEST(LastLineReader, CrLfSplitAcrossReadsAndAppendsAfterCtrlZ) {
    TempDir dir;
    const fs::path log = dir.path() / "a.txt";
    writeFile(log, "");
    // One reader serves all the steps, so what it remembers from one read has to carry over to the
    // next.
    LastLineReader reader(log);
    struct Step {
        const char* append;
        const char* last;
    };
    // A CR is dropped before its LF arrives: "612.00\r" already reads as "612.00", and the LF
    // alone changes nothing. The next CR begins a new line that is still empty. After "y" comes
    // Ctrl+Z, so the "z" and the later "more" no longer count and the line stays "xy".
    for (const Step& s : {Step{"", ""}, Step{"61", "61"}, Step{"2.00\r", "612.00"},
                          Step{"\n", "612.00"}, Step{"\r", ""}, Step{"\n", ""}, Step{"x", "x"},
                          Step{"y\x1a"
                               "z",
                               "xy"},
                          Step{"more\r\n", "xy"}}) {
        appendFile(log, s.append);
        EXPECT_EQ(reader.read(), s.last) << "after appending \"" << s.append << "\"";
        // A second read with nothing appended must repeat the answer, and it must match a full
        // read.
        EXPECT_EQ(reader.read(), LastLineOf(readFile(log)));
    }
}

TEST(LastLineReader, ReadsOnlyWhatWasAppended) {
    TempDir dir;
    const fs::path log = dir.path() / "a.txt";
    std::string big;
    // Grows the log to at least 4 MiB, so that reading it all again could not pass the 4096 byte
    // limit below.
    for (int i = 0; big.size() < 4 * 1024 * 1024; ++i)
        big += "612.00\xa1\xb6" + std::to_string(i) + "\r\n";
    writeFile(log, big);
    LastLineReader reader(log);
    EXPECT_EQ(reader.read(), LastLineOf(big));
    EXPECT_TRUE(reader.readAfresh());
    // bytesRead counts the latest read alone, which is why it can fall below 4096 after this one.
    EXPECT_GE(reader.bytesRead(), big.size());

    appendFile(log,
               "613.00\xa1\xbf"
               "1.00\r\n");
    EXPECT_EQ(reader.read(),
              "613.00\xa1\xbf"
              "1.00");
    EXPECT_FALSE(reader.readAfresh());
    // The line, and the checks of the first and last bytes seen before.
    EXPECT_LT(reader.bytesRead(), 4096u);
    EXPECT_EQ(reader.read(),
              "613.00\xa1\xbf"
              "1.00");
    EXPECT_LT(reader.bytesRead(), 4096u);
}

TEST(LastLineReader, MissingDirectoryAndPipeAreErrors) {
    TempDir dir;
    const fs::path log = dir.path() / "a.txt";
    LastLineReader reader(log);
    // Caught by hand and not with EXPECT_THROW, because the message must name the log's absolute
    // path.
    try {
        reader.read();
        FAIL() << "a missing log was read";
    } catch (const FileError& e) {
        EXPECT_NE(
            std::string(e.what()).find("Cannot open file \"" + fs::absolute(log).string() + "\""),
            std::string::npos)
            << e.what();
    }
    // The same reader recovers once the file is there; an earlier failure must not stick.
    writeFile(log, "back\r\n");
    EXPECT_EQ(reader.read(), "back");

    LastLineReader folder(dir.path());
    EXPECT_THROW(folder.read(), FileError);
#ifndef _WIN32
    // A pipe in the log's place is refused at once, not waited on.
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LastLineReader pipe(fifo);
    EXPECT_THROW(pipe.read(), FileError);
    // Unreadable.
    if (::geteuid() != 0) {
        // Skipped for root, who can read a file whatever its permission bits say.
        fs::permissions(log, fs::perms::none);
        EXPECT_THROW(reader.read(), FileError);
        fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(reader.read(), "back");
    }
#endif
}

// Random histories: appends of random bytes (line ends, lone CRs, Ctrl+Z,
// Big5 pairs) cut anywhere, truncations, replacements by a new file and
// rewrites in place; after every step the reader must say what a full
// read of the file says.
TEST(LastLineReader, SameAsAFullReadOverRandomHistories) {
    TempDir dir;
    const fs::path log = dir.path() / "a.txt";
    // A fixed seed repeats the same history on each run with the same standard library, so a
    // failing step can be reached again.
    std::mt19937 rng(20261222);
    // The NUL needs the s suffix: as a C string it would become an empty piece.
    const std::string pieces[] = {"\r\n",   "\r",   "\n", "\x1a", "\xa1\xb6", "\xa1\xbf",
                                  "612.00", "3.00", " ",  "x",    "\0"s};
    auto randomText = [&](std::size_t maxPieces) {
        std::string text;
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, maxPieces)(rng);
        for (std::size_t i = 0; i < n; ++i) {
            // Ctrl+Z rarely, so that most of the history is live text.
            std::size_t k =
                std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng);
            // Index 3 is Ctrl+Z; seven times out of eight it is swapped for index 6, "612.00".
            if (k == 3 && rng() % 8 != 0) k = 6;
            text += pieces[k];
        }
        return text;
    };

    writeFile(log, "");
    LastLineReader reader(log);
    // Truncations and replacements make up about 14 steps in 100, some 560 of the 4000, so the
    // limit of 100 at the end leaves wide room.
    int afresh = 0;
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = rng() % 100;
        std::string what;
        if (op < 80) {
            // Mostly short appends; now and then one longer than the checks.
            appendFile(log, randomText(op < 3 ? 800 : 6));
            what = "append";
        } else if (op < 88) {
            const auto size = fs::file_size(log);
            // The new size is below the old one, from 0 to size - 1. An empty log is left alone,
            // as a remainder by zero is undefined.
            fs::resize_file(log, size == 0 ? 0 : rng() % size);
            what = "truncate";
        } else if (op < 94) {
            // Written under another name and then renamed over the log, so the path leads to a
            // different file, which may be shorter, longer or equal in size.
            const fs::path fresh = dir.path() / "new.txt";
            writeFile(fresh, randomText(300));
            fs::rename(fresh, log);
            what = "replace";
        } else if (op < 97) {
            // The same bytes as before with one changed somewhere.
            std::string text = readFile(log);
            // Byte 26 is Ctrl+Z, which can end the text early in the middle of old content; it is
            // chosen one time in four. The check for an empty text avoids a remainder by zero.
            if (!text.empty())
                text[rng() % text.size()] = static_cast<char>(rng() % 4 == 0 ? 26 : 'q');
            // The file never gets shorter here, so its size alone would look like an append or no
            // change at all.
            writeFile(log, text + randomText(3));
            what = "rewrite";
        } else {
            what = "nothing";
        }
        const std::string expected = LastLineOf(readFile(log));
        // Stops at the first difference, since the steps after it build on the same reader and
        // file.
        ASSERT_EQ(reader.read(), expected) << "step " << step << " (" << what << ")";
        if (reader.readAfresh()) ++afresh;
    }
    // The histories did exercise the fresh reads, not only appends.
    EXPECT_GT(afresh, 100);
}
