#pragma once
// What tests need from their environment, the same on Linux and Windows:
// setting variables, a folder of their own, and skipping only outside CI.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

// Sets an environment variable; nullptr removes it.
inline void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

// Sets the code page setting; nullptr removes it.
inline void setCodePageSetting(const char* value) {
    setEnvironment("QUOTEDESK_CODEPAGE", value);
}

// True when the tests run in CI, where a test that cannot run fails.
inline bool runningInCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Skips the current test, or fails it in CI: there every test must run.
#define QD_SKIP_OR_FAIL(why)                         \
    do {                                             \
        if (runningInCi()) {                         \
            FAIL() << "cannot run in CI: " << (why); \
        } else {                                     \
            GTEST_SKIP() << (why);                   \
        }                                            \
    } while (0)

// A new empty folder under the system's temporary folder, named after the
// test that makes it; ctest runs tests in parallel, so the name is unique.
inline std::filesystem::path makeTestFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? info->name() : "test";
    for (char& c : test) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = fs::temp_directory_path() /
                             (prefix + "-" + test + "-" + std::to_string(random() % 1000000000));
        std::error_code ec;
        if (fs::create_directory(dir, ec)) return dir;
        if (ec) throw fs::filesystem_error("cannot make a test folder", dir, ec);
    }
    throw std::runtime_error("cannot make a test folder under " +
                             fs::temp_directory_path().string());
}
