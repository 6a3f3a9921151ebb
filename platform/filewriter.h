#pragma once
// Where the text files' bytes go on their way to the disk.
//
// Contract:
// - write makes one attempt to put up to size bytes of data to the open
//   descriptor fd and sets put to how many went; it returns 0 or the errno of
//   the failure. The text files loop over it until all is written, so a
//   writer may take fewer bytes than offered.
// - FileWriter::system() is the system's write call (fileio::write) and what
//   the text files use unless they are given another writer. A writer passed
//   to them must outlive the call (QuoteLog keeps its writer).
// - Another writer (a device that fills up, as a disk does) is how a caller
//   sees what a failed write does; the text files treat its errors as the
//   system's.

#include <cstddef>

class FileWriter {
public:
    virtual ~FileWriter() = default;
    virtual int write(int fd, const char* data, std::size_t size, std::size_t& put);

    static FileWriter& system();
};
