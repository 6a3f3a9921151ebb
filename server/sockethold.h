#pragma once
// A second handle on a socket that the HTTP client library opened, so that
// another thread can cut the connection short (waking a blocked connect or
// read) without ever touching a descriptor number the library may already
// have closed and the system handed to someone else.
//
// Contract:
// - holdSocket(s) returns a handle of our own on the socket s (or
//   kNoHeldSocket when the system gives none); the socket lives on until
//   both the library's handle and ours are closed.
// - cutSocket(h) shuts the connection down both ways: every operation
//   blocked on it returns at once and later ones fail.
// - releaseSocket(h) closes our handle.
// - Thread-safe as the system's socket calls are.

#include <cstdint>

namespace quoteserver {

inline constexpr std::intptr_t kNoHeldSocket = -1;

std::intptr_t holdSocket(std::intptr_t socket);
void cutSocket(std::intptr_t held);
void releaseSocket(std::intptr_t held);

}  // namespace quoteserver
