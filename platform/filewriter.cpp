/*
 * Forwards writes to fileio::write through one shared writer, built at the first system() call.
 */
#include "platform/filewriter.h"

#include "platform/fileio.h"

int FileWriter::write(int fd, const char* data, std::size_t size, std::size_t& put) {
    return fileio::write(fd, data, size, put);
}

FileWriter& FileWriter::system() {
    static FileWriter writer;
    return writer;
}
