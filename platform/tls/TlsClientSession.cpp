#include "platform/tls/TlsClientSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>

#include <algorithm>
#include <ctime>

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
    // Sessions go to this context's own store, keyed by the verified host,
    // never to OpenSSL's internal cache, which knows no host.
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx.get(), &TlsClientSession::OnNewSession);
    return std::make_shared<TlsClientContext>(std::move(ctx));
}

SslSessionPtr TlsClientContext::TakeSession(const std::string& host) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(host);
    if (it == sessions_.end()) return nullptr;
    time_t now = time(nullptr);
    while (!it->second.empty()) {
        SslSessionPtr session = std::move(it->second.back());
        it->second.pop_back();
        long age = static_cast<long>(now - SSL_SESSION_get_time(session.get()));
        if (SSL_SESSION_is_resumable(session.get()) && age >= 0 &&
            age < std::min(SSL_SESSION_get_timeout(session.get()), kMaxSessionAgeSeconds))
            return session;
    }
    return nullptr;
}

void TlsClientContext::KeepSession(const std::string& host, SslSessionPtr session) {
    if (!session || !SSL_SESSION_is_resumable(session.get())) return;
    std::lock_guard lock(mutex_);
    auto [it, added] = sessions_.try_emplace(host);
    if (added) {
        hostOrder_.push_back(host);
        if (hostOrder_.size() > kMaxSessionHosts) {
            sessions_.erase(hostOrder_.front());
            hostOrder_.pop_front();
        }
    }
    auto& kept = sessions_[host];
    kept.push_back(std::move(session));
    if (kept.size() > kMaxSessionsPerHost) kept.pop_front();
}

TlsClientSession::TlsClientSession(std::shared_ptr<TlsClientContext> context, SslPtr ssl, std::string host)
    : TlsSession(std::move(ssl)), context_(std::move(context)), host_(std::move(host)) {}

bool TlsClientSession::Resumed() const { return HandshakeComplete() && SSL_session_reused(ssl()) == 1; }

int TlsClientSession::OnNewSession(SSL* ssl, SSL_SESSION* session) noexcept {
    auto* self = static_cast<TlsClientSession*>(SSL_get_app_data(ssl));
    // Only what came out of a verified handshake is worth resuming.
    if (!self || SSL_get_verify_result(ssl) != X509_V_OK || !SSL_get0_peer_certificate(ssl)) return 0;
    self->context_->KeepSession(self->host_, SslSessionPtr(session));
    return 1;  // the reference is ours now
}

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
    if (SslSessionPtr kept = context->TakeSession(host); kept && SSL_set_session(ssl.get(), kept.get()) != 1)
        ERR_clear_error();  // a full handshake then
    SSL_set_connect_state(ssl.get());

    std::unique_ptr<TlsClientSession> session(new TlsClientSession(std::move(context), std::move(ssl), host));
    SSL_set_app_data(session->ssl(), session.get());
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
