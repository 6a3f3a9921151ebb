/*
 * Uses localtime_r, which fills the caller's struct instead of shared storage.
 */
#include "server/localtime.h"

namespace quoteserver {

std::tm localTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace quoteserver
