#pragma once
// The engine's transaction assembly: turns the kit's complete HTTP/1 request
// and response objects of a captured connection into transactions on the
// HttpTransaction channel, with the capture decision, the live rule hooks,
// the completeness notice and the per-transaction file dump.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <thread>

#include "ipc/HttpTransactionSender.h"
#include "platform/base/Clock.h"
#include "platform/capturekit/CaptureKit.h"
#include "platform/capturekit/InflatedKeepAllowance.h"
#include "rules/RuleSetSnapshot.h"
#include "service/ConnectionSession.h"
#include "service/EnginePorts.h"
#include "service/LogDiagnostic.h"
#include "service/NetFilterHelper.h"
#include "service/assembly/BodyFraming.h"
#include "service/assembly/DumpFileSet.h"
#include "service/assembly/GrpcMessages.h"
#include "service/assembly/SseStream.h"
#include "service/assembly/WebSocketFrames.h"
#include "service/streams/StreamCapture.h"
#include "service/transactions/AutoResponse.h"

namespace corvane {

// Largest decoded body the kit may produce for one message; a body that would
// decode to more is reported raw with decode result 2.
inline constexpr uint64_t kMaxDecodedBodyBytes = 256u << 20;

// Decoded bodies and gRPC messages the service holds at once, all
// transactions together, unless the DWORD setting "DecodedContentBudgetMiB"
// under SOFTWARE\Quorbit\Corvane\Settings (user, then machine; in MiB, 1 or
// more) says otherwise. A body that would pass it is reported raw with decode
// result 2, as at the per-body cap; a gRPC message, compressed and not parsed.
inline constexpr uint64_t kDefaultDecodedContentBudget = uint64_t{1} << 30;
inline constexpr char kDecodedContentBudgetValue[] = "DecodedContentBudgetMiB";
uint64_t ConfiguredDecodedContentBudget();

// Bytes the kit keeps in temporary files at once (bodies past its memory
// threshold), all connections together, unless the DWORD setting
// "SpoolBudgetMiB" (user, then machine; in MiB, 1 or more) says otherwise;
// never more than half the space free in the temporary folder when the
// service starts, so a long download cannot fill the disk (or memory, where
// that folder is a tmpfs). A captured copy that would pass it is cut; the
// body itself goes on whole.
inline constexpr char kSpoolBudgetValue[] = "SpoolBudgetMiB";
uint64_t ConfiguredSpoolBudget();

// The kit's status text says why a host went undecrypted ("<why> <port>" and
// a detail, KitTypes.h): into the notice's cause fields (IpcRecords.h), which
// stay unknown for anything malformed.
struct CaptureNotification;
void ReadUndecryptedCause(std::string_view cause, std::string_view detail, CaptureNotification& notice);

// An owned copy of a kit object's body. The block is filled by the stream's
// read alone, never cleared first, so a large body is touched once.
class KitContentBuffer {
public:
    std::string_view view() const { return {bytes_.get(), length_}; }
    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }

private:
    friend class HttpTransactionAssembly;
    std::unique_ptr<char[]> bytes_;
    size_t length_ = 0;
};

// A body as the reports send it, with the share of the decoded-content
// budget it holds until it goes. Read whole into `bytes` when something needs
// it in one piece (gRPC messages, the dump); otherwise it stays in `stream`
// and goes out part by part, so a large body is never copied whole.
struct KitContent {
    KitContentBuffer bytes;
    std::unique_ptr<kit::KitObject> clone;  // holds the decoded stream
    kit::KitStream* stream = nullptr;       // the bytes to send when not read whole
    ContentDecodeResult decode = ContentDecodeResult::NothingToDecode;
    int32_t raw = 0;    // size on the connection
    int32_t unzip = 0;  // after content decoding; raw when nothing was decoded
    DecodedContentBudget::Reservation reservation;

    bool empty() const { return bytes.empty() && (stream == nullptr || stream->size() == 0); }
};

// Writes one half of a transaction's file set when the dump is on.
using TransactionDumpWriter =
    std::function<void(const DumpSettings& dump, uint32_t id, bool requestHalf, const HttpRequestState& request,
                       const HttpResponseState& response, std::string_view body, const TransactionTimings& timings)>;

