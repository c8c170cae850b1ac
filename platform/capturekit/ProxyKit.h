#pragma once
// The real capture kit: an interception proxy on loopback. Clients use it as
// an explicit HTTP proxy (absolute-form requests and CONNECT); each upstream
// connection is one kit connection with the usual events, filters and
// objects. Every client connection runs on a thread of its own (kept for a
// later connection once it ends), so a handler that blocks holds up only its
// own connection.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/DiagnosticSink.h"
#include "platform/base/UniqueFd.h"
#include "platform/capturekit/ByteBudget.h"
#include "platform/capturekit/CaptureKit.h"
#include "platform/capturekit/ClientProcessFinder.h"
#include "platform/capturekit/ConnectionThreads.h"
#include "platform/capturekit/Http1Parser.h"
#include "platform/capturekit/KitDriver.h"
#include "platform/registry/ProxyPortSetting.h"
#include "platform/tls/LeafCertificateCache.h"
#include "platform/tls/RootCertificateAuthority.h"
#include "platform/tls/TlsClientSession.h"
#include "platform/tls/TlsServerSession.h"

namespace corvane::kit {

class ProxyConnection;

// What TLS interception needs, made once the root certificate is known.
struct ProxyTls {
    std::shared_ptr<const tls::RootCertificateAuthority> root;
    std::shared_ptr<tls::LeafCertificateCache> leaves;
    std::shared_ptr<tls::TlsServerContext> serverContext;  // toward clients
    std::shared_ptr<tls::TlsClientContext> clientContext;  // toward servers, verifying them
};

// Settings value that picks the listening port, and its default.
using ::corvane::kDefaultProxyPort;
using ::corvane::kProxyPortValue;
using ::corvane::kProxySettingsKey;

struct ProxyKitOptions {
    std::string listenAddress = "127.0.0.1";
    // -1: the "ProxyPort" setting (default 8866); 0: any free port (tests).
    int port = -1;
    size_t maxConnections = 2048;
    int upstreamConnectTimeoutMs = 10000;
    // A connection with no traffic at all for this long is closed.
    int idleTimeoutMs = 300000;
    // A request head must be whole this long after its first byte (a new
    // connection's first head: after the accept), a client's TLS handshake
    // this long after its ClientHello began; otherwise the connection ends.
    int requestHeadTimeoutMs = 30000;
    int tlsHandshakeTimeoutMs = 15000;
    // An origin that has not begun its answer this long after a request went
    // to it is given up: the client gets 504 and the connection ends, so a
    // silent origin cannot hold a slot for as long as the connection stays
    // busy. Long enough for long polls and slow reports.
    int originAnswerTimeoutMs = 120000;
    // Connections closed or refused for want of a slot are logged once per
    // interval: the first at once, then a count of the rest.
    uint32_t slotLogIntervalMs = LogThrottle::kDefaultIntervalMs;
    Http1Limits limits;
    // Pending bytes toward one side before reading from the other pauses.
    size_t highWatermark = 4u << 20;
    // Find the process of each reported connection's client (its pid goes into
    // the connection info, and rules for a named process can match).
    bool identifyProcesses = true;
    // Redirection driver; the explicit proxy works without one.
    std::shared_ptr<KitDriver> driver;
    // How long the connections of a kind of client that refused the kit's
    // certificate for a server are passed through to that server undecrypted
    // before interception is tried again. A server's own fault (a certificate
    // the kit cannot verify, a port that does not speak TLS) passes nothing
    // through: its clients are told why instead.
    int tlsBypassMs = 600000;
    // Time for the bypass list; null: the system clock.
    const Clock* clock = nullptr;
    // Inflated WebSocket messages draw on it (the service's budget for
    // decoded content); null: only the per-message cap bounds them.
    std::shared_ptr<ByteBudget> decodedBudget;
    // Told as each connection begins and ends, to give back the heap the
    // connections freed; null: nothing is given back.
    std::shared_ptr<QuietHeapReturn> heapReturn;
};

class ProxyKit : public CaptureKit {
public:
    explicit ProxyKit(ProxyKitOptions options = {});
    ~ProxyKit() override;

    // Port the listener is bound to (0 before nf_init succeeded).
    uint16_t boundPort() const { return boundPort_.load(); }
    // The port the next nf_init listens on, in place of the options' (a run
    // on a port given on the command line).
    void ListenOn(uint16_t port);

