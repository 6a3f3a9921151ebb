#pragma once
// How a call to an upstream quote feed failed, as the gateway tells one
// failure from another.
//
// Contract:
// - Unreachable: no answer at all (cannot connect, reset, too slow, or
//   stopped); Refused: an answer by which the feed refuses us (HTTP 403 or
//   429, the signs of a ban); BadAnswer: an answer that is no good feed
//   answer. A FeedError without a kind is a BadAnswer.

#include <stdexcept>
#include <string>

namespace quoteserver {

enum class FeedFailure { Unreachable, Refused, BadAnswer };

class FeedError : public std::runtime_error {
public:
    explicit FeedError(const std::string& what, FeedFailure kind = FeedFailure::BadAnswer)
        : std::runtime_error(what), m_kind(kind) {}
    FeedFailure kind() const { return m_kind; }

private:
    FeedFailure m_kind;
};

}  // namespace quoteserver
