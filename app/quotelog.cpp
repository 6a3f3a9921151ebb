#include "app/quotelog.h"

#include "platform/textfile.h"

void QuoteLog::append(std::string_view line) {
    try {
        AppendTextLine(m_path, line, *m_writer);
    } catch (const FileError& e) {
        const bool known = m_fault == e.what();
        m_fault = e.what();
        if (!known) throw;
        return;
    }
    m_fault.clear();
}
