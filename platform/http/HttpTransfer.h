#pragma once
// One HTTP request over its own libcurl handle, synchronous on the caller's
// thread. Peers are always verified (certificate chain and host name) against
// the system store, which honours SSL_CERT_FILE and SSL_CERT_DIR; only http
// and https are spoken, also after a redirect; credentials stay with the host
// they were written for; and a stalled peer ends the transfer instead of
// holding it for ever. The answer's body is counted and dropped unless the
// caller's events keep it.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::http {

// Set from any thread; the transfer stops at its next progress check, which
// libcurl makes at least once a second even while nothing arrives.
class CancelToken {
public:
    void Cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

struct TransferTimeouts {
    // A peer that never completes its connection and handshake.
    std::chrono::milliseconds Connect{60000};
    // A transfer slower than LowSpeedBytes per second for LowSpeedWindow ends.
    long LowSpeedBytes = 1;
    std::chrono::seconds LowSpeedWindow{30};
    // The whole transfer, connection included; 0: no bound beyond the above.
    std::chrono::milliseconds Total{0};
};

enum class ProxyKind {
    Environment,  // the http_proxy, https_proxy and no_proxy variables
    None,
    Explicit,
};

struct ProxyChoice {
    ProxyKind Kind = ProxyKind::Environment;
    std::string Host;  // Explicit only
    uint16_t Port = 0;
    // A root certificate (DER or PEM) trusted for this transfer only, beside
    // the system store: the capture service's own root, for the connections
    // that service intercepts. Only used with an explicit proxy.
    std::string ExtraRootCertificate;
};

enum class HttpVersionMode {
    Automatic,      // HTTP/2 offered over TLS, HTTP/1.1 otherwise
    Http11,         // HTTP/1.1 only
    Http2Required,  // fails before the request is written unless the peer chose h2
};

struct HeaderLine {
    std::string Name;
    std::string Value;  // may be empty: sent as "Name:" with nothing after it
};

struct TransferRequest {
    std::string Url;  // absolute, http or https
    std::string Method = "GET";
    std::vector<HeaderLine> Headers;  // replace libcurl's own lines of the same name
    std::string Body;
    std::string UserAgent;
    bool FollowRedirects = true;  // at most kMaxRedirects
    bool Cookies = false;         // a cookie engine that lives for this transfer
    bool NegotiateAuth = false;   // answer Negotiate challenges with the user's credentials
    HttpVersionMode Version = HttpVersionMode::Automatic;
    ProxyChoice Proxy;
    TransferTimeouts Timeouts;
};

inline constexpr long kMaxRedirects = 10;

// What the transfer reports as it goes, on the transfer's thread.
class TransferEvents {
public:
    virtual ~TransferEvents() = default;
    virtual void OnResponseHeaders() {}              // a status line arrived
    virtual void OnResponseBytes(size_t count) { (void)count; }  // body bytes arrived (and were dropped)
    // The same bytes, for a caller that keeps them; false ends the transfer
    // (a sink that reached its cap).
    virtual bool OnResponseData(const char* data, size_t count) {
        (void)data;
        (void)count;
        return true;
    }
};

struct TransferResult {
    bool Ok = false;  // a whole response arrived, whatever its status
    CURLcode Code = CURLE_OK;
    std::string Text;      // why it failed: libcurl's text and its detail
    bool Http2 = false;    // the final response came over HTTP/2
    long Status = 0;       // the final response's status code
    uint64_t BodyBytes = 0;
};

TransferResult PerformTransfer(const TransferRequest& request, TransferEvents* events = nullptr,
                               const CancelToken* cancel = nullptr);

}  // namespace corvane::http
