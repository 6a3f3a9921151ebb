// The Windows data folder: what the first run puts there, that an existing
// folder is never written to, and the errors a user sees.

#include "dist/windows/datafolder.h"
#include "tests/support/filebytes.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// "2330 台積電" ... "0050 元大台灣50" in CP950, each line ended by CR LF.
const std::string kSamplesCp950 =
    "2330 \xa5\x78\xbf\x6e\xb9\x71\r\n"
    "2317 \xc2\x45\xae\xfc\r\n"
    "2454 \xc1\x70\xb5\x6f\xac\xec\r\n"
    "2412 \xa4\xa4\xb5\xd8\xb9\x71\r\n"
    "0050 \xa4\xb8\xa4\x6a\xa5\x78\xc6\x57"
    "50\r\n";
const std::string kCodesOnly = "2330\r\n2317\r\n2454\r\n2412\r\n0050\r\n";

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool scratchLeft(const fs::path& base) {
    for (const auto& entry : fs::directory_iterator(base)) {
        if (entry.path().filename().wstring().starts_with(L".quotedesk.")) return true;
    }
    return false;
}

class DataFolderTest : public testing::Test {
protected:
    void SetUp() override {
        m_dir = makeTestFolder("datafolder");
        setCodePageSetting(nullptr);
    }
    void TearDown() override {
        setCodePageSetting(nullptr);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

}  // namespace

TEST_F(DataFolderTest, FirstRunMakesAnEmptyLogAndTheSampleWatchlist) {
    // %LOCALAPPDATA% itself may be missing on a fresh profile: it is made too.
    const fs::path base = m_dir / L"本機" / "Local";
    const DataFolder folder(base);
    folder.prepare();
    EXPECT_EQ(folder.path(), base / "quotedesk");
    ASSERT_TRUE(fs::is_directory(folder.path()));
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "a.txt"));
    EXPECT_EQ(fs::file_size(folder.path() / "a.txt"), 0u);
    EXPECT_EQ(fileBytes(folder.path() / "rec.ini"), kSamplesCp950);
    EXPECT_FALSE(scratchLeft(base));
}

TEST_F(DataFolderTest, AnExistingFolderIsNeverWrittenTo) {
    const DataFolder folder(m_dir);
    // A user's own folder, even one that lacks the files a first run makes.
    fs::create_directory(folder.path());
    writeFile(folder.path() / "rec.ini", "1101 \r\n");
    folder.prepare();
    EXPECT_EQ(fileBytes(folder.path() / "rec.ini"), "1101 \r\n");
    EXPECT_FALSE(fs::exists(folder.path() / "a.txt"));
    EXPECT_FALSE(scratchLeft(m_dir));

    // And a second launch after a first run keeps what the user changed.
    const DataFolder fresh(m_dir / "other");
    fresh.prepare();
    writeFile(fresh.path() / "a.txt", "611.50\r\n");
    fs::remove(fresh.path() / "rec.ini");
    fresh.prepare();
    EXPECT_EQ(fileBytes(fresh.path() / "a.txt"), "611.50\r\n");
    EXPECT_FALSE(fs::exists(fresh.path() / "rec.ini"));
}

TEST_F(DataFolderTest, WhatStandsInTheWayIsReported) {
    struct Case {
        const char* name;
        fs::path blocker;  // a plain file made here
        fs::path base;
        const char* message;
    };
    const Case cases[] = {
        {"a file where the folder goes", m_dir / "quotedesk", m_dir, "is not a folder"},
        {"a file where the base goes", m_dir / "base", m_dir / "base" / "Local", "cannot make"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.blocker, "x");
        try {
            DataFolder(c.base).prepare();
            ADD_FAILURE() << "no error";
        } catch (const DataFolderError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(pathText(c.base).substr(0, 8)), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(fileBytes(c.blocker), "x");
        fs::remove(c.blocker);
    }
}

TEST_F(DataFolderTest, SampleWatchlistFollowsTheCodePage) {
    struct Case {
        const char* codePage;
        std::string expected;
    };
    const Case cases[] = {
        {"windows-950", kSamplesCp950},
        {"CP950", kSamplesCp950},
        // Western European has no Chinese names: the codes alone.
        {"windows-1252", kCodesOnly},
        // A setting the program will refuse itself.
        {"no-such-code-page", kCodesOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(DataFolder::sampleWatchlist(c.codePage), c.expected);
    }

    // The first run writes it in the code page the program will read.
    setCodePageSetting("windows-1252");
    const DataFolder folder(m_dir);
    folder.prepare();
    EXPECT_EQ(fileBytes(folder.path() / "rec.ini"), kCodesOnly);
}
