#pragma once
// The system's file calls that the text files and the quote log's reader are
// built on, one implementation per system (fileio_posix.cpp, fileio_win.cpp).
//
// Contract:
// - Failures are errno values (0 is success), also where the system speaks
//   in its own codes: a Windows error becomes the nearest errno.
// - open: Read and Shared never create and let others read (Shared lets
//   others write and delete too, for a log another program appends to);
//   Append never creates; Create makes a new file and fails with EEXIST when
//   the name is taken. Every descriptor is closed on exec and in a child
//   process. Opening a folder fails with EISDIR on every system; a FIFO never
//   blocks the open.
// - read and write make one system call each, retried on EINTR; write moves
//   at most 1 GiB a call.
// - status tells folder, regular file, size, identity and modification time;
//   identity (device, inode) is 0 where the system has none to give.
// - mayReplace: the checks a save makes on the folder and the old file that
//   the system itself would skip for root (POSIX); 0 where it has none.
// - takeOver: the new file gets the old one's permissions and, where the
//   process may give them, its owner and group (POSIX; nothing on Windows).
// - replace puts from in to's place in one step (to may exist); a refusal
//   the user can act on (read-only, held open) is EACCES, anything else EIO
//   on Windows, the rename's errno on POSIX.
// - syncDirectory makes a rename in dir durable where the system asks for it.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fileio {

enum class Mode { Read, Shared, Append, Create };

int open(const std::filesystem::path& path, Mode mode, int& fd);
int close(int fd);
int read(int fd, char* buffer, std::size_t size, std::size_t& got);
int readAt(int fd, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got);
int write(int fd, const char* data, std::size_t size, std::size_t& put);
int flushToDisk(int fd);

struct Status {
    bool directory = false;
    bool regular = false;
    bool anyWrite = false;  // some write permission bit is set
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime = 0;  // nanoseconds where the system has them
};

int status(int fd, Status& st);
int status(const std::filesystem::path& path, Status& st);

int mayReplace(const std::filesystem::path& target, bool exists, const Status& dir);
int takeOver(int fd, const std::filesystem::path& old);
int replace(const std::filesystem::path& from, const std::filesystem::path& to);
void syncDirectory(const std::filesystem::path& dir);

unsigned long processId();

}  // namespace fileio
