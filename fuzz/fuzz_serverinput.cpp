// What the quote server reads from outside: request heads from clients and
// answers from the exchange's feed. The first byte picks which; neither may
// crash, hang or read out of bounds, and their results must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/httpfront.h"
#include "server/twsefeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        quoteserver::HttpLimits limits;
        limits.maxHead = 4096;
        const std::size_t end = quoteserver::requestHeadEnd(in);
        if (end != std::string_view::npos) {
            if (end > in.size()) std::abort();
            const quoteserver::ParsedHead p =
                quoteserver::parseRequestHead(in.substr(0, end), limits);
            if (p.status == 0) {
                if (p.request.method.empty() || p.request.target.empty()) std::abort();
                if (p.request.headers.size() > limits.maxHeaders) std::abort();
                if (p.bodyBytes > limits.maxBody) std::abort();
            }
        }
    } else {
        try {
            for (const quoteserver::FeedQuote& q : quoteserver::parseFeedAnswer(in)) {
                if (q.code.empty()) std::abort();
                if (q.last && *q.last < 0) std::abort();
            }
        } catch (const quoteserver::FeedError&) {
        }
    }
    return 0;
}
