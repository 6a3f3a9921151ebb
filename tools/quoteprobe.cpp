// quoteprobe: prints what a quote page turns into on its way to the ticker.
#include "tools/probe.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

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
#ifdef _WIN32
    // Every mode writes its lines with LF alone, and --raw promises the
    // bytes as they are: no CR LF translation on the way out.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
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
#if QD_PROBE_PAGE
        return probePage(args.front(), raw);
#else
        std::fputs("quoteprobe: this build has no page mode (it is built without Qt)\n", stderr);
        return 2;
#endif
    }
    if (mode == "tokens" || mode == "grid") {
        if (args.empty()) return usage();
        return mode == "tokens" ? probeTokens(args, raw) : probeGrid(args, raw);
    }
    std::fprintf(stderr, "quoteprobe: unknown mode '%s'\n", mode.c_str());
    return usage();
}
