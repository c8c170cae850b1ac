#pragma once
// One client connection of the proxy and the upstream connection(s) it
// leads to. Its thread owns both sockets, both HTTP/1 parsers, the HTTP/2 or
// WebSocket layer once the connection turns to one (ALPN "h2" or the h2c
// preface while the HTTP/2 filter is on; a 101 answer to a WebSocket
// upgrade) and the objects in flight; other threads reach it only through
// the small thread-safe entry points below, which queue work and wake the
// thread.
//
// Its parts live in a file per role: ProxyConnection.cpp (the loop, the
// sockets and their buffers, deadlines), ProxyConnectionStart.cpp (an
// absolute-form request or CONNECT, the tunnel's protocol, raw tunnels),
// ProxyHttp1Exchange.cpp, ProxyHttp2Bridge.cpp, ProxyWebSocketTunnel.cpp,
// ProxyTlsInterception.cpp and ProxyUpstream.cpp; the decisions on the first
// bytes are in ProxyRouting.h, free of I/O.

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/capturekit/ConnectionThreads.h"
#include "platform/capturekit/Http1Parser.h"
#include "platform/capturekit/KitObject.h"
#include "platform/capturekit/KitTypes.h"
#include "platform/capturekit/driver/RedirectedSocket.h"
#include "platform/capturekit/h2ws/Http2Layer.h"
#include "platform/capturekit/h2ws/WebSocketLayer.h"
#include "platform/tls/TlsClientSession.h"
#include "platform/tls/TlsServerSession.h"

namespace corvane::kit {

class ProxyKit;

class ProxyConnection : public std::enable_shared_from_this<ProxyConnection> {
public:
    // `original`: where a redirected client meant to go (transparent capture);
    // none for a client that talks to the proxy explicitly.
    ProxyConnection(ProxyKit& kit, UniqueFd client, std::optional<OriginalDestination> original = std::nullopt);
    ~ProxyConnection();

    // The connection whose thread is calling, when that thread runs one and
    // currently serves `id`: the kit's calls from inside a handler need no look-up.
    static ProxyConnection* CurrentFor(EndpointId id);

    // Runs the connection on one of `threads`; false when no thread could be
    // had (the client is closed and the connection counts as finished).
    bool Start(ConnectionThreads& threads);
    bool finished() const { return finished_.load(); }
    bool closing() const { return closeRequested_.load(); }
    // Waits until the connection's thread is done with it.
    void Join();

    // Thread-safe entry points.
    void RequestClose();
    // When (steady clock, ms) the wait the connection is in began: for the
    // rest of the client's request head or TLS handshake, or for its origin
    // to begin an answer; 0 when it waits for neither. The one that has
    // waited longest goes first when the kit runs short of connection slots.
    int64_t waitingSince() const;
    // Ends a connection to free its slot (a client waiting for its origin is
    // answered 504 first); false when it was ending already.
    bool Evict();
    static int64_t NowMs();
    void AddFilter(int filterType);
    bool FilterActive(int filterType) const;
    KitStatus Post(KitObject& object);
    KitStatus Send(bool toServer, const char* data, size_t length);
    std::string NegotiatedAlpn() const;

private:
    enum class Mode { ProxyStart, TunnelUndecided, Http, Http2, WebSocket, Raw, Closing };
    enum class Side { Client, Server };
    // What happens to the message being parsed on one side.
    enum class MessageMode { None, Pass, Flow, Hold, ForwardReport, Plain };

    struct Direction {
        explicit Direction(Http1Role role, const Http1Limits& limits) : parser(role, limits) {}
        Http1Parser parser;
        std::string in;        // bytes read, not yet consumed
        size_t inPos = 0;
        std::unique_ptr<KitObject> object;  // message being reported
        MessageMode mode = MessageMode::None;
        bool bodyAllowed = true;
        std::string method;    // requests: method of the message in flight
        bool answered = false; // requests: a response was posted in its place

        // Drops what the parser has consumed once it is all of the buffer or
        // large enough to be worth the move.
        void CompactInput() {
            if (inPos == in.size()) {
                in.clear();
                inPos = 0;
            } else if (inPos > (1u << 16)) {
                in.erase(0, inPos);
                inPos = 0;
            }
        }
    };
    // Answered: the kit answered the peer itself and the connection ends once that is out.
    enum class StepOutcome { Done, Refused, NeedMore, Answered, Failed };

    struct ResponseSlot {
        bool local = false;    // answered by the handler, not by the server
        bool last = false;     // the kit's refusal: the connection ends after it
        std::string bytes;
    };

