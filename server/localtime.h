#pragma once
// The local calendar time, one implementation per system (localtime_posix.cpp,
// localtime_win.cpp), since the thread-safe call has another name on each.
//
// Contract:
// - localTime(t): the local calendar time of t; safe to call from any thread.

#include <ctime>

namespace quoteserver {

std::tm localTime(std::time_t t);

}  // namespace quoteserver
