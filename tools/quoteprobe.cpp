// quoteprobe: prints what a quote page turns into on its way to the ticker.
#include "tools/probe.h"

#include "tools/binarystdout.h"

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
        "       quoteprobe [--raw] [--log FILE] ticker N FILE...\n"
        "  page    the body markup that the browser box gives for a page\n"
        "  tokens  the token list of the files, one token a line\n"
        "  grid    the quote grid the files fill, keyed by the trade column\n"
        "  ticker  the ticker labels after the files' pages, for N watched stocks\n"
        "  --raw   print the ANSI code page bytes instead of UTF-8\n"
        "  --log   append every redraw's line to this quote log (it must exist)\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Every mode writes its lines with LF alone, and --raw promises the
    // bytes as they are: no CR LF translation on the way out.
    makeStdoutBinary();
    std::vector<std::string> args(argv + 1, argv + argc);
    bool raw = false;
    std::string log;
    bool logGiven = false;
    while (!args.empty() && args.front().rfind("--", 0) == 0) {
        if (args.front() == "--raw") {
            raw = true;
            args.erase(args.begin());
        } else if (args.front() == "--log" && args.size() >= 2 && !args[1].empty()) {
            log = args[1];
            logGiven = true;
            args.erase(args.begin(), args.begin() + 2);
        } else {
            std::fprintf(stderr, "quoteprobe: unknown option '%s'\n", args.front().c_str());
            return usage();
        }
    }
    if (args.empty()) return usage();
    const std::string mode = args.front();
    args.erase(args.begin());
    if (logGiven && mode != "ticker") return usage();
    if (mode == "ticker") {
        if (args.size() < 2) return usage();
        const std::string& n = args.front();
        // A whole number of watched stocks; anything past five shows five.
        if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) {
            std::fprintf(stderr, "quoteprobe: N must be a whole number, not '%s'\n", n.c_str());
            return usage();
        }
        const std::size_t entries = std::stoul(n);
        args.erase(args.begin());
        return probeTicker(entries, args, raw, log);
    }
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
