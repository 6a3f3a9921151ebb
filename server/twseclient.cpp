#include "server/twseclient.h"

#include <httplib.h>

#include <stdexcept>

#include "server/twsefeed.h"

namespace quoteserver {

namespace {

constexpr std::size_t kMaxCookieBytes = 4096;
constexpr const char* kQueryPath = "/stock/api/getStockInfo.jsp?";
constexpr const char* kStartPath = "/stock/index.jsp";

bool cookieByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && c != ';' && c != ',' && c != '"' && c != '\\';
}

// "NAME=VALUE" of one Set-Cookie header, or empty when it is not a plain one.
std::string cookiePair(const std::string& header) {
    const std::string pair = header.substr(0, header.find(';'));
    const std::size_t eq = pair.find('=');
    if (eq == 0 || eq == std::string::npos) return {};
    for (char c : pair)
        if (!cookieByte(c)) return {};
    return pair;
}

}  // namespace

BaseUrl parseBaseUrl(const std::string& url) {
    std::string rest;
    std::string scheme;
    for (const char* s : {"http://", "https://"}) {
        if (url.rfind(s, 0) == 0) {
            scheme = s;
            rest = url.substr(scheme.size());
        }
    }
    if (scheme.empty()) throw std::invalid_argument("expected an http:// or https:// URL");
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    std::string prefix = slash == std::string::npos ? std::string() : rest.substr(slash);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (authority.empty()) throw std::invalid_argument("the URL names no host");
    for (unsigned char c : authority) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == ':' || c == '[' ||
                        c == ']';
        if (!ok)
            throw std::invalid_argument("the host part may hold no '" + std::string(1, c) + "'");
    }
    for (unsigned char c : prefix) {
        if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#' || c == '%')
            throw std::invalid_argument("the path may hold no query, fragment, escape or blank");
    }
    return BaseUrl{scheme + authority, prefix};
}

struct FeedClient::Answer {
    std::string body;
    int status = 0;
    std::string error;  // empty: an answer came
};

FeedClient::FeedClient(FeedEndpoint endpoint)
    : m_endpoint(std::move(endpoint)), m_base(parseBaseUrl(m_endpoint.baseUrl)) {
    m_client = std::make_unique<httplib::Client>(m_base.origin);
    if (!m_client->is_valid())
        throw std::invalid_argument("cannot use the feed's URL \"" + m_endpoint.baseUrl + "\"");
    const auto sec = [](std::chrono::milliseconds ms) {
        return std::pair<time_t, time_t>(ms.count() / 1000, (ms.count() % 1000) * 1000);
    };
    const auto [cs, cus] = sec(m_endpoint.connectTimeout);
    const auto [rs, rus] = sec(m_endpoint.readTimeout);
    m_client->set_connection_timeout(cs, cus);
    m_client->set_read_timeout(rs, rus);
    m_client->set_write_timeout(rs, rus);
    m_client->set_keep_alive(true);
    m_client->set_follow_location(false);
    m_client->enable_server_certificate_verification(true);
    if (!m_endpoint.caFile.empty()) m_client->set_ca_cert_path(m_endpoint.caFile);
}

FeedClient::~FeedClient() = default;

FeedClient::Answer FeedClient::get(const std::string& path, bool keepCookie) {
    httplib::Headers headers = {{"Accept", "application/json, text/html"},
                                {"Accept-Language", "zh-TW"},
                                {"User-Agent", "quoteserver/1"}};
    if (!m_cookie.empty()) headers.emplace("Cookie", m_cookie);
    Answer a;
    bool tooBig = false, tooSlow = false;
    const auto deadline = std::chrono::steady_clock::now() + m_endpoint.totalTimeout;
    const httplib::Result res =
        m_client->Get(m_base.prefix + path, headers, [&](const char* data, std::size_t len) {
            if (a.body.size() + len > m_endpoint.maxBytes) {
                tooBig = true;
                return false;
            }
            a.body.append(data, len);
            if (std::chrono::steady_clock::now() > deadline) {
                tooSlow = true;
                return false;
            }
            return true;
        });
    if (tooBig) {
        a.error = "the answer is larger than " + std::to_string(m_endpoint.maxBytes) + " bytes";
    } else if (tooSlow) {
        a.error = "the answer took longer than " + std::to_string(m_endpoint.totalTimeout.count()) +
                  " ms";
    } else if (!res) {
        a.error = "cannot reach " + m_base.origin + " (" + httplib::to_string(res.error()) + ")";
        if (res.error() == httplib::Error::SSLServerVerification)
            a.error += ": its certificate is not trusted";
    } else {
        a.status = res->status;
        if (keepCookie) {
            std::string cookie;
            for (auto [it, end] = res->headers.equal_range("Set-Cookie"); it != end; ++it) {
                const std::string pair = cookiePair(it->second);
                if (pair.empty() || cookie.size() + pair.size() + 2 > kMaxCookieBytes) continue;
                cookie += (cookie.empty() ? "" : "; ") + pair;
            }
            if (!cookie.empty()) m_cookie = cookie;
        }
    }
    return a;
}

void FeedClient::refreshCookie() {
    // Any answer will do (the cookie is a courtesy); no answer at all means
    // the feed cannot be reached, and the query would fare no better.
    const Answer a = get(kStartPath, true);
    if (!a.error.empty()) throw FeedError(a.error);
    m_cookieTried = true;
}

std::string FeedClient::fetch(const std::vector<std::string>& codes) {
    const auto start = std::chrono::steady_clock::now();
    // A cookie fresh from this call would not be helped by another one, and
    // every extra request counts against the feed's limit.
    const bool freshCookie = !m_cookieTried;
    if (freshCookie) refreshCookie();
    const std::string path =
        kQueryPath + feedQuery(codes, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
    std::string problem;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            // The retry only while the caller's answer can still be in time.
            if (freshCookie || std::chrono::steady_clock::now() - start > m_endpoint.totalTimeout)
                break;
            refreshCookie();
        }
        Answer a = get(path, false);
        if (!a.error.empty()) throw FeedError(a.error);
        if (a.status != 200) {
            problem = "the feed answered HTTP " + std::to_string(a.status);
            continue;
        }
        try {
            parseFeedAnswer(a.body);
            return std::move(a.body);
        } catch (const FeedError& e) {
            problem = e.what();
        }
    }
    throw FeedError(problem);
}

}  // namespace quoteserver
