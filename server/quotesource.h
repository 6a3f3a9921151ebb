#pragma once
// Where the quote server's prices come from: the one thing that differs
// between the demo's simulated walk and the exchange's feed.
//
// Contract:
// - page(codes, options) gives the whole quote page for the request's codes
//   (UTF-8, see codeText), one row per code in request order, with the
//   source's own trade time and columns; options give the switches
//   (withTable, padTo). Never called with more than maxCodes() codes: the
//   server answers such a request 400 itself.
// - page() is called only after start(). start() begins what the source
//   does between requests; stop() ends it and wakes every request waiting
//   on it, without waiting for anything outside the process. page() may
//   still be called after stop() (requests under way) and answers at once.
//   start() after stop() begins afresh.
// - minWorkers(): the request workers the server needs at least, for a
//   source whose requests may wait.
// - describe(): what the server says of its source when it starts.
// - Thread-safe: page() is called from every request worker at once.

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "server/quotepage.h"

namespace quoteserver {

class QuoteSource {
public:
    using LogSink = std::function<void(const std::string& line)>;

    virtual ~QuoteSource() = default;

    virtual void start() {}
    virtual void stop() {}
    virtual std::size_t maxCodes() const { return std::numeric_limits<std::size_t>::max(); }
    virtual int minWorkers() const { return 0; }
    virtual std::string describe() const = 0;
    virtual std::string page(const std::vector<std::string>& codes, PageOptions options) = 0;
};

}  // namespace quoteserver
