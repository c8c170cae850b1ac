#pragma once
// The proxy's side of a connection to an upstream server: offers the server
// name and the ALPN list the client offered, and accepts the server only when
// its chain leads to a trusted root and its certificate names the host (or
// the IP address) the client asked for. A refusal is an error value with
// OpenSSL's reason; nothing is ever accepted without verification.

#include <memory>
#include <string>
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
// load. Thread-safe once created.
class TlsClientContext {
public:
    static Result<std::shared_ptr<TlsClientContext>> Create(const TlsTrustOptions& trust = {});
    explicit TlsClientContext(SslCtxPtr ctx) : ctx_(std::move(ctx)) {}
    SSL_CTX* Get() const { return ctx_.get(); }

private:
    SslCtxPtr ctx_;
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

private:
    TlsClientSession(std::shared_ptr<TlsClientContext> context, SslPtr ssl);
    TlsStatus OnHandshakeDone() override;
    TlsError DescribeFailure(int sslError, const char* what) override;

    std::shared_ptr<TlsClientContext> context_;
};

}  // namespace corvane::tls
