#include "platform/tls/TlsClientSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>

namespace corvane::tls {
namespace {

TlsError Internal(const std::string& what) { return TlsError{TlsError::Kind::Internal, TakeOpenSslErrors(what)}; }

bool IsIpAddress(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

Result<std::shared_ptr<TlsClientContext>> TlsClientContext::Create(const TlsTrustOptions& trust) {
    ERR_clear_error();
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return Fail(TakeOpenSslErrors("cannot create the TLS client context"));
    if (trust.caFile.empty() && trust.caDir.empty()) {
        if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1)
            return Fail(TakeOpenSslErrors("cannot load the system trust store"));
    } else if (SSL_CTX_load_verify_locations(ctx.get(), trust.caFile.empty() ? nullptr : trust.caFile.c_str(),
                                             trust.caDir.empty() ? nullptr : trust.caDir.c_str()) != 1) {
        return Fail(TakeOpenSslErrors("cannot load the trust store " + trust.caFile + " " + trust.caDir));
    }
    // A failed verification aborts the handshake; no callback overrides it.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return std::make_shared<TlsClientContext>(std::move(ctx));
}

TlsClientSession::TlsClientSession(std::shared_ptr<TlsClientContext> context, SslPtr ssl)
    : TlsSession(std::move(ssl)), context_(std::move(context)) {}

TlsResult<std::unique_ptr<TlsClientSession>> TlsClientSession::Create(std::shared_ptr<TlsClientContext> context,
                                                                       const std::string& hostOrAddress,
                                                                       const std::vector<std::string>& alpn) {
    if (!context) return Fail(TlsError{TlsError::Kind::Internal, "no TLS client context"});
    std::string host = hostOrAddress;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return Fail(TlsError{TlsError::Kind::Verification, "no host name to verify"});
    auto wire = EncodeAlpnList(alpn);
    if (!wire) return Fail(TlsError{TlsError::Kind::Protocol, wire.error()});

    ERR_clear_error();
    SslPtr ssl(SSL_new(context->Get()));
    if (!ssl) return Fail(Internal("cannot create a TLS session"));
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    if (IsIpAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return Fail(Internal("cannot set the peer address"));
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)
            return Fail(Internal("cannot set the peer host name"));
        if (SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1) return Fail(Internal("cannot set the server name"));
    }
    if (!wire.value().empty() &&
        SSL_set_alpn_protos(ssl.get(), reinterpret_cast<const unsigned char*>(wire.value().data()),
                            static_cast<unsigned int>(wire.value().size())) != 0)
        return Fail(Internal("cannot set the ALPN list"));
    SSL_set_connect_state(ssl.get());

    std::unique_ptr<TlsClientSession> session(new TlsClientSession(std::move(context), std::move(ssl)));
    if (auto st = session->AttachBios(); !st) return Fail(st.error());
    if (auto st = session->Pump(); !st) return Fail(st.error());  // writes the ClientHello
    return session;
}

TlsStatus TlsClientSession::OnHandshakeDone() {
    // Belt and braces: the handshake cannot complete unverified with
    // SSL_VERIFY_PEER, but a session that somehow did is refused here.
    long result = SSL_get_verify_result(ssl());
    if (!SSL_get0_peer_certificate(ssl()))
        return Fail(TlsError{TlsError::Kind::Verification, "server sent no certificate"});
    if (result != X509_V_OK)
        return Fail(TlsError{TlsError::Kind::Verification,
                             std::string("certificate verify failed: ") + X509_verify_cert_error_string(result)});
    return {};
}

TlsError TlsClientSession::DescribeFailure(int sslError, const char* what) {
    long result = SSL_get_verify_result(ssl());
    if (result != X509_V_OK) {
        ERR_clear_error();
        return TlsError{TlsError::Kind::Verification,
                        std::string("certificate verify failed: ") + X509_verify_cert_error_string(result)};
    }
    return TlsSession::DescribeFailure(sslError, what);
}

}  // namespace corvane::tls
