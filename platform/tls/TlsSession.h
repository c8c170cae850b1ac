#pragma once
// A TLS endpoint as a byte-in / byte-out layer over two memory BIOs: no
// socket, no blocking, no thread of its own. The owner feeds the ciphertext
// it received, sends what TakeCiphertext() returns and reads the decrypted
// bytes from TakePlaintext(). One session belongs to one connection and is
// driven from one thread at a time.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "platform/tls/OpenSslHandles.h"

namespace corvane::tls {

struct TlsError {
    enum class Kind {
        Protocol,      // garbage, a fatal alert, a failed handshake, use after close
        Verification,  // the peer's certificate or name was not accepted
        Internal,      // OpenSSL could not allocate or set something up
    };
    Kind kind = Kind::Internal;
    std::string message;  // "certificate verify failed: hostname mismatch" etc.
};

template <class T>
using TlsResult = Result<T, TlsError>;
using TlsStatus = Result<void, TlsError>;

enum class TlsState {
    Handshaking,
    Established,
    Closed,  // we sent close_notify; nothing more can be written
    Failed,  // a fatal error; only TakeCiphertext() (a pending alert) is useful
};

class TlsSession {
public:
    virtual ~TlsSession() = default;
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Ciphertext received from the peer: advances the handshake and decrypts
    // application data. Any error turns the session Failed; the same error is
    // returned by every later call.
    TlsStatus FeedCiphertext(std::string_view bytes);
    // Application data for the peer; queued until the handshake completes.
    TlsStatus WritePlaintext(std::string_view bytes);
    // Queues close_notify (after the data written so far). Idempotent.
    TlsStatus Close();

    // Bytes to send to the peer (handshake, records, alerts); drains them.
    std::string TakeCiphertext();
    // Decrypted bytes received from the peer; drains them.
    std::string TakePlaintext();

    TlsState State() const { return state_; }
    bool HandshakeComplete() const { return handshakeDone_; }
    // The peer sent close_notify: no more plaintext will come.
    bool PeerClosed() const { return peerClosed_; }
    // The protocol both sides agreed on ("h2"); empty when none.
    std::string NegotiatedAlpn() const;
    // "TLSv1.3", "TLSv1.2"; empty before the handshake completes.
    std::string ProtocolVersion() const;

protected:
    explicit TlsSession(SslPtr ssl);
    // Creates and attaches the memory BIOs; call once from Create.
    TlsStatus AttachBios();
    // Runs the handshake and reads until OpenSSL wants more input.
    TlsStatus Pump();
    // Called once when the handshake completes; a failure fails the session.
    virtual TlsStatus OnHandshakeDone() { return {}; }
    // Turns the error of a failed SSL call into an error value.
    virtual TlsError DescribeFailure(int sslError, const char* what);
    TlsStatus FailWith(TlsError error);
    SSL* ssl() const { return ssl_.get(); }

private:
    TlsStatus ReadAvailable();
    TlsStatus FlushPending();

    SslPtr ssl_;
    BIO* in_ = nullptr;   // owned by ssl_
    BIO* out_ = nullptr;  // owned by ssl_
    TlsState state_ = TlsState::Handshaking;
    bool handshakeDone_ = false;
    bool peerClosed_ = false;
    std::string pending_;  // plaintext written before the handshake completed
    std::string plaintext_;
    TlsError failure_;
};

// Protocol names in the wire form of the ALPN extension; an empty name, one
// longer than 255 bytes or a list over 65535 bytes is refused.
Result<std::string> EncodeAlpnList(const std::vector<std::string>& protocols);

}  // namespace corvane::tls
