#pragma once
// A writer for the text files that fails as a full disk does: once failAfter
// has been told an errno and a number of bytes, and that many bytes have gone
// to the file since, every further write fails with that errno. Until then,
// and after heal, it writes through the system's call.

#include "platform/fileio.h"
#include "platform/filewriter.h"

#include <cstddef>
#include <cstdint>

class FailWriter : public FileWriter {
public:
    FailWriter() = default;
    FailWriter(int err, std::uint64_t afterBytes) { failAfter(err, afterBytes); }

    void failAfter(int err, std::uint64_t afterBytes) {
        m_err = err;
        m_budget = afterBytes;
    }
    void heal() { m_err = 0; }

    int write(int fd, const char* data, std::size_t size, std::size_t& put) override {
        put = 0;
        if (m_err == 0) return fileio::write(fd, data, size, put);
        if (m_budget == 0) return m_err;
        if (size > m_budget) size = static_cast<std::size_t>(m_budget);
        const int err = fileio::write(fd, data, size, put);
        m_budget -= put;
        return err;
    }

private:
    int m_err = 0;
    std::uint64_t m_budget = 0;
};
