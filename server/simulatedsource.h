#pragma once
// The demo's prices: a seeded random walk per code.
//
// Contract:
// - One QuoteBook seeded with seed, advanced by one request at a time, so an
//   equal request sequence gives equal pages when the time is fixed.
// - The trade time shown is fixedTime ("HH:MM:SS"), or the local wall clock
//   when it is empty.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "server/quotepage.h"
#include "server/quotesource.h"

namespace quoteserver {

class SimulatedSource : public QuoteSource {
public:
    SimulatedSource(std::uint64_t seed, std::string fixedTime);

    std::string page(const std::vector<std::string>& codes, PageOptions options) override;

private:
    std::string timeText() const;

    std::string m_fixedTime;
    std::mutex m_mutex;
    QuoteBook m_book;
};

}  // namespace quoteserver