    int nf_registerDriver(const std::string& driverName) override;
    int nf_unRegisterDriver(const std::string& driverName) override;
    int nf_init(const std::string& driverName, nfapi::NF_EventHandler* handler) override;
    void nf_free() override;
    int pf_init(ProtocolFilters::PFEvents* handler, const std::string& certificateFolder) override;
    void pf_free() override;
    nfapi::NF_EventHandler& pf_getNFEventHandler() override { return ownDriverHandler_; }
    int SetRules(const KitRuleList& rules) override;
    bool AddFilter(EndpointId id, int filterType, uint32_t flags, int position, int baseType) override;
    bool IsFilterActive(EndpointId id, int filterType) override;
    KitStatus PostObject(EndpointId id, KitObject& object) override;
    int CloseConnection(EndpointId id) override;
    std::string NegotiatedAlpn(EndpointId id) override;
    void SetRootCertificateSubject(const std::string& subject) override;
    void SetRootCertificateOption(uint32_t option) override;
    KitStatus SendToServer(EndpointId id, const char* data, int length) override;
    KitStatus SendToClient(EndpointId id, const char* data, int length) override;

    // --- used by the connections ---------------------------------------------
    const ProxyKitOptions& options() const { return options_; }
    nfapi::NF_EventHandler* driverHandler() const { return nfHandler_.load(); }
    ProtocolFilters::PFEvents* filterHandler() const { return pfHandler_.load(); }
    // Flag of the last rule that matches an outgoing TCP connection; allow
    // when none does. `processName` is the client's executable name ("" unknown).
    uint32_t MatchRules(const ConnectionInfo& info, const std::string& processName = {}) const;
    EndpointId NextEndpointId() { return nextId_.fetch_add(1) + 1; }
    ClientProcessFinder& processFinder() { return processFinder_; }
    void Bind(EndpointId id, const std::shared_ptr<ProxyConnection>& connection);
    void Unbind(EndpointId id);
    // Null while no root certificate is available.
    std::shared_ptr<ProxyTls> Tls() const;
    // A kind of client (ClientKind.h) that refused the kit's certificate for
    // a server (host and port) is passed through to it undecrypted for a
    // while (`tlsBypassMs`); other clients of that server are not. An empty
    // kind is never passed through.
    bool IsBypassed(const std::string& host, uint16_t port, const std::string& clientKind);
    void Bypass(const std::string& host, uint16_t port, const std::string& clientKind);
    // The user ended every pass-through: each client is intercepted again.
    void EndTlsPassThrough() override;

private:
    std::shared_ptr<ProxyConnection> Find(EndpointId id);
    void AcceptLoop();
    void Accept(int listenFd);
    void ReapFinished(bool all);
    // At the connection limit: ends the connection that has waited longest
    // for its request head, its TLS handshake or its origin's answer to make
    // room (mutex_ held); false when none can go.
    bool FreeSlot();
    // A connection closed (`evicted`) or refused for want of a slot (mutex_
    // held): the first of an interval is logged, the rest counted.
    void NoteSlotShortage(bool evicted, int64_t waitedMs);
    // Logs the count of an interval that has passed (mutex_ held).
    void FlushSlotLog(bool force);
    uint32_t TickNow() const;
    void Stop();
    static uint16_t ConfiguredPort();
    void PrepareTls();

    ProxyKitOptions options_;
    nfapi::NF_EventHandler ownDriverHandler_;  // filters run inside the kit; nothing to forward
    std::atomic<nfapi::NF_EventHandler*> nfHandler_{nullptr};
    std::atomic<ProtocolFilters::PFEvents*> pfHandler_{nullptr};
    std::atomic<EndpointId> nextId_{0};
    std::atomic<uint16_t> boundPort_{0};
    ClientProcessFinder processFinder_;

    std::mutex lifecycleMutex_;  // nf_init / free
    UniqueFd listenFd_;
    UniqueFd listenFd6_;  // [::1], same port, for redirected IPv6 connections
    UniqueFd stopFd_;  // eventfd that wakes the accept loop
    std::thread acceptThread_;

    mutable std::mutex mutex_;  // guards everything below
    std::shared_ptr<const KitRuleList> rules_;
    std::map<EndpointId, std::weak_ptr<ProxyConnection>> byId_;
    std::list<std::shared_ptr<ProxyConnection>> connections_;
    ConnectionThreads threads_{ConnectionThreads::Limits{.heapReturn = options_.heapReturn.get()}};
    std::string certificateFolder_;
    std::string rootSubject_;
    uint32_t rootOption_ = 0;
    std::shared_ptr<const tls::RootCertificateAuthority> root_;
    mutable std::shared_ptr<ProxyTls> tls_;  // built on first use
    mutable std::mutex tlsBuildMutex_;
    mutable LogOnce tlsFailureLogged_;
    struct BypassKey {
        std::string host;
        uint16_t port = 0;
        std::string clientKind;
        auto operator<=>(const BypassKey&) const = default;
    };
    std::map<BypassKey, int64_t> bypassed_;  // -> counter ms it ends at
    struct SlotLog {
        bool open = false;       // an interval began with a logged line
        uint32_t since = 0;      // tick it began at
        uint64_t evicted = 0;    // not logged yet
        uint64_t refused = 0;
        int64_t longestWaitMs = 0;
    } slotLog_;
};

}  // namespace corvane::kit
