/*
 * Uses localtime_s, which takes the destination first, then the time.
 */
#include "server/localtime.h"

namespace quoteserver {

std::tm localTime(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

}  // namespace quoteserver
