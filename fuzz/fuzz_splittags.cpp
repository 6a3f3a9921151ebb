// libFuzzer target for SplitTags.
//
// Input: a mode byte, then the markup. Mode bits 0-1: how many extra cuts
// split the markup into items (0-3), at places taken from the next bytes;
// mode bit 7 set: the page is SJIS (ASCII bytes that are other characters,
// so the byte walk takes its slow path), else CP950.
//
// Checks: the byte walk gives exactly the tokens of the literal per-code-unit
// rule; every token is non-empty; a token starts with "<" exactly when it is
// a tag, and a tag ends with ">" and holds a blank; under CP950
// no token holds a byte below 0x20 and no text token holds "<".
#include "quotes/splittags.h"
#include "tests/support/splittags_reference.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void fail(const char* what, const std::string& token) {
    std::fprintf(stderr, "invariant broken: %s (token of %zu bytes)\n", what, token.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const CodePage cp950("CP950");
    static const CodePage sjis("SJIS");
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const CodePage& page = (mode & 0x80) ? sjis : cp950;
    ++data;
    --size;

    const std::size_t cuts = mode & 3;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < cuts && i < size; ++i) at.push_back(data[i]);
    const std::string markup(reinterpret_cast<const char*>(data) + at.size(), size - at.size());
    std::vector<std::string> source;
    std::size_t pos = 0;
    for (std::size_t share : at) {
        const std::size_t end = pos + (markup.size() - pos) * share / 255;
        source.push_back(markup.substr(pos, end - pos));
        pos = end;
    }
    source.push_back(markup.substr(pos));

    std::vector<std::string> tokens = {"stale"};
    SplitTags(source, tokens, page);
    const std::vector<std::string> expected = SplitTagsReference(source, page);
    if (tokens != expected) {
        std::fprintf(stderr, "byte walk gives %zu tokens, per-unit rule %zu\n", tokens.size(),
                     expected.size());
        std::abort();
    }

    for (const std::string& token : tokens) {
        if (token.empty()) fail("empty token", token);
        const bool tag = token[0] == '<';
        if (tag) {
            if (token.size() < 3 || token.back() != '>') fail("tag without > at its end", token);
            if (token.find(' ') == std::string::npos) fail("tag without its blank", token);
        }
        if (&page != &cp950) continue;
        for (std::size_t i = 0; i < token.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(token[i]);
            if (b < 0x20) fail("control byte in a token", token);
            if (!tag && b == '<') fail("< in a text token", token);
        }
    }
    return 0;
}
