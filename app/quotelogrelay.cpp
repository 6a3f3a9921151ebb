#include "app/quotelogrelay.h"

#include "platform/textfile.h"

QuoteLogRelay::QuoteLogRelay(std::filesystem::path log) : m_reader(std::move(log)) {}

void QuoteLogRelay::tick(int& interval, const Show& show) {
    std::string line;
    try {
        line = m_reader.read();
    } catch (const FileError&) {
        if (m_failing) return;
        m_failing = true;
        throw;
    }
    m_failing = false;

    interval += 100;
    if (interval == 1000) {
        // Also when show() throws, or the test above would never hold again.
        struct NextCycle {
            int& interval;
            ~NextCycle() { interval = 100; }
        } next{interval};
        show(line);
    }
}
