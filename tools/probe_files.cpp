// The files the file-reading modes of quoteprobe work on, and how they print.
#include "platform/textfile.h"
#include "tools/probe.h"

#include <cstdio>
#include <exception>

std::vector<std::string> readFiles(const std::vector<std::string>& files) {
    std::vector<std::string> contents;
    contents.reserve(files.size());
    for (const std::string& file : files) contents.push_back(ReadWholeFile(file));
    return contents;
}

int printWork(const char* what, const std::function<std::string()>& work) {
    std::string out;
    try {
        // Nothing is printed until work has returned, so an exception halfway leaves stdout
        // untouched.
        out = work();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quoteprobe: %s\n", e.what());
        return 1;
    }
    // The flush brings out errors that buffering had put off, such as a full disk. Empty text
    // writes 0 of 0 bytes and counts as success.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::perror(("quoteprobe: cannot write the " + std::string(what)).c_str());
        return 1;
    }
    return 0;
}
