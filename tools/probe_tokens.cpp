// quoteprobe tokens: the token list that the splitter makes of the files,
// each file one item of the source list, one token a line.
#include "platform/codepage.h"
#include "platform/textfile.h"
#include "quotes/splittags.h"
#include "tools/probe.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

void appendUtf8(std::u16string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

}  // namespace

int probeTokens(const std::vector<std::string>& files, bool raw) {
    try {
        const CodePage& page = ansiCodePage();
        std::vector<std::string> source;
        source.reserve(files.size());
        for (const std::string& file : files) source.push_back(ReadWholeFile(file));

        TokenList tokens;
        SplitTags(source, tokens, page);

        std::string out;
        for (const std::string& token : tokens) {
            if (raw) {
                out += token;
            } else {
                appendUtf8(page.toUtf16(token), out);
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
