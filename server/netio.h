#pragma once
// The socket calls the HTTP side is built on, one implementation per system
// (netio_posix.cpp, netio_win.cpp).
//
// Contract:
// - A Handle is a socket of the system (a descriptor, a SOCKET) as an
//   integer; kNone is none.
// - Every socket made here is non-blocking; connections have Nagle's delay
//   off.
// - receive and sendSome return what the system call returns (bytes, 0 for
//   a closed peer on receive, <0 on failure); after a failure wouldBlock()
//   tells whether it was only "try again" (or an interrupted call). sendSome
//   never raises SIGPIPE.
// - poll fills each entry's revents; kIn, kOut, kHangUp, kError and kInvalid
//   are the system's own flags.
// - listenTcp and makeWake throw std::runtime_error with the system's reason.
// - startup and cleanup bracket the use of sockets (Windows' WSAStartup).
// - connectionRoom: how many connections the process may hold open at most,
//   given the wanted number (POSIX: the descriptor limit less a reserve).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quoteserver::net {

using Handle = std::intptr_t;
constexpr Handle kNone = -1;

extern const short kIn;
extern const short kOut;
extern const short kHangUp;
extern const short kError;
extern const short kInvalid;

struct PollEntry {
    Handle fd = kNone;
    short events = 0;
    short revents = 0;
};

enum class PollResult { Ready, Interrupted, Failed };
PollResult poll(std::vector<PollEntry>& entries, int ms);

void startup();
void cleanup();

// Listens on host:port (0: any free port); boundPort gets the port.
Handle listenTcp(const std::string& host, int port, int& boundPort);
// The next waiting connection, or kNone (see wouldBlock).
Handle acceptConnection(Handle listener);
void close(Handle s);

long receive(Handle s, char* buffer, std::size_t size);
long sendSome(Handle s, const char* data, std::size_t size);
bool wouldBlock();
void shutdownWrite(Handle s);
void shutdownBoth(Handle s);

// A pair that wakes a poll from another thread (the same handle twice where
// the system has no pipe for sockets).
void makeWake(Handle& read, Handle& write);
void wake(Handle write);
void drainWake(Handle read);

std::size_t connectionRoom(std::size_t wanted);

}  // namespace quoteserver::net