struct HttpAssemblyOptions {
    // None: response files are read with the rights of the desktop user who
    // holds the capture gate (ReadFileAsUser).
    ResponseFileReader responseFiles = nullptr;
    TransactionDumpWriter dump = nullptr;  // none: the per-transaction file set of the dump folder
    uint64_t maxDecodedBody = kMaxDecodedBodyBytes;
    std::optional<uint64_t> decodedContentBudget;  // none: ConfiguredDecodedContentBudget()
    // The budget itself, shared with the kit's WebSocket layer; when given,
    // decodedContentBudget is not read.
    std::shared_ptr<DecodedContentBudget> sharedDecodedBudget;
};

// One request/response pair of an HTTP/1 connection. Requests that follow
// each other before their responses (pipelining) queue up, so every response
// is filed under its own request.
struct Http1Exchange {
    RuleSetSnapshotPtr pin;
    HttpRequestState request;
    HttpResponseState response;
    uint32_t excluded = 0;
    bool requestComplete = false;
    uint32_t declaredContentLengthFlag = 0;
    int64_t declaredContentLength = 0;
    // The response as an event stream, read while it arrives.
    std::unique_ptr<SseStreamState> sse = std::make_unique<SseStreamState>();
};

// Request bodies from this size on are reported beside the connection once
// the request has gone on: the server's answer reaches the client while the
// body still makes its way to the desktop side.
inline constexpr uint64_t kAsideReportMinBody = uint64_t{1} << 20;

// A request's report running on a thread of its own, on copies of the
// exchange's fields and with the body's bytes moved out of the kit's object.
// The connection's next report of any kind waits for it, so the desktop side
// still sees each connection's messages in exchange order.
struct AsideRequestReport {
    Http1Exchange* exchange = nullptr;  // takes the filled-in request back
    HttpRequestState request;
    HttpResponseState response;
    TransactionTimings timings;
    uint32_t connectionSequence = 0;
    uint32_t protocolVersion = 0;
    std::unique_ptr<kit::KitObject> body;
    std::thread worker;
    // The assembly's count of threads waiting for such a report; the
    // assembly outlives every connection's state.
    std::atomic<uint32_t>* awaited = nullptr;

    AsideRequestReport() = default;
    AsideRequestReport(const AsideRequestReport&) = delete;
    AsideRequestReport& operator=(const AsideRequestReport&) = delete;
    ~AsideRequestReport() { Finish(); }
    // Waits for the report to end, counted while it waits.
    void Finish() {
        if (!worker.joinable()) return;
        if (awaited) ++*awaited;
        worker.join();
        if (awaited) --*awaited;
    }
};

// The HTTP/1 exchanges of a connection; its HTTP/2 streams are in the
// session's streaming state (service/streams).
struct ConnectionAssemblyState {
    std::deque<Http1Exchange> exchanges;
    // Declared last, so it ends (its report finished) before the exchanges go.
    std::unique_ptr<AsideRequestReport> aside;
};

class HttpTransactionAssembly final : public TransactionAssembly {
public:
    // Works with the engine's kit, channel, rules and clock; the engine numbers
    // the transactions and stamps the session timings. Hand it to the engine
    // (SetTransactionAssembly) before the engine starts; it must outlive the
    // engine's run.
    explicit HttpTransactionAssembly(NetFilterHelper& engine, HttpAssemblyOptions options = {});

    kit::KitStatus OnHttpRequest(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session) override;
    kit::KitStatus OnHttpResponse(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session) override;
    kit::KitStatus OnHttp2Request(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session) override;
    kit::KitStatus OnHttp2Response(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session) override;
    void RecordWebSocketFrame(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session) override;
    kit::PartVerdict OnDataPartAvailable(kit::EndpointId id, kit::KitObject& object,
                                         ConnectionSession* session) override;
    void OnConnectionClosing(kit::EndpointId id, ConnectionSession& session) override;

