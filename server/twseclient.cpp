/*
 * Fetches quotes from the feed, one call at a time: a visit to the start page for a cookie when a
 * session is needed, then the query. fetch() sets the call's deadline and get() does each
 * transfer, while held() keeps a handle of our own on every socket the library opens. The watcher
 * thread and stop() shut those handles down, which makes a blocked transfer fail, and get() reads
 * the flags to tell why. m_mutex guards flags, deadline and handles; the cookie and session mark
 * belong to the calling thread alone.
 */
#include "server/twseclient.h"

#include <httplib.h>

#include <stdexcept>

#include "platform/ascii.h"
#include "server/sockethold.h"
#include "server/twsefeed.h"

namespace quoteserver {

namespace {

constexpr std::size_t kMaxCookieBytes = 4096;
constexpr const char* kQueryPath = "/stock/api/getStockInfo.jsp?";
constexpr const char* kStartPath = "/stock/index.jsp";

// Leaves out control bytes, blanks and separators, so a stored pair can neither end the Cookie
// header nor add another pair to it.
bool cookieByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && c != ';' && c != ',' && c != '"' && c != '\\';
}

// "NAME=VALUE" of one Set-Cookie header, or empty when it is not a plain one.
std::string cookiePair(const std::string& header) {
    // Attributes are dropped: "ID=A1; Path=/" gives "ID=A1". Without a ';' the whole header is the
    // pair.
    const std::string pair = header.substr(0, header.find(';'));
    const std::size_t eq = pair.find('=');
    if (eq == 0 || eq == std::string::npos) return {};
    for (char c : pair)
        if (!cookieByte(c)) return {};
    return pair;
}

}  // namespace

BaseUrl parseBaseUrl(const std::string& url) {
    // When "://" is missing, npos + 3 wraps to 2, and the two characters taken fail the test
    // below. The comparison is case-sensitive.
    const std::string scheme = url.substr(0, url.find("://") + 3);
    if (scheme != "http://" && scheme != "https://")
        throw std::invalid_argument("expected an http:// or https:// URL");
    const std::string rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    std::string prefix = slash == std::string::npos ? std::string() : rest.substr(slash);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (authority.empty()) throw std::invalid_argument("the URL names no host");
    for (unsigned char c : authority) {
        if (!ascii::isDigit(c) && !ascii::isAlpha(c) &&
            std::string_view(".-:[]").find(c) == std::string_view::npos)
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
};

FeedClient::FeedClient(FeedEndpoint endpoint)
    : m_endpoint(std::move(endpoint)), m_base(parseBaseUrl(m_endpoint.baseUrl)) {
    m_client = std::make_unique<httplib::Client>(m_base.origin);
    if (!m_client->is_valid())
        throw std::invalid_argument("cannot use the feed's URL \"" + m_endpoint.baseUrl + "\"");
    m_client->set_connection_timeout(m_endpoint.connectTimeout);
    m_client->set_read_timeout(m_endpoint.readTimeout);
    m_client->set_write_timeout(m_endpoint.readTimeout);
    // A fresh connection for every request, so each one passes through
    // held() and can be cut; the calls are seconds apart anyway.
    m_client->set_keep_alive(false);
    // A redirect thus reaches fetch() as its own status and counts as a failure for the query.
    m_client->set_follow_location(false);
    // The library calls this for a new socket before it connects, so even a blocked connect can be
    // cut.
    m_client->set_socket_options([this](auto socket) { held(static_cast<std::intptr_t>(socket)); });
    m_client->enable_server_certificate_verification(true);
    if (!m_endpoint.caFile.empty()) m_client->set_ca_cert_path(m_endpoint.caFile);
    // Started last: if the constructor threw with the thread running, destroying the joinable
    // thread would end the process.
    m_watcher = std::thread([this] { watch(); });
}

FeedClient::~FeedClient() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_watcher.join();
}

void FeedClient::stop() {
    std::lock_guard lock(m_mutex);
    // Nothing here clears this flag, so every later fetch() throws at once.
    m_stopped = true;
    cutAll();
}

void FeedClient::held(std::intptr_t socket) {
    const std::intptr_t h = holdSocket(socket);
    std::lock_guard lock(m_mutex);
    // A failed hold is stored too; cutting and releasing both pass over kNoHeldSocket.
    m_sockets.push_back(h);
    // Late for the deadline or stopped already: this one goes at once.
    if (m_stopped || m_overTime) cutSocket(h);
}

// The caller must hold m_mutex, or a handle could be released while it is being cut.
void FeedClient::cutAll() {
    for (const std::intptr_t h : m_sockets) cutSocket(h);
}

