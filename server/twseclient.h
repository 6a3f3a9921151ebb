#pragma once
// The HTTP(S) side of the exchange's quote feed: one GET of the quote script
// per call, with the session cookie that its start page hands out.
//
// Contract:
// - The base URL is "http://" or "https://", a host, an optional port and
//   an optional path prefix; no query, fragment or user part. HTTPS checks
//   the server's certificate against the system's CA store, or against
//   caFile when one is given.
// - fetch(codes, newSession) GETs prefix + "/stock/api/getStockInfo.jsp?" +
//   feedQuery and returns the body. With newSession, or before the first
//   call, it first asks prefix + "/stock/index.jsp" for a session cookie
//   (any answer there will do; none at all is the failure of the call). It
//   never retries: a call is at most these two requests, and what to do
//   after a failure is the caller's choice.
// - Failures are FeedErrors of a FeedFailure kind: Unreachable (cannot
//   connect, reset, over time, stopped), Refused (HTTP 403 or 429),
//   BadAnswer (another status, too large). What the body says is the
//   gateway's to read.
// - Bounds: connectTimeout to connect, readTimeout for each read, and one
//   deadline, totalTimeout, over the whole call: connecting, TLS, the
//   answer's head and body, for both requests. At most maxBytes of body
//   (after decompression). Redirects are not followed.
// - stop() may be called from any thread: the call under way ends at once
//   (Unreachable) and every later one fails the same way.
// - fetch is not reentrant; the gateway makes one call at a time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Client;
}

namespace quoteserver {

inline constexpr const char* kDefaultFeedUrl = "https://mis.twse.com.tw";

struct FeedEndpoint {
    std::string baseUrl = kDefaultFeedUrl;
    std::string caFile;  // empty: the system's CA store
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds readTimeout{4000};
    std::chrono::milliseconds totalTimeout{8000};
    std::size_t maxBytes = std::size_t(1) << 20;
};

struct BaseUrl {
    std::string origin;  // "https://host:port", as the HTTP client takes it
    std::string prefix;  // path prefix without a trailing "/", may be empty
};
// Throws std::invalid_argument with a reason.
BaseUrl parseBaseUrl(const std::string& url);

class FeedClient {
public:
    explicit FeedClient(FeedEndpoint endpoint);
    ~FeedClient();
    FeedClient(const FeedClient&) = delete;
    FeedClient& operator=(const FeedClient&) = delete;

    std::string fetch(const std::vector<std::string>& codes, bool newSession);
    void stop();

private:
    struct Answer;
    Answer get(const std::string& path, bool keepCookie);
    void watch();
    void held(std::intptr_t socket);
    void cutAll();

    FeedEndpoint m_endpoint;
    BaseUrl m_base;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_cookie;
    bool m_haveSession = false;

    // The call under way: its deadline and our handles on its sockets, which
    // the watcher cuts when the deadline passes or stop() comes.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_inCall = false;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_overTime = false;
    bool m_stopped = false;
    bool m_quit = false;
    std::vector<std::intptr_t> m_sockets;
    std::thread m_watcher;
};

}  // namespace quoteserver