    // --- the reports, shared with the streamed roads -------------------------
    // HTTP/2 streams, event streams, gRPC request streams and WebSocket frames
    // are the streaming roads' (StreamCapture); these reports serve them too.
    void ReportHttpRequest(const ConnectionSession& session, HttpRequestState& request, HttpResponseState& response,
                           const TransactionTimings& timings, kit::KitObject& object, bool sendHead);
    void ReportHttpResponse(HttpRequestState& request, HttpResponseState& response,
                            const TransactionTimings& timings, kit::KitObject& object);
    void ReportResponseCompleteness(const HttpRequestState& request, const HttpResponseState& response,
                                    bool declaredFlag, int64_t declaredLength, int64_t bodySize);
    void ReportKitStatusText(kit::KitObject& object, ConnectionSession* session);

    // The body of stream 2. When the header names a known content coding, a
    // clone is decoded and its bytes are read, within the per-body cap, the
    // service's decoded-content budget and the allowance of inflated bytes
    // kept for its wire size (kit::InflatedKeepAllowance); otherwise (and
    // past any of them) the bytes as received. The object itself keeps its
    // bytes. `connection` names it in the log.
    KitContent ReadKitContent(kit::KitObject& object, std::string_view headerText, bool whole = true,
                              uint32_t connection = 0);
    const DecodedContentBudget& decodedContentBudget() const { return *decodedBudget_; }
    // How many threads wait now for a connection's report beside it to end.
    uint32_t AsideReportsAwaited() const { return asideReportsAwaited_.load(); }

    static int32_t GetContentStreamSize(const kit::KitObject& object);
    static void ResetRequestState(HttpRequestState& request);

private:
    std::atomic<uint32_t> asideReportsAwaited_{0};
    // What the streaming roads use of this assembly and its engine.
    class StreamHooks final : public StreamAssemblyHooks {
    public:
        explicit StreamHooks(HttpTransactionAssembly& owner) : owner_(owner) {}
        bool IsUiRunning() override;
        uint32_t NextTransactionId() override;
        uint32_t NextPacketId() override;
        RuleSetSnapshotPtr CurrentSnapshot() override;
        bool IsTls(const ConnectionSession& session) override;
        bool DecideCapture(const RuleSetSnapshot& snapshot, const ConnectionSession& session,
                           std::string_view requestHeaderText, bool isTls) override;
        bool ApplyRequestHeaderEdits(const RuleSetSnapshot& snapshot, bool isTls, kit::KitObject& request) override;
        bool ApplyResponseHeaderEdits(const RuleSetSnapshot& snapshot, std::string_view requestHeaderText, bool isTls,
                                      kit::KitObject& response) override;
        std::unique_ptr<kit::KitObject> ApplyAutoResponder(const RuleSetSnapshot& snapshot,
                                                           std::string_view requestHeaderText, bool isTls,
                                                           const kit::KitObject& request) override;
        void ReportHttpRequest(const ConnectionSession& session, HttpRequestState& request,
                               HttpResponseState& response, const TransactionTimings& timings, kit::KitObject& object,
                               bool sendHead) override;
        bool ReportNeedsWholeRequestBody(std::string_view requestHeaderText) override;
        void ReportRequestHeadAhead(const ConnectionSession& session, HttpRequestState& request,
                                    const TransactionTimings& timings) override;
        void ReportHttpResponse(HttpRequestState& request, HttpResponseState& response,
                                const TransactionTimings& timings, kit::KitObject& object) override;
        void ReportResponseIncomplete(const HttpRequestState& request, const HttpResponseState& response) override;
        void ResetSessionTransaction(ConnectionSession& session) override;
        void EndConnectionEventStream(ConnectionSession& session) override;

    private:
        HttpTransactionAssembly& owner_;
    };

