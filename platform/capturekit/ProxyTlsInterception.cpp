// TLS interception of a tunnel whose first bytes are a ClientHello: the
// upstream handshake, a leaf for the client, and what happens when either fails.

#include "platform/base/DiagnosticSink.h"
#include "platform/capturekit/ProxyConnection.h"

#include "platform/capturekit/ClientKind.h"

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
    // Read while the client is surely alive: one that refuses the leaf
    // usually exits right after its alert.
    (void)ClientKind();
    // Only a kind of client that refused the root for this server passes through.
    if (kit_.IsBypassed(tlsHost_, connectPort_, ClientKind())) {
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
        ServerFailed(upstream.error().message);
        return AnswerServerFault(hello.alpn);
    }
    upstreamTls_ = std::move(upstream).value();
    if (!HandshakeUpstream()) return !serverFault_.empty() && AnswerServerFault(hello.alpn);

    auto leaf = resources->leaves->Get(tlsHost_);
    if (!leaf) {
        InterceptionFailed("no certificate for the host: " + leaf.error(), false);
        return false;
    }
    std::vector<std::string> choice;
    std::string upstreamAlpn = upstreamTls_->NegotiatedAlpn();
    if (!upstreamAlpn.empty()) choice.push_back(upstreamAlpn);
    auto downstream = tls::TlsServerSession::Create(resources->serverContext, leaf.value(), choice);
    if (!downstream) {
        InterceptionFailed("client session: " + downstream.error().message, false);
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
            ServerFailed("the server did not finish the TLS handshake");
            return false;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            ServerFailed("the connection to the server failed during the TLS handshake");
            return false;
        }
        ssize_t got = ::recv(server_.get(), buffer.data(), buffer.size(), 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) {
            ServerFailed("the server closed the connection during the TLS handshake (does this port speak TLS?)");
            return false;
        }
        auto fed = upstreamTls_->FeedCiphertext(std::string_view(buffer.data(), static_cast<size_t>(got)));
        if (!fed) {
            bool refused = fed.error().kind == tls::TlsError::Kind::Verification;
            serverOut_ += upstreamTls_->TakeCiphertext();
            FlushBlocking(Side::Server, 0);
            ServerFailed((refused ? "" : "the server's TLS handshake failed: ") + fed.error().message);
            return false;
        }
    }
    serverOut_ += upstreamTls_->TakeCiphertext();
    std::string early = upstreamTls_->TakePlaintext();
    if (!early.empty()) response_.in += early;
    return true;
}

const std::string& ProxyConnection::ClientKind() {
    if (!clientKind_) clientKind_ = ClientKindOf(info_.processId, processName_);
    return *clientKind_;
}

static_assert(kStatusStreamCount <= kMaxStreamsPerObject);

void ProxyConnection::ReportUndecrypted(const char* cause, const std::string& detail) {
    auto* pf = kit_.filterHandler();
    if (!pf || !filtered_ || id_ == 0) return;
    auto status = CreateObject(kObjectStatusText, kStatusStreamCount);
    const std::string texts[kStatusStreamCount] = {tlsHost_, std::string(cause) + " " + std::to_string(connectPort_),
                                                   detail};
    for (int i = 0; i < kStatusStreamCount; ++i) {
        status->stream(i)->write(texts[i]);
        status->stream(i)->seek(0);
    }
    pf->dataPartAvailable(id_, *status);
}

void ProxyConnection::InterceptionFailed(const std::string& why, bool clientRefused) {
    LogDiagnostic("Capture kit: TLS interception of %s failed: %s", tlsHost_.c_str(), why.c_str());
    // The client sees a failed handshake: a fatal handshake_failure alert,
    // unless its own handshake already ended in an alert.
    if (!downstreamTls_ || !downstreamTls_->HandshakeComplete()) {
        static constexpr char kHandshakeFailureAlert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
        if (!downstreamTls_) clientOut_.append(kHandshakeFailureAlert, sizeof kHandshakeFailureAlert);
    }
    if (!serverFault_.empty()) {
        // Refused while it was to be told of the server's fault: that fault
        // stays the reason, and nothing passes through to that server.
    } else if (clientRefused) {
        // Only this kind of client passes through, and only when it can be
        // told from others; the bar says for how long.
        const bool passed = !ClientKind().empty();
        if (passed) kit_.Bypass(tlsHost_, connectPort_, ClientKind());
        ReportUndecrypted(kStatusClientRefused, std::to_string(passed ? kit_.options().tlsBypassMs : 0));
    } else {
        ReportUndecrypted(kStatusKitFault, why);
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

void ProxyConnection::ServerFailed(const std::string& why) {
    LogDiagnostic("Capture kit: TLS interception of %s failed at the server %s:%u: %s", tlsHost_.c_str(),
                  connectHost_.c_str(), static_cast<unsigned>(connectPort_), why.c_str());
    // A reason from the TLS library or the kit; bounded, one line.
    std::string reason = why.substr(0, 300);
    for (char& c : reason)
        if (c == '\r' || c == '\n') c = ' ';
    serverFault_ = reason.empty() ? std::string("the TLS handshake with the server failed") : reason;
    ReportUndecrypted(kStatusServerFault, serverFault_);
    // Nothing more goes to or comes from that server.
    upstreamTls_.reset();
    server_.reset();
    serverOut_.clear();
    serverOutPos_ = 0;
}

bool ProxyConnection::AnswerServerFault(const std::vector<std::string>& clientAlpn) {
    // The client is told why over a handshake with the kit's own leaf; a
    // client that does not trust the root sees a failed handshake, as before.
    std::vector<std::string> choice;
    for (const auto& p : clientAlpn)
        if (p == "http/1.1") choice.push_back(p);
    if (auto resources = kit_.Tls()) {
        if (auto leaf = resources->leaves->Get(tlsHost_)) {
            auto downstream = tls::TlsServerSession::Create(resources->serverContext, leaf.value(), choice);
            if (downstream) downstreamTls_ = std::move(downstream).value();
        }
    }
    if (!downstreamTls_) {
        InterceptionFailed("the server's fault cannot be told to the client: " + serverFault_, false);
        return false;
    }
    std::string view(request_.in, request_.inPos);
    request_.in.clear();
    request_.inPos = 0;
    mode_ = Mode::Http;
    return OnClientBytes(view.data(), view.size());
}

void ProxyConnection::AnswerServerFaultRequest() {
    if (requestsRefused_) return;
    // Written as in a URL, as the window's bar names it: an IPv6 address in brackets.
    const bool ipv6 = connectHost_.find(':') != std::string::npos;
    const std::string server =
        (ipv6 ? "[" + connectHost_ + "]" : connectHost_) + ":" + std::to_string(connectPort_);
    const std::string body =
        "Corvane did not pass this request on to " + server + ": " + serverFault_ +
        ".\n\nThe capture service checks the certificate of every HTTPS server it connects to against the "
        "system's trusted certificates. To let it trust this server's own certificate, start the service with "
        "SSL_CERT_FILE naming a file that holds that certificate together with the usual ones (README: \"A local "
        "HTTPS server with its own certificate\").\n";
    std::string answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    EndWithAnswer(answer, "the server's part of TLS failed: " + serverFault_, false);
}

}  // namespace corvane::kit
