/*
 * Serves pages from one seeded QuoteBook that all request workers share, stamped with the fixed
 * time or the clock.
 */
#include "server/simulatedsource.h"

#include "server/localtime.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <utility>

namespace quoteserver {

namespace {

std::uint64_t randomSeed() {
    std::random_device rd;
    // Two draws fill the high and the low half of the seed.
    return (std::uint64_t(rd()) << 32) ^ rd();
}

}  // namespace

// m_seed is declared before m_book, so it is set when the book reads it.
SimulatedSource::SimulatedSource(SimulatedSettings settings)
    : m_seed(settings.seed ? *settings.seed : randomSeed()),
      m_fixedTime(std::move(settings.fixedTime)),
      m_book(m_seed) {}

std::string SimulatedSource::describe() const {
    return "seed " + std::to_string(m_seed);
}

std::string SimulatedSource::timeText() const {
    if (!m_fixedTime.empty()) return m_fixedTime;
    const std::tm tm = localTime(std::time(nullptr));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string SimulatedSource::page(const std::vector<std::string>& codes, PageOptions options) {
    options.time = timeText();
    std::vector<Quote> quotes;
    {
        // Each request advances the book, so they take turns; the page is built outside the lock.
        std::lock_guard lock(m_mutex);
        quotes = m_book.request(codes);
    }
    return buildQuotePage(quotes, options);
}

}  // namespace quoteserver
