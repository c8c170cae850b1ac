#include "ui/shell/core/SessionReplay.h"

#include <algorithm>

#include "platform/base/ProcessHeap.h"
#include "rules/HttpFilter.h"
#include "ui/model/capture/CaptureSink.h"
#include "ui/model/capture/TransactionStore.h"

namespace corvane {
namespace {

std::string Mebibytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

uint32_t NonNegative(int value) { return value < 0 ? 0u : static_cast<uint32_t>(value); }

NewRequestMessage RequestOf(const HttpTransaction& t) {
    NewRequestMessage m;
    m.Key.Id = t.Id;
    m.Key.IsModified = 0;
    m.Key.Timings = t.Timings;
    m.ProcessId = t.ProcessId;
    m.User = t.User;
    m.App = t.App;
    m.Is64bit = t.Is64bit ? 1 : 0;
    m.IsClient = t.IsClient ? 1 : 0;
    m.IpAddr = t.IpAddr;
    m.Url = t.Url;
    m.HeaderText = t.Request.HeaderText;
    m.ContentSizeRaw = NonNegative(t.Request.ContentSizeRaw);
    m.ContentSizeUnzip = NonNegative(t.Request.ContentSizeUnzip);
    m.ConnectionId = t.ConnectionId;
    m.ProtocolVersion = NonNegative(t.ProtocolVersion);
    m.StreamId = t.StreamId;
    m.NegotiatedAlpn = t.NegotiatedAlpn;
    m.IsGrpc = t.IsGrpc ? 1 : 0;
    m.GrpcService = t.GrpcService;
    m.GrpcMethod = t.GrpcMethod;
    m.GrpcEncoding = t.GrpcEncoding;
    m.GrpcAcceptEncoding = t.GrpcAcceptEncoding;
    m.RequestMetadataRaw = t.RequestMetadataRaw;
    m.RequestGrpcMessageCount = NonNegative(t.RequestGrpcMessageCount);
    m.IsWebsocket = t.IsWebsocket ? 1 : 0;
    return m;
}

ResponseMessage ResponseOf(const HttpTransaction& t) {
    ResponseMessage m;
    m.Key.Id = t.Id;
    m.Key.Timings = t.Timings;
    m.StatusCode = t.StatusCode;
    m.HeaderText = t.Response.HeaderText;
    m.ContentSizeRaw = NonNegative(t.Response.ContentSizeRaw);
    m.ContentSizeUnzip = NonNegative(t.Response.ContentSizeUnzip);
    m.IsWebsocket = t.IsWebsocket ? 1 : 0;
    m.StreamId = t.StreamId;
    m.GrpcStatus = t.GrpcStatus;
    m.GrpcStatusMessage = t.GrpcStatusMessage;
    m.ResponseMetadataRaw = t.ResponseMetadataRaw;
    m.TrailersRaw = t.TrailersRaw;
    m.ResponseGrpcMessageCount = NonNegative(t.ResponseGrpcMessageCount);
    m.IsSse = t.IsSse ? 1 : 0;
    return m;
}

// The stored fields that live capture does not carry.
void CopyStoredFields(HttpTransaction& loaded, TransactionRecord& r) {
    // A stored program without its bitness (an archive names none, and a
    // saved row always carries the one it was captured with) stays as it is:
    // no badge the file gives no grounds for.
    if (!HasProcessBitnessSuffix(loaded.App)) r.App = loaded.App;
    r.ClientId = loaded.ClientId;
    r.ServerId = loaded.ServerId;
    r.ProcessId = loaded.ProcessId;
    r.Comment = loaded.Comment;
    r.IsError = loaded.IsError;
    r.RequestDecodingFailed = loaded.RequestDecodingFailed;
    r.ResponseDecodingFailed = loaded.ResponseDecodingFailed;
    r.ConnectionId = loaded.ConnectionId;
    r.StreamId = loaded.StreamId;
    r.ProtocolVersion = loaded.ProtocolVersion;
    r.NegotiatedAlpn = loaded.NegotiatedAlpn;
    r.Request.ContentSizeUnzip = loaded.Request.ContentSizeUnzip;
    r.Response.ContentSizeUnzip = loaded.Response.ContentSizeUnzip;
    r.RequestGrpcMessages = std::move(loaded.RequestGrpcMessages);
    r.ResponseGrpcMessages = std::move(loaded.ResponseGrpcMessages);
    r.RequestGrpcMessageCount =
        std::max(loaded.RequestGrpcMessageCount, static_cast<int>(r.RequestGrpcMessages.size()));
    r.ResponseGrpcMessageCount =
        std::max(loaded.ResponseGrpcMessageCount, static_cast<int>(r.ResponseGrpcMessages.size()));
    r.IsSse = loaded.IsSse;
    r.SseFinalResponseStateReceived = loaded.SseFinalResponseStateReceived;
    r.SseSummaryReceived = loaded.SseSummaryReceived;
    r.SseTotalEvents = loaded.SseTotalEvents;
    r.SseFirstEventNumber = loaded.SseFirstEventNumber;
    r.SseLastEventNumber = loaded.SseLastEventNumber;
    r.SseCapturedBytes = loaded.SseCapturedBytes;
    r.SseLastEventId = loaded.SseLastEventId;
    r.SseCompletionReason = loaded.SseCompletionReason;
    r.SseIssueFlags = loaded.SseIssueFlags;
    r.SseEndedCleanly = loaded.SseEndedCleanly;
    r.SseWasTruncated = loaded.SseWasTruncated;
    r.SseEventsTooLarge = loaded.SseEventsTooLarge;
    r.SseEventsUnfinished = loaded.SseEventsUnfinished;
    r.SseEventsGivenUpByService = loaded.SseEventsGivenUpByService;
    r.SseEventsWhilePaused = loaded.SseEventsWhilePaused;
    r.WebSocketMessagesWhilePaused = loaded.WebSocketMessagesWhilePaused;
    r.ResponseWhilePaused = loaded.ResponseWhilePaused;
    r.SseEvents = std::move(loaded.SseEvents);
}

// What a record holds in memory, near enough for the memory guard: the
// record itself, its texts, and every block, gRPC message and event with
// what each carries.
uint64_t HeldBytes(const TransactionRecord& r) {
    uint64_t bytes = sizeof(TransactionRecord) + r.Url.size() * 2 + r.Comment.size() + r.RequestMetadataRaw.size() +
                     r.ResponseMetadataRaw.size() + r.TrailersRaw.size();
    for (const TransactionMessage* side : {&r.Request, &r.Response}) {
        bytes += side->HeaderText.size() + side->Blocks.size() * sizeof(ContentBlock);
        for (const ContentBlock& block : side->Blocks) bytes += static_cast<uint64_t>(std::max(block.Length, 0));
    }
    for (const std::vector<GrpcMessage>* messages : {&r.RequestGrpcMessages, &r.ResponseGrpcMessages})
        for (const GrpcMessage& m : *messages) bytes += sizeof(GrpcMessage) + m.Payload.size() + m.Encoding.size();
    for (const SseEvent& e : r.SseEvents)
        bytes += sizeof(SseEvent) + e.Data.size() + e.EventId.size() + e.EventType.size();
    return bytes;
}

}  // namespace

size_t ReplayTransactions(TransactionList& list, CaptureSink& sink, TransactionStore& store, bool* stoppedAtLimit,
                          const std::function<bool()>& stopped) {
    if (stoppedAtLimit) *stoppedAtLimit = false;
    const bool wasImporting = store.Importing;
    store.Importing = true;
    size_t replayed = 0;
    // What the session holds, counted before every transaction: the
    // process's memory would also count the parsed file still waiting here
    // (and, until the heap gives it back, what the replaced session held),
    // so a file saved from a session that fit would not load whole. What
    // does not fit stays out whole rather than in pieces.
    uint64_t held = 0;
    for (const auto& record : store.Records()) held += HeldBytes(*record);
    for (std::unique_ptr<HttpTransaction>& item : list) {
        if (!item) continue;
        if (held >= store.MemoryLimit()) {
            if (stoppedAtLimit) *stoppedAtLimit = true;
            break;
        }
        HttpTransaction& loaded = *item;
        sink.OnNewTransaction(RequestOf(loaded));
        TransactionRecord* record = store.FindTransactionByFeedId(loaded.Id);
        if (!record) {
            item.reset();
            continue;
        }
        for (const ContentBlock& block : loaded.Request.Blocks) record->Request.AppendBlock(block);
        if (!loaded.Response.HeaderText.empty()) sink.OnResponse(ResponseOf(loaded));
        for (const ContentBlock& block : loaded.Response.Blocks) record->Response.AppendBlock(block);
        if (loaded.IsModified) sink.OnTransactionModified(loaded.Id);
        if (loaded.IsBookmarked) {
            record->IsBookmarked = 1;
            record->Comment.clear();
        }
        CopyStoredFields(loaded, *record);
        // A WebSocket's frames came in as blocks, which count no wire bytes:
        // the stored counts are the row's size and the session's traffic.
        const int sentOnWire = std::max(0, loaded.Request.WebSocketBytesOnWire);
        const int receivedOnWire = std::max(0, loaded.Response.WebSocketBytesOnWire);
        record->Request.WebSocketBytesOnWire = sentOnWire;
        record->Response.WebSocketBytesOnWire = receivedOnWire;
        if (sentOnWire != 0 || receivedOnWire != 0)
            store.AccountTransactionTiming(record->IsClient != 0, record->Timings, sentOnWire, receivedOnWire);
        record->ProblemKind = kProblemLoaded;
        ++record->Response.Revision;
        store.UpdateQueuedSize(record, 0);
        held += HeldBytes(*record);
        ++replayed;
        item.reset();
        if (stopped && stopped()) break;
    }
    list.clear();
    // The parsed file is freed: the heap gives it back, so the capture
    // guard's next reading of the process sees what the session holds.
    GiveFreedHeapBack();
    store.Importing = wasImporting;
    return replayed;
}

std::optional<std::string> SessionTooLargeText(uint64_t fileBytes, uint64_t memoryLimit) {
    if (fileBytes < memoryLimit) return std::nullopt;
    return "The session file was not loaded: it holds " + Mebibytes(fileBytes) +
           ", and Corvane keeps a session within " + Mebibytes(memoryLimit) + " of memory.";
}

std::string PartialLoadText(size_t loaded, size_t total, uint64_t memoryLimit) {
    return "Only " + std::to_string(loaded) + " of " + std::to_string(total) +
           " transactions were loaded: the rest did not fit within the " + Mebibytes(memoryLimit) +
           " of memory Corvane keeps a session in.";
}

std::string CaptureStaysPausedText(uint64_t held, uint64_t memoryLimit) {
    return "Capture stays paused: Corvane still holds " + Mebibytes(held) + " of memory, and it captures only below " +
           Mebibytes(memoryLimit) + ".\nClear the captured traffic or remove transactions, then start capturing "
           "again.";
}

}  // namespace corvane