    ConnectionAssemblyState& StateOf(ConnectionSession& session);
    // The ALPN protocol of a decrypted connection, asked of the kit once and
    // kept with the connection's fields ("" for a plain one or none agreed).
    void NoteConnectionAlpn(kit::EndpointId id, ConnectionSession& session);
    const std::string& ConnectionAlpn(kit::EndpointId id, ConnectionSession& session);
    // Ends the connection's oldest exchange (none while its WebSocket lives).
    void EndFrontExchange(ConnectionSession& session);
    void AfterExchangeRemoved(ConnectionSession& session);
    void RecordDeclaredContentLength(Http1Exchange& exchange, const kit::KitObject& object);
    // The report fields of a request head: sizes, address, timings, numbers.
    void FillRequestReport(uint32_t connectionSequence, uint32_t protocolVersion, HttpRequestState& request,
                           const TransactionTimings& timings, int32_t raw, int32_t unzip);
    void ReportRequest(uint32_t connectionSequence, uint32_t protocolVersion, HttpRequestState& request,
                       HttpResponseState& response, const TransactionTimings& timings, kit::KitObject& object,
                       bool sendHead);
    // Starts the request's report beside the connection; the object has been
    // passed on and gives up its body to the report.
    void ReportRequestAside(const ConnectionSession& session, ConnectionAssemblyState& state,
                            Http1Exchange& exchange, kit::KitObject& object);
    // Waits for the connection's report beside it, if any, and files what it
    // filled in under its exchange.
    void SettleAsideReport(ConnectionAssemblyState& state);
    // Kind 1 (request) or kind 3 parts of a body; a stream's request parts
    // each take the next packet number. False when a part could not be
    // written (the channel gave up on a reader that took nothing, or the
    // kept bytes could not be read): the parts after it were not sent, and
    // `sent` says how many bytes were.
    bool SendBody(const HttpRequestState& request, bool requestSide, KitContent& content, uint64_t& sent);
    // The response body of `id` reached the desktop program cut short: it is
    // told so (the exchange's answer is incomplete), now or, when the
    // notification channel cannot take it now, with a later report.
    void NoteResponseBodyCut(uint32_t id);
    // Sends the notes owed to the desktop program, oldest first, until one
    // is not taken.
    void SendOwedNotes();
    // False, with a line once per run, for a body of 2 GiB or more: the
    // channel's sizes cannot tell it.
    bool FitsInReport(uint64_t size);
    // The stream's whole content, or empty (with a line once per run) when
    // it is too large or cannot be allocated.
    KitContentBuffer ReadStreamBytes(kit::KitStream& stream);
    void Notify(uint32_t type, uint32_t id, uint32_t value);
    void DetectGrpc(HttpRequestState& request);
    // The dump settings when the dump is on; read once per report half.
    std::shared_ptr<const DumpSettings> ActiveDump() const;
    void Dump(const DumpSettings& dump, uint32_t id, bool requestHalf, const HttpRequestState& request,
              const HttpResponseState& response, std::string_view body, const TransactionTimings& timings);
    kit::KitStatus PassOn(kit::EndpointId id, kit::KitObject& object) { return kit_.PostObject(id, object); }
    int64_t Now() const { return clock_.CounterMs(); }
    std::optional<std::string> ReadResponseFile(const std::string& path);

    NetFilterHelper* engine_;
    kit::CaptureKit& kit_;
    EngineIpc& ipc_;
    RuleSetPort& rules_;
    const Clock& clock_;
    HttpAssemblyOptions options_;
    HttpTransactionSender sender_;
    // Lines that could repeat for every message go out once per run.
    LogOnce contentTooLarge_;
    LogOnce contentAllocation_;
    LogThrottle overBudget_;
    LogThrottle overKept_;
    LogThrottle grpcOverBudget_;
    LogThrottle bodyCut_;
    // Incomplete-answer notes not yet taken by the desktop program (a
    // reader that stands takes none); the oldest go past the limit.
    std::mutex owedMutex_;
    std::deque<uint32_t> owedCutNotes_;
    std::shared_ptr<DecodedContentBudget> decodedBudget_;
    std::mutex dumpMutex_;
    std::map<std::pair<uid_t, gid_t>, std::unique_ptr<PerTransactionFileSet>> fileSets_;
    StreamHooks streamHooks_{*this};
    StreamCapture streams_{kit_, sender_, streamHooks_, clock_, *decodedBudget_};
};

}  // namespace corvane
