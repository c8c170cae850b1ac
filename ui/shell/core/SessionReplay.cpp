#include "ui/shell/core/SessionReplay.h"

#include <algorithm>

#include "ui/model/capture/CaptureSink.h"
#include "ui/model/capture/TransactionStore.h"

namespace corvane {
namespace {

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
    r.ClientId = loaded.ClientId;
    r.ServerId = loaded.ServerId;
    r.ProcessId = loaded.ProcessId;
    r.Comment = loaded.Comment;
    r.IsError = loaded.IsError;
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
    r.SseEvents = std::move(loaded.SseEvents);
}

}  // namespace

size_t ReplayTransactions(TransactionList& list, CaptureSink& sink, TransactionStore& store) {
    const bool wasImporting = store.Importing;
    store.Importing = true;
    size_t replayed = 0;
    for (std::unique_ptr<HttpTransaction>& item : list) {
        if (!item) continue;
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
        record->ProblemKind = kProblemLoaded;
        ++record->Response.Revision;
        store.UpdateQueuedSize(record, 0);
        ++replayed;
        item.reset();
    }
    list.clear();
    store.Importing = wasImporting;
    return replayed;
}

}  // namespace corvane
