#pragma once
// The demo's prices: a seeded random walk per code.
//
// Contract:
// - One QuoteBook seeded with the settings' seed (a random one when none is
//   given), advanced by one request at a time, so an equal request sequence
//   gives equal pages when the time is fixed. describe() names the seed.
// - The trade time shown is fixedTime ("HH:MM:SS"), or the local wall clock
//   when it is empty.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/quotepage.h"
#include "server/quotesource.h"

namespace quoteserver {

struct SimulatedSettings {
    std::optional<std::uint64_t> seed;  // none: a random one
    std::string fixedTime;              // "HH:MM:SS" shown as trade time; empty: wall clock
};

class SimulatedSource : public QuoteSource {
public:
    explicit SimulatedSource(SimulatedSettings settings);

    std::string describe() const override;
    std::string page(const std::vector<std::string>& codes, PageOptions options) override;

private:
    std::string timeText() const;

    std::uint64_t m_seed;
    std::string m_fixedTime;
    std::mutex m_mutex;
    QuoteBook m_book;
};

}  // namespace quoteserver
