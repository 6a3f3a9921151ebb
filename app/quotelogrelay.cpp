/*
 * Each tick reads first and touches the interval only after a good read; the kept fault text tells
 * a new failure from one already thrown.
 */
#include "app/quotelogrelay.h"

#include "platform/textfile.h"

QuoteLogRelay::QuoteLogRelay(std::filesystem::path log) : m_reader(std::move(log)) {}

void QuoteLogRelay::tick(int& interval, const Show& show) {
    std::string line;
    try {
        line = m_reader.read();
    } catch (const FileError& e) {
        if (m_fault == e.what()) return;
        m_fault = e.what();
        throw;
    }
    m_fault.clear();

    interval += 100;
    // Equality is enough while the interval comes in as a multiple of 100 below 1000: 900 becomes
    // 1000 and shows.
    if (interval == 1000) {
        // Also when show() throws, or the test above would never hold again.
        struct NextCycle {
            int& interval;
            ~NextCycle() { interval = 100; }
        } next{interval};
        show(line);
    }
}