    enum class EarlyPhase { None, Head, Handshake };
    EarlyPhase CurrentEarlyPhase() const;
    // Keeps the phase's start current; ms left before its deadline, -1 without one.
    int UntilPhaseDeadline();
    // A request has gone to the origin, which has not begun its answer.
    bool WaitingOnOrigin() const;
    // Keeps the start of that wait current; ms left before the origin's
    // deadline, -1 while the connection does not wait for it.
    int UntilOriginDeadline();

    void Run();
    bool Loop();
    bool ReadFrom(Side side);
    void LingerOnClient();
    bool WriteTo(Side side);
    // Non-blocking: hands whatever waits in the out buffers to the sockets.
    void SendWaiting();
    bool FlushBlocking(Side side, size_t target);
    void RunForeignWork();
    void DrainWake(const pollfd& wake);

    bool OnClientBytes(const char* data, size_t length);
    bool OnServerBytes(const char* data, size_t length);
    bool OnClientPlain(const char* data, size_t length);
    bool OnServerPlain(const char* data, size_t length);
    bool OnServerEnd();
    // Appends bytes for one side, encrypting them when that side speaks TLS.
    void AppendOut(Side side, std::string_view bytes);
    void WriteOrQueue(Side side, std::string_view bytes);
    // TLS interception of a tunnel whose first bytes are a ClientHello.
    bool StartInterception();
    bool HandshakeUpstream();
    // The client's part failed (it refused the leaf) or the kit's own: the
    // client gets a failed handshake. A kind of client that refused is passed
    // through to the server for a while.
    void InterceptionFailed(const std::string& why, bool clientRefused);
    // The server's part failed (its certificate, its handshake): nothing is
    // passed through; the upstream is dropped and the client, when it trusts
    // the root, is answered 502 with the reason (AnswerServerFault).
    void ServerFailed(const std::string& why);
    bool AnswerServerFault(const std::vector<std::string>& clientAlpn);
    void AnswerServerFaultRequest();
    // Tells the filters a host went undecrypted, and why (KitTypes.h).
    void ReportUndecrypted(const char* cause, const std::string& detail);
    // ClientKind.h of this connection's client, read once.
    const std::string& ClientKind();
    bool HandleProxyStart();
    bool DecideTunnel();
    bool ProcessRequests();
    // `fresh`: bytes just read from the server (none when resuming).
    bool ProcessResponses(std::string_view fresh = {});
    // Hands one parser step of a side to its handler.
    // `atHead`: the step began a new message (nothing of it has gone on yet).
    StepOutcome HandleHttp1Step(Direction& d, Side side, const Http1Step& step, std::string_view raw, bool atHead);
    bool OnRequestHead();
    bool OnResponseHead();
    bool OnBody(Side side, std::string_view raw, std::string_view body);
    bool OnMessageEnd(Side side, std::string_view raw);
    void SwitchToRaw();
    // Hands over the bytes read from each side and not consumed, and drops
    // any HTTP/1 message in flight: a connection turning to another protocol
    // carries them on there.
    void TakeUnconsumed(std::string& fromClient, std::string& fromServer);

    // HTTP/2 (ALPN "h2" or the h2c preface) and WebSocket (after a 101).
    class Http2Bridge;
    bool Http2Wanted() const;
    bool StartHttp2();
    bool FeedHttp2(Http2Side from, std::string_view bytes);
    // Moves what the layer has for each peer into the send buffers, short of
    // a peer whose buffer is backed up.
    void PumpHttp2();
    // Ends the connection after a protocol fault, sending what is owed first.
    void EndAfterFault(const std::string& why);
    enum class WebSocketStart { NotWebSocket, Started, Failed };
    WebSocketStart StartWebSocket();
    bool FeedWebSocket(WebSocketSide from, std::string_view bytes);
    bool FeedWebSocketTurn(WebSocketSide from, std::string_view bytes);

    bool ReportObjects() const;
    void BeginUpstreamRequest(const std::string& method);
    PartVerdict AskPart(Direction& direction);
    bool StartMessage(Side side, std::string_view startLine, std::string_view headerLines);

    bool OpenUpstream(const std::string& host, uint16_t port);
    // Opens the upstream connection to resolved addresses, with the events.
    bool OpenResolved(const std::vector<SocketAddress>& addresses, const std::string& authority);
    void CloseUpstream();
    // `why`: the cause when it fails.
    bool ConnectTo(const sockaddr_storage& address, socklen_t length, std::string& why);
    bool IsOwnListener(const sockaddr_storage& target) const;
    // The client's process id into the connection info, its executable name out.
    void IdentifyClient(std::string& processName);

