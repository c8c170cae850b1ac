#pragma once
// The application's sink of decoded capture events: turns each of the 21
// operations into changes of the transaction records in the store, counts
// rule hits of the active profile, and honours the paused and importing
// states. Every event that cannot be kept (paused, over the memory limit, no
// record, a WebSocket record's body) lets its buffer go.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "rules/RulesCatalog.h"
#include "ui/model/capture/HttpReaderEvents.h"
#include "ui/model/capture/TransactionStore.h"

namespace corvane {

// The label shown for a process: the name without a bitness suffix, then
// " x64" or " x86"; an engine placeholder holding "pid:" is kept as it is.
std::string FormatProcessLabel(const std::string& name, bool is64bit);
// The host lower-cased, without a ":port" when the text holds exactly one ":".
std::string NormalizeHostName(const std::string& host);

// The grids' note while rules have filtered everything out ("%d" = count).
inline constexpr char kFilteredOutNote[] = "%d items were filtered out by the HTTP filter rules";

// Error and not-decoded notices travel on their own channel and may overtake
// the head of their transaction, which waits in the intake's queue behind
// earlier bodies; this many of each are kept for Ids without a record yet
// (the oldest goes first), so a failed exchange is not shown as a good one
// nor a body kept as received as a decoded one.
inline constexpr size_t kEarlyErrorNoticeLimit = 256;

// Follows a WebSocket sender's deflate window over frames that are not kept,
// so the first frame kept after them reads; set by the messages view, which
// owns the decoding. Without it such a frame is only marked AfterGap.
struct WebSocketGapFollower {
    // A part of a frame of one side that is not kept; `known` false: its
    // bytes are not all at hand (an earlier part was kept, or it was lost),
    // so the window cannot be followed past it.
    std::function<void(TransactionRecord&, bool clientSide, const WebSocketFramePartMessage&, bool known)> NotKept;
    // The first data frame kept after such frames, at `blockIndex` of its side.
    std::function<void(TransactionRecord&, bool clientSide, uint32_t blockIndex)> KeptAfterGap;
};

class CaptureSink final : public HttpReaderEvents {
public:
    // `catalog` is the desktop program's rules catalog, read on this thread.
    CaptureSink(TransactionStore& store, const RulesCatalog& catalog) : store_(store), catalog_(catalog) {}

    void OnFilteredOut(int isClient, int ruleId, const std::string& profileId, uint64_t generation) override;
    void OnTransactionModified(uint32_t id) override;
    void OnAutoResponderHit(int ruleId, const std::string& profileId, uint64_t generation) override;
    void OnHttpModifierHit(int ruleId, const std::string& profileId, uint64_t generation) override;
    void OnHttpFilterHit(int ruleId, const std::string& profileId, uint64_t generation) override;
    void OnDriverState(int up) override;
    void OnUndecryptedHttps(const std::string& host, const std::string& application,
                            const UndecryptedCause& cause = {}) override;
    void OnTransactionError(uint32_t id, int kind) override;
    void OnDecodingFailed(uint32_t id, int side) override;
    void OnConnectionInfo(const ConnectionInfoMessage& info) override;
    void OnNewTransaction(const NewRequestMessage& request) override;
    void OnRequestData(uint32_t id, int packetId, const uint8_t* bytes, int length, int64_t timestamp) override;
    bool OnRequestDataOwned(uint32_t id, int packetId, OwnedBytes bytes, int length, int64_t timestamp) override;
    void OnResponse(const ResponseMessage& response) override;
    void OnResponseData(uint32_t id, int packetId, const uint8_t* bytes, int length, int64_t timestamp) override;
    bool OnResponseDataOwned(uint32_t id, int packetId, OwnedBytes bytes, int length, int64_t timestamp) override;
    void OnGrpcMessage(const GrpcMessagePartMessage& message) override;
    void OnWebSocketFrame(const WebSocketFramePartMessage& message) override;
    void OnSseEvent(const SseEventMessage& message) override;
    void OnSseSummary(const SseSummaryMessage& message) override;
    void OnSseFinalState(const SseFinalStateMessage& message) override;

    void SetWebSocketGapFollower(WebSocketGapFollower follower) { gapFollower_ = std::move(follower); }

private:
    WebSocketGapFollower gapFollower_;
    bool Capturing() const;
    // While paused: the live record the event belongs to, which is told what
    // it did not keep; none while capturing or when there is no such record.
    TransactionRecord* RecordWhilePaused(uint32_t id);
    void NotedWhilePaused(TransactionRecord& record);
    bool HitCounts(int ruleId, const std::string& profileId, uint64_t generation) const;
    // Appends a body part to one side; `owned` takes the buffer over.
    bool AddBodyData(bool request, uint32_t id, int packetId, OwnedBytes owned, const uint8_t* bytes, int length,
                     int64_t timestamp);
    void SizeChanged(TransactionRecord& record, int64_t change);
    static void ApplyError(TransactionRecord& record, int kind);

    struct EarlyErrorNotice {
        uint32_t id;
        int kind;
    };

    TransactionStore& store_;
    const RulesCatalog& catalog_;
    std::deque<EarlyErrorNotice> earlyErrors_;
    std::deque<EarlyErrorNotice> earlyDecodingFailures_;  // kind: the side, 0 request, 1 response
};

}  // namespace corvane
