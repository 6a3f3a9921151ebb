#pragma once
// The HTTP(S) side of the exchange's quote feed: one GET of the quote script
// per call, with the session cookie that its start page hands out.
//
// Contract:
// - The base URL is "http://" or "https://", a host, an optional port and
//   an optional path prefix; no query, fragment or user part. HTTPS checks
//   the server's certificate against the system's CA store, or against
//   caFile when one is given.
// - fetch(codes) GETs prefix + "/stock/api/getStockInfo.jsp?" + feedQuery
//   and returns the body. Before the first call it asks prefix +
//   "/stock/index.jsp" for a session cookie (best effort: any answer there
//   will do; none at all is the failure of the call). An answer that is not
//   a good feed answer (HTTP status other than 200, or a body that
//   parseFeedAnswer refuses) makes it fetch a new cookie and try the call
//   once more, unless the cookie is from this very call or totalTimeout has
//   passed since the call began; so a call makes at most three requests. A call
//   that cannot connect, times out or is reset is not repeated: the caller
//   backs off.
// - Bounds: connectTimeout to connect, readTimeout for each read, and
//   totalTimeout for reading a body; at most maxBytes of body (after
//   decompression). Overruns are FeedErrors.
// - Not thread-safe; the gateway serialises its calls.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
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

    std::string fetch(const std::vector<std::string>& codes);

private:
    struct Answer;
    Answer get(const std::string& path, bool keepCookie);
    void refreshCookie();

    FeedEndpoint m_endpoint;
    BaseUrl m_base;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_cookie;
    bool m_cookieTried = false;
};

}  // namespace quoteserver
