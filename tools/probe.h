#pragma once
// The modes of quoteprobe. Each prints to stdout, reports problems on stderr
// and returns the process exit code. raw: print the ANSI code page bytes as
// they are, instead of UTF-8.

#include <string>
#include <vector>

int probePage(const std::string& target, bool raw);
int probeTokens(const std::vector<std::string>& files, bool raw);
int probeGrid(const std::vector<std::string>& files, bool raw);
