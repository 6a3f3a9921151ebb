// quoteprobe tokens: the token list that the splitter makes of the files,
// each file one item of the source list, one token a line.
#include "platform/codepage.h"
#include "quotes/splittags.h"
#include "tools/probe.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int probeTokens(const std::vector<std::string>& files, bool raw) {
    try {
        const CodePage& page = ansiCodePage();
        std::vector<std::string> source = readFiles(files);

        TokenList tokens;
        SplitTags(source, tokens, page);

        std::string out;
        for (const std::string& token : tokens) {
            if (raw) {
                out += token;
            } else {
                out += utf16ToUtf8(page.toUtf16(token));
            }
            out += '\n';
        }
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() ||
            std::fflush(stdout) != 0) {
            std::fputs("quoteprobe: cannot write the tokens to standard output\n", stderr);
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quoteprobe: %s\n", e.what());
        return 1;
    }
}
