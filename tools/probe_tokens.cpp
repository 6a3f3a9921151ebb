// quoteprobe tokens: the token list that the splitter makes of the files,
// each file one item of the source list, one token a line.
#include "platform/codepage.h"
#include "quotes/splittags.h"
#include "tools/probe.h"

#include <string>
#include <vector>

int probeTokens(const std::vector<std::string>& files, bool raw) {
    return printWork("tokens", [&] {
        const CodePage& page = ansiCodePage();
        std::vector<std::string> source = readFiles(files);
        TokenList tokens;
        SplitTags(source, tokens, page);
        std::string out;
        for (const std::string& token : tokens)
            out += (raw ? token : utf16ToUtf8(page.toUtf16(token))) + '\n';
        return out;
    });
}
