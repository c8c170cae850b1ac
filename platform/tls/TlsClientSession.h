#pragma once
// The proxy's side of a connection to an upstream server: offers the server
// name and the ALPN list the client offered, and accepts the server only when
// its chain leads to a trusted root and its certificate names the host (or
// the IP address) the client asked for. A refusal is an error value with
// OpenSSL's reason; nothing is ever accepted without verification.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/Result.h"
#include "platform/tls/OpenSslHandles.h"
#include "platform/tls/TlsSession.h"

namespace corvane::tls {

struct TlsTrustOptions {
    // Both empty: OpenSSL's default locations, which honour the
    // SSL_CERT_FILE and SSL_CERT_DIR environment variables. Otherwise only
    // the given PEM bundle and/or hashed certificate folder are trusted.
    std::string caFile;
    std::string caDir;
};

// Shared by every upstream session: holds the trust store, which is costly to
// load, and the sessions servers offered for resumption. Thread-safe once
// created.
//
// A session is kept only after a handshake whose certificate verified for
// one host, and is offered again only to that same host, once (TLS 1.3
// tickets are single-use for privacy), and for at most an hour: resuming
// proves the server still holds the keys of the verified handshake.
class TlsClientContext {
public:
    static constexpr size_t kMaxSessionHosts = 256;
    static constexpr size_t kMaxSessionsPerHost = 16;
    static constexpr long kMaxSessionAgeSeconds = 3600;

    static Result<std::shared_ptr<TlsClientContext>> Create(const TlsTrustOptions& trust = {});
    explicit TlsClientContext(SslCtxPtr ctx) : ctx_(std::move(ctx)) {}
    SSL_CTX* Get() const { return ctx_.get(); }

    // A resumable session for `host`, removed from the store; null when none.
    SslSessionPtr TakeSession(const std::string& host);
    void KeepSession(const std::string& host, SslSessionPtr session);

private:
    SslCtxPtr ctx_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<SslSessionPtr>> sessions_;
    std::deque<std::string> hostOrder_;  // oldest first, for the bound
};

class TlsClientSession : public TlsSession {
public:
    // `host` is a DNS name (sent as SNI, checked against the certificate) or
    // an IP address, with or without brackets (no SNI, checked against the
    // certificate's IP addresses). `alpn` is offered in this order; empty =
    // no ALPN. The ClientHello is ready in TakeCiphertext() on return.
    static TlsResult<std::unique_ptr<TlsClientSession>> Create(std::shared_ptr<TlsClientContext> context,
                                                               const std::string& host,
                                                               const std::vector<std::string>& alpn);

    // The handshake resumed a kept session instead of verifying anew.
    bool Resumed() const;

private:
    friend class TlsClientContext;  // installs OnNewSession
    TlsClientSession(std::shared_ptr<TlsClientContext> context, SslPtr ssl, std::string host);
    TlsStatus OnHandshakeDone() override;
    TlsError DescribeFailure(int sslError, const char* what) override;
    static int OnNewSession(SSL* ssl, SSL_SESSION* session) noexcept;

    std::shared_ptr<TlsClientContext> context_;
    std::string host_;  // as verified; the key of its kept sessions
};

}  // namespace corvane::tls
