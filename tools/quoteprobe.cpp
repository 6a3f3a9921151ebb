// quoteprobe: prints what a quote page turns into on its way to the ticker.
#include "tools/probe.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fputs(
        "usage: quoteprobe [--raw] page URL|FILE\n"
        "       quoteprobe [--raw] tokens FILE...\n"
        "       quoteprobe [--raw] grid FILE...\n"
        "  page    the body markup that the browser box gives for a page\n"
        "  tokens  the token list of the files, one token a line\n"
        "  grid    the quote grid the files fill, keyed by the trade column\n"
        "  --raw   print the ANSI code page bytes instead of UTF-8\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool raw = false;
    if (!args.empty() && args.front() == "--raw") {
        raw = true;
        args.erase(args.begin());
    }
    if (args.empty()) return usage();
    const std::string mode = args.front();
    args.erase(args.begin());
    if (mode == "page") {
        if (args.size() != 1) return usage();
        return probePage(args.front(), raw);
    }
    if (mode == "tokens" || mode == "grid") {
        if (args.empty()) return usage();
        return mode == "tokens" ? probeTokens(args, raw) : probeGrid(args, raw);
    }
    std::fprintf(stderr, "quoteprobe: unknown mode '%s'\n", mode.c_str());
    return usage();
}
