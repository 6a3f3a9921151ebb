#include "server/simulatedsource.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace quoteserver {

SimulatedSource::SimulatedSource(std::uint64_t seed, std::string fixedTime)
    : m_fixedTime(std::move(fixedTime)), m_book(seed) {}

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
        std::lock_guard lock(m_mutex);
        quotes = m_book.request(codes);
    }
    return buildQuotePage(quotes, options);
}

}  // namespace quoteserver
