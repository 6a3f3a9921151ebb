/*
 * Appends lines to the quote log; a fault repeating the last one is swallowed until an append
 * succeeds.
 */
#include "app/quotelog.h"

#include "platform/textfile.h"

void QuoteLog::append(std::string_view line) {
    try {
        AppendTextLine(m_path, line, *m_writer);
    } catch (const FileError& e) {
        if (m_fault == e.what()) return;
        m_fault = e.what();
        throw;
    }
    m_fault.clear();
}