// The library bounds each read but not a whole answer, so a feed that
// sends one byte now and then would hold a call for ever: this thread
// cuts the call's connections when its deadline passes.
void FeedClient::watch() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_inCall && !m_overTime) {
            // After a timeout everything is tested again, since the call may have ended and
            // another begun with a later deadline before the lock was regained. Once m_overTime is
            // set the loop takes the untimed wait, instead of spinning on a deadline already past.
            if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_inCall &&
                !m_overTime && std::chrono::steady_clock::now() >= m_deadline) {
                m_overTime = true;
                cutAll();
            }
        } else {
            m_wake.wait(lock);
        }
    }
}

FeedClient::Answer FeedClient::get(const std::string& path, bool keepCookie) {
    httplib::Headers headers = {{"Accept", "application/json, text/html"},
                                {"Accept-Language", "zh-TW"},
                                {"User-Agent", "quoteserver/1"}};
    if (!m_cookie.empty()) headers.emplace("Cookie", m_cookie);
    Answer a;
    bool tooBig = false;
    const httplib::Result res =
        m_client->Get(m_base.prefix + path, headers, [&](const char* data, std::size_t len) {
            // Tested before appending, so the body never grows beyond maxBytes. Returning false
            // makes the library give up the transfer.
            if (a.body.size() + len > m_endpoint.maxBytes) {
                tooBig = true;
                return false;
            }
            a.body.append(data, len);
            return true;
        });
    bool overTime, stopped;
    {
        std::lock_guard lock(m_mutex);
        overTime = m_overTime;
        stopped = m_stopped;
    }
    // A stop, a passed deadline and an oversized body can each make res fail as well, so they are
    // tested before the general error, which would hide the cause.
    if (stopped) throw FeedError("the call was stopped", FeedFailure::Unreachable);
    if (overTime)
        throw FeedError("the answer took longer than " +
                            std::to_string(m_endpoint.totalTimeout.count()) + " ms",
                        FeedFailure::Unreachable);
    if (tooBig)
        throw FeedError("the answer is larger than " + std::to_string(m_endpoint.maxBytes) +
                        " bytes");
    if (!res) {
        std::string why =
            "cannot reach " + m_base.origin + " (" + httplib::to_string(res.error()) + ")";
        if (res.error() == httplib::Error::SSLServerVerification)
            why += ": its certificate is not trusted";
        throw FeedError(why, FeedFailure::Unreachable);
    }
    a.status = res->status;
    if (keepCookie) {
        std::string cookie;
        for (auto [it, end] = res->headers.equal_range("Set-Cookie"); it != end; ++it) {
            const std::string pair = cookiePair(it->second);
            // The 2 is for the "; " between pairs. A pair that does not fit is left out whole, and
            // a later, shorter one may still get in.
            if (pair.empty() || cookie.size() + pair.size() + 2 > kMaxCookieBytes) continue;
            cookie += (cookie.empty() ? "" : "; ") + pair;
        }
        // An answer without a usable cookie leaves the earlier one in place.
        if (!cookie.empty()) m_cookie = cookie;
    }
    return a;
}

std::string FeedClient::fetch(const std::vector<std::string>& codes, bool newSession) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) throw FeedError("the call was stopped", FeedFailure::Unreachable);
        m_inCall = true;
        m_overTime = false;
        // One deadline covers both the start page and the query.
        m_deadline = std::chrono::steady_clock::now() + m_endpoint.totalTimeout;
    }
    // Wakes the watcher from its untimed wait to take up the new deadline.
    m_wake.notify_all();
    // Ends the call on every way out, exceptions included. The handles are released and forgotten
    // under one lock, so neither the watcher nor stop() can cut a number that is no longer ours.
    struct EndCall {
        FeedClient* self;
        ~EndCall() {
            std::lock_guard lock(self->m_mutex);
            self->m_inCall = false;
            for (const std::intptr_t h : self->m_sockets) releaseSocket(h);
            self->m_sockets.clear();
        }
    } endCall{this};

    if (newSession || !m_haveSession) {
        // Any answer will do (the cookie is a courtesy); no answer at all means
        // the feed cannot be reached, and the query would fare no better.
        get(kStartPath, true);
        // Reached only if get() did not throw, so after a failure the next call visits the start
        // page again.
        m_haveSession = true;
    }
    const std::string path =
        kQueryPath + feedQuery(codes, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
    Answer a = get(path, false);
    // Marked Refused, so the caller can tell being turned away from other failures.
    if (a.status == 403 || a.status == 429)
        throw FeedError("the feed refused us with HTTP " + std::to_string(a.status),
                        FeedFailure::Refused);
    if (a.status != 200) throw FeedError("the feed answered HTTP " + std::to_string(a.status));
    return std::move(a.body);
}

}  // namespace quoteserver