    void SendToServerSide(std::string_view bytes);
    void SendToClientSide(std::string_view bytes);
    void QueueToClient(std::string bytes);
    // Answers the client (400, 502) and ends the connection after it;
    // `inTurn`: after the answers owed for earlier requests (else at once).
    void EndWithAnswer(std::string_view answer, const std::string& why, bool inTurn = true);
    // A response head that cannot go on: the client gets a 502 whose body
    // says why, reported to the filters as the exchange's response so that
    // the capture says it too; then the connection ends.
    void AnswerBadResponseHead();
    void FinishResponseSlot();
    // After a client's last request (it asked to close): once every answer
    // owed to it is queued, the connection ends when they are out.
    void EndIfAllAnswered();
    void ApplyPosted(KitObject& object);
    void SendObject(KitObject& object, bool toServer, bool bodyAllowed);
    std::string& OutBuffer(Side side) { return side == Side::Client ? clientOut_ : serverOut_; }

    void Fail(const char* what);
    void ReportClosed();

    static thread_local ProxyConnection* current_;

    ProxyKit& kit_;
    UniqueFd client_;
    UniqueFd server_;
    UniqueFd wake_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<bool> finished_{false};
    std::atomic<bool> closeRequested_{false};
    EarlyPhase phase_ = EarlyPhase::None;
    std::atomic<int64_t> earlySince_{0};
    std::atomic<int64_t> originSince_{0};  // when the wait for the origin's answer began; 0: none
    std::atomic<bool> evicted_{false};

    Mode mode_ = Mode::ProxyStart;
    bool plainProxy_ = false;  // absolute-form requests (no CONNECT)
    // No more requests are read: the kit answered one, or the connection ends
    // after the answers owed.
    bool requestsRefused_ = false;
    bool closeAfterRequest_ = false;  // the client's last request (it asked to close) is being read
    std::string authority_;    // host:port of the current upstream
    EndpointId id_ = 0;
    ConnectionInfo info_;
    bool reported_ = false;    // events go to the handlers
    bool filtered_ = false;    // data goes through the filters
    bool clientEof_ = false, serverEof_ = false;
    bool serverWriteShut_ = false;
    bool serverWriteLost_ = false;  // the server stopped taking a request; the rest is dropped
    bool sentToServer_ = false;  // data handed on since the last can-send event
    std::atomic<uint32_t> filters_{0};
    std::atomic<bool> tlsActive_{false};
    std::optional<OriginalDestination> original_;
    std::string connectHost_;  // host named by CONNECT (or the original destination)
    uint16_t connectPort_ = 0;  // and its port
    std::string tlsHost_;      // host the leaf certificate is issued for
    std::string processName_;  // the client's executable name ("" unknown)
    std::optional<std::string> clientKind_;
    std::string serverFault_;  // why the server's part failed; the client is told
    bool tlsDecided_ = false;  // the tunnel's first bytes were looked at for TLS
    std::unique_ptr<tls::TlsServerSession> downstreamTls_;  // toward the client
    std::unique_ptr<tls::TlsClientSession> upstreamTls_;    // toward the server
    mutable std::mutex alpnMutex_;
    std::string alpn_;

    Direction request_;
    Direction response_;
    // Reads an absolute-form request head before it is handled (its target
    // decides the upstream connection); swapped with the request parser once
    // the head is whole.
    Http1Parser headProbe_;
    // A start line rewritten for the origin, header lines without the
    // proxy's own, and a whole head on its way: kept between messages so a
    // kept-alive connection rebuilds its heads without allocating.
    std::string startOut_, fieldsOut_, headOut_;
    std::deque<ResponseSlot> slots_;
    const KitObject* delivering_ = nullptr;
    bool deliveringRequest_ = false;
    bool resumeRequests_ = false;
    uint64_t messageSerial_ = 0;
    // Kit tag bits of a delivered object: its bytes already went out / it came from the server.
    static constexpr uint64_t kTagForwarded = 1;
    static constexpr uint64_t kTagFromServer = 2;

    std::unique_ptr<Http2Bridge> h2Events_;
    std::unique_ptr<Http2Layer> h2_;
    bool h2ClientClosed_ = false, h2ServerClosed_ = false;
    bool h2Receiving_ = false;  // the layer is delivering objects
    KitStatus h2PostStatus_ = KitStatus::Success;
    std::unique_ptr<WebSocketLayer> ws_;
    KitObject* wsFrame_ = nullptr;          // frame being delivered
    const KitObject* wsPosted_ = nullptr;   // what the handler posted for it
    std::unique_ptr<KitObject> wsPostedCopy_;

    bool corked_ = false;  // handling a read: small output waits for the loop
    std::string clientOut_, serverOut_;
    size_t clientOutPos_ = 0, serverOutPos_ = 0;

    std::mutex foreignMutex_;
    std::vector<std::function<void()>> foreign_;
};

}  // namespace corvane::kit
