#pragma once
// The modes of quoteprobe. Each prints to stdout, reports problems on stderr
// and returns the process exit code. raw: print the ANSI code page bytes as
// they are, instead of UTF-8.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

int probePage(const std::string& target, bool raw);
// Every file, whole, in order, all read before any is processed, so a missing
// file prints nothing but its error. Throws FileError.
std::vector<std::string> readFiles(const std::vector<std::string>& files);
// Runs a mode's work and prints the text it gives on stdout whole, or
// nothing: an exception from the work is reported on stderr and gives exit
// code 1, as does a failed write ("cannot write the WHAT" and the system's
// reason).
int printWork(const char* what, const std::function<std::string()>& work);
int probeTokens(const std::vector<std::string>& files, bool raw);
int probeGrid(const std::vector<std::string>& files, bool raw);
// Prints the ticker's ten labels and lastquote after the files' pages, for
// a watchlist of entries entries; appends to the quote log at logPath unless
// it is empty.
int probeTicker(std::size_t entries, const std::vector<std::string>& files, bool raw,
                const std::string& logPath);
