#include "platform/tls/TlsSession.h"

#include <openssl/err.h>

#include <climits>

namespace corvane::tls {
namespace {

// Decrypted bytes are read in pieces of one TLS record.
constexpr size_t kReadChunk = 16 * 1024;

TlsError Error(TlsError::Kind kind, std::string message) { return TlsError{kind, std::move(message)}; }

}  // namespace

Result<std::string> EncodeAlpnList(const std::vector<std::string>& protocols) {
    std::string wire;
    for (const auto& p : protocols) {
        if (p.empty() || p.size() > 255) return Fail(std::string("invalid ALPN protocol name"));
        wire.push_back(static_cast<char>(p.size()));
        wire += p;
    }
    if (wire.size() > 65535) return Fail(std::string("ALPN list too long"));
    return wire;
}

TlsSession::TlsSession(SslPtr ssl) : ssl_(std::move(ssl)) {}

TlsStatus TlsSession::AttachBios() {
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!in || !out) {
        BIO_free(in);
        BIO_free(out);
        return Fail(Error(TlsError::Kind::Internal, TakeOpenSslErrors("cannot create memory BIOs")));
    }
    // An empty input BIO means "wait for more", never end of stream.
    BIO_set_mem_eof_return(in, -1);
    SSL_set_bio(ssl_.get(), in, out);
    in_ = in;
    out_ = out;
    return {};
}

TlsStatus TlsSession::FailWith(TlsError error) {
    state_ = TlsState::Failed;
    failure_ = error;
    pending_.clear();
    return Fail(std::move(error));
}

TlsError TlsSession::DescribeFailure(int sslError, const char* what) {
    if (sslError == SSL_ERROR_SSL)
        return Error(TlsError::Kind::Protocol, TakeOpenSslErrors(what));
    ERR_clear_error();
    return Error(TlsError::Kind::Protocol, std::string(what) + ": error " + std::to_string(sslError));
}

TlsStatus TlsSession::FeedCiphertext(std::string_view bytes) {
    if (state_ == TlsState::Failed) return Fail(failure_);
    while (!bytes.empty()) {
        int chunk = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
        int written = BIO_write(in_, bytes.data(), chunk);
        if (written <= 0)
            return FailWith(Error(TlsError::Kind::Internal, TakeOpenSslErrors("cannot buffer ciphertext")));
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return Pump();
}

TlsStatus TlsSession::Pump() {
    if (state_ == TlsState::Failed) return Fail(failure_);
    if (!handshakeDone_) {
        ERR_clear_error();
        int rc = SSL_do_handshake(ssl_.get());
        if (rc != 1) {
            int err = SSL_get_error(ssl_.get(), rc);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return {};
            return FailWith(DescribeFailure(err, "TLS handshake failed"));
        }
        // Checked before the session counts as complete, so a refused peer
        // never sees the data queued for it.
        if (auto st = OnHandshakeDone(); !st) return FailWith(st.error());
        handshakeDone_ = true;
        if (state_ == TlsState::Handshaking) state_ = TlsState::Established;
        if (auto st = FlushPending(); !st) return st;
    }
    return ReadAvailable();
}

TlsStatus TlsSession::ReadAvailable() {
    char buf[kReadChunk];
    while (!peerClosed_) {
        size_t got = 0;
        ERR_clear_error();
        if (SSL_read_ex(ssl_.get(), buf, sizeof(buf), &got) == 1) {
            plaintext_.append(buf, got);
            continue;
        }
        int err = SSL_get_error(ssl_.get(), 0);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return {};
        if (err == SSL_ERROR_ZERO_RETURN) {
            peerClosed_ = true;
            return {};
        }
        return FailWith(DescribeFailure(err, "TLS read failed"));
    }
    return {};
}

TlsStatus TlsSession::FlushPending() {
    if (pending_.empty() || !handshakeDone_) return {};
    std::string data;
    data.swap(pending_);
    return WritePlaintext(data);
}

TlsStatus TlsSession::WritePlaintext(std::string_view bytes) {
    if (state_ == TlsState::Failed) return Fail(failure_);
    if (state_ == TlsState::Closed)
        return Fail(Error(TlsError::Kind::Protocol, "TLS write after close_notify"));
    if (!handshakeDone_) {
        pending_.append(bytes);
        return {};
    }
    while (!bytes.empty()) {
        size_t written = 0;
        ERR_clear_error();
        if (SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written) != 1)
            return FailWith(DescribeFailure(SSL_get_error(ssl_.get(), 0), "TLS write failed"));
        bytes.remove_prefix(written);
    }
    return {};
}

TlsStatus TlsSession::Close() {
    if (state_ == TlsState::Failed) return Fail(failure_);
    if (state_ == TlsState::Closed) return {};
    if (!handshakeDone_) {
        // Nothing was agreed: there is no close_notify to send.
        pending_.clear();
        state_ = TlsState::Closed;
        return {};
    }
    ERR_clear_error();
    int rc = SSL_shutdown(ssl_.get());
    state_ = TlsState::Closed;
    if (rc < 0) {
        int err = SSL_get_error(ssl_.get(), rc);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
            return FailWith(DescribeFailure(err, "TLS close failed"));
    }
    return {};
}

std::string TlsSession::TakeCiphertext() {
    std::string out;
    if (!out_) return out;
    char* data = nullptr;
    long len = BIO_get_mem_data(out_, &data);
    if (len > 0 && data) out.assign(data, static_cast<size_t>(len));
    (void)BIO_reset(out_);
    return out;
}

std::string TlsSession::TakePlaintext() {
    std::string out;
    out.swap(plaintext_);
    return out;
}

std::string TlsSession::NegotiatedAlpn() const {
    const unsigned char* data = nullptr;
    unsigned int len = 0;
    SSL_get0_alpn_selected(ssl_.get(), &data, &len);
    return data ? std::string(reinterpret_cast<const char*>(data), len) : std::string();
}

std::string TlsSession::ProtocolVersion() const {
    return handshakeDone_ ? std::string(SSL_get_version(ssl_.get())) : std::string();
}

}  // namespace corvane::tls
