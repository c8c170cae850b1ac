// TLS interception of a tunnel whose first bytes are a ClientHello: the
// upstream handshake, a leaf for the client, and what happens when either fails.

#include "platform/base/DiagnosticSink.h"
#include "platform/capturekit/ProxyConnection.h"

#include "platform/capturekit/ProxyConnectionShared.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/tls/ClientHello.h"

namespace corvane::kit {

using namespace proxy;

bool ProxyConnection::StartInterception() {
    std::string_view view(request_.in);
    view.remove_prefix(request_.inPos);
    tls::ClientHelloInfo hello = tls::ParseClientHello(view);
    if (hello.status == tls::ClientHelloStatus::NeedMore) return true;
    tlsDecided_ = true;
    if (hello.status == tls::ClientHelloStatus::Malformed) {
        Fail("malformed TLS ClientHello from the client");
        return false;
    }
    if (hello.status == tls::ClientHelloStatus::NotTls) {
        SwitchToRaw();
        return true;
    }
    tlsHost_ = hello.serverName.empty() ? connectHost_ : hello.serverName;
    if (kit_.IsBypassed(tlsHost_, connectPort_)) {
        SwitchToRaw();
        return true;
    }
    auto resources = kit_.Tls();
    // The client's protocols go upstream in its order, short of those the kit
    // cannot read inside the tunnel: HTTP/1 always, h2 while the HTTP/2
    // filter is on. The client then gets what the server picked.
    bool h2 = Http2Wanted();
    std::vector<std::string> alpn;
    for (const auto& p : hello.alpn)
        if (p == "http/1.1" || p == "http/1.0" || (h2 && p == "h2")) alpn.push_back(p);
    auto upstream = tls::TlsClientSession::Create(resources->clientContext, tlsHost_, alpn);
    if (!upstream) {
        InterceptionFailed("upstream session: " + upstream.error().message);
        return false;
    }
    upstreamTls_ = std::move(upstream).value();
    if (!HandshakeUpstream()) return false;

    auto leaf = resources->leaves->Get(tlsHost_);
    if (!leaf) {
        InterceptionFailed("no certificate for the host: " + leaf.error());
        return false;
    }
    std::vector<std::string> choice;
    std::string upstreamAlpn = upstreamTls_->NegotiatedAlpn();
    if (!upstreamAlpn.empty()) choice.push_back(upstreamAlpn);
    auto downstream = tls::TlsServerSession::Create(resources->serverContext, leaf.value(), choice);
    if (!downstream) {
        InterceptionFailed("client session: " + downstream.error().message);
        return false;
    }
    downstreamTls_ = std::move(downstream).value();
    std::string hello_bytes(view);
    request_.in.clear();
    request_.inPos = 0;
    if (upstreamAlpn == "h2") {
        if (!StartHttp2()) return false;
    } else {
        mode_ = (filtered_ && (filters_.load() & FilterBit(kFilterHttp)) && kit_.filterHandler()) ? Mode::Http : Mode::Raw;
    }
    return OnClientBytes(hello_bytes.data(), hello_bytes.size());
}

bool ProxyConnection::HandshakeUpstream() {
    const int timeoutMs = kit_.options().upstreamConnectTimeoutMs;
    std::vector<char> buffer(1 << 16);
    while (!upstreamTls_->HandshakeComplete()) {
        serverOut_ += upstreamTls_->TakeCiphertext();
        if (!FlushBlocking(Side::Server, 0)) return false;
        pollfd p[2] = {{server_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        int n = ::poll(p, 2, timeoutMs);
        if (closeRequested_) return false;
        DrainWake(p[1]);
        if (n > 0 && !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (n == 0) {
            InterceptionFailed("server did not finish the handshake");
            return false;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            InterceptionFailed("poll failed during the server handshake");
            return false;
        }
        ssize_t got = ::recv(server_.get(), buffer.data(), buffer.size(), 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) {
            InterceptionFailed("server closed during the handshake");
            return false;
        }
        auto fed = upstreamTls_->FeedCiphertext(std::string_view(buffer.data(), static_cast<size_t>(got)));
        if (!fed) {
            bool refused = fed.error().kind == tls::TlsError::Kind::Verification;
            serverOut_ += upstreamTls_->TakeCiphertext();
            FlushBlocking(Side::Server, 0);
            InterceptionFailed((refused ? "server certificate refused: " : "server handshake failed: ") +
                               fed.error().message);
            return false;
        }
    }
    serverOut_ += upstreamTls_->TakeCiphertext();
    std::string early = upstreamTls_->TakePlaintext();
    if (!early.empty()) response_.in += early;
    return true;
}

void ProxyConnection::InterceptionFailed(const std::string& why) {
    LogDiagnostic("Capture kit: TLS interception of %s failed: %s", tlsHost_.c_str(), why.c_str());
    // The client sees a failed handshake: a fatal handshake_failure alert,
    // unless its own handshake already ended in an alert.
    if (!downstreamTls_ || !downstreamTls_->HandshakeComplete()) {
        static constexpr char kHandshakeFailureAlert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
        if (!downstreamTls_) clientOut_.append(kHandshakeFailureAlert, sizeof kHandshakeFailureAlert);
    }
    kit_.Bypass(tlsHost_, connectPort_);
    if (auto* pf = kit_.filterHandler(); pf && filtered_ && id_ != 0) {
        auto status = CreateObject(kObjectStatusText, 1);
        status->stream(0)->write(tlsHost_);
        status->stream(0)->seek(0);
        pf->dataPartAvailable(id_, *status);
    }
    // Deliver the alert before closing.
    if (clientOut_.size() > clientOutPos_) {
        Mode keep = mode_;
        mode_ = Mode::Raw;
        FlushBlocking(Side::Client, 0);
        mode_ = keep;
    }
    Fail(why.c_str());
}

}  // namespace corvane::kit
