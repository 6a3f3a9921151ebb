// The files the file-reading modes of quoteprobe work on.
#include "platform/textfile.h"
#include "tools/probe.h"

std::vector<std::string> readFiles(const std::vector<std::string>& files) {
    std::vector<std::string> contents;
    contents.reserve(files.size());
    for (const std::string& file : files) contents.push_back(ReadWholeFile(file));
    return contents;
}
