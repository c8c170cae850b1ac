#pragma once
// One captured exchange as the desktop program keeps it: the facts the capture
// engine reported, both sides with their header text and body blocks or
// WebSocket frames, and the gRPC messages and server-sent events hanging off it.
// Plain records with public fields; everything inside is owned.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/IpcRecords.h"

namespace corvane {

// Opcode of a block that is a body chunk, not a WebSocket frame.
inline constexpr int kBodyChunkOpCode = 16;
// The text test and the classifiers look at no more than this many bytes per
// block, so huge bodies are classified in constant time.
inline constexpr int kTextProbeBytes = 1024;
// Largest single payload we allocate for a size that arrives over IPC
// (frame reassembly, gRPC payload ranges); beyond it the piece is refused
// instead of risking a multi-gigabyte allocation on the user-interface thread.
inline constexpr int kMaxPayloadAllocation = 1 << 30;
// Most of one WebSocket frame's payload kept when the service inflated it:
// the largest body the detail views show whole. A few kilobytes of deflate
// inflate to tens of megabytes, so past this the frame keeps its first bytes
// and says how long it was (ContentBlock::CutFromLength); a frame kept as it
// was on the wire is never larger than what arrived.
inline constexpr int kWebSocketInflatedKeptBytes = 2 << 20;

// TransactionTimings is the record the capture messages carry (ipc/IpcRecords.h);
// the model keeps it as it arrived.

struct ContentBlock {
    int PacketId = 0;
    bool IsWebSocket = false;
    // A WebSocket frame kept after messages of its side that were not kept
    // (sent while capture was paused): a sender that keeps its deflate
    // window from message to message may refer back into them.
    bool AfterGap = false;
    int OpCode = kBodyChunkOpCode;
    bool Final = false;
    bool Compress = false;
    bool Masked = false;
    bool PayloadDecoded = false;
    int64_t Timing = 0;
    int Length = 0;
    std::unique_ptr<uint8_t[]> Payload;  // Length bytes; none when Length is 0
    // A WebSocket frame of which only the first Length bytes are kept: the
    // length its payload had; 0 when the payload is whole.
    int CutFromLength = 0;

    ContentBlock() = default;
    ContentBlock(const ContentBlock& other);
    ContentBlock& operator=(const ContentBlock& other);
    ContentBlock(ContentBlock&&) noexcept = default;
    ContentBlock& operator=(ContentBlock&&) noexcept = default;

    std::string_view View() const {
        return Length > 0 ? std::string_view(reinterpret_cast<const char*>(Payload.get()),
                                             static_cast<size_t>(Length))
                          : std::string_view();
    }
    bool IsText() const;
    std::string GetText() const;
    std::string HexDump(bool hexMode) const;
};

struct GrpcMessage {
    int Direction = 0;  // 0 request, 1 response
    int Number = 0;
    int Size = 0;
    int Compressed = 0;
    int ParseSucceeded = 0;
    std::string Encoding;
    std::string Payload;

    // Places `count` bytes at `offset` of a payload of `total` bytes; refuses
    // (false, nothing changed) an inconsistent range or one too large to hold.
    bool SetPayloadRange(int offset, const void* data, int count, int total);
    std::string GetPayloadBase64() const;
};

struct SseEvent {
    int Number = 0;
    uint32_t StreamId = 0;
    int HasEventId = 0;
    std::string EventId;
    int HasEventType = 0;
    std::string EventType;
    std::string Data;
    int64_t Timing = 0;
};

struct PendingWebSocketFrame {
    std::unique_ptr<uint8_t[]> Buffer;  // KeptLength bytes
    int TotalLength = 0;
    int KeptLength = 0;
    int PacketId = 0;
    int OpCode = kBodyChunkOpCode;
    bool Final = false;
    bool Compress = false;
    bool Masked = false;
    bool PayloadDecoded = false;
    int64_t Timing = 0;
};

// The sender's deflate window (the last bytes it compressed, at most 32 KiB)
// as it stood before the frame PacketId, the first kept after messages that
// were not kept: those were followed while they passed, so the frame's
// decoder reads on from here as if it had seen them.
struct WebSocketGapWindow {
    int PacketId = 0;
    std::string Window;
};
inline constexpr size_t kMaxWebSocketGapWindowBytes = size_t{32} << 10;

struct TransactionMessage {
    std::string HeaderText;
    int ContentSizeRaw = 0;
    int ContentSizeUnzip = 0;
    int WebSocketBytesOnWire = 0;
    PendingWebSocketFrame PendingFrame;
    std::vector<ContentBlock> Blocks;
    int PayloadBytes = 0;
    uint64_t Revision = 0;
    // WebSocket messages of this side capture kept compressed as received
    // (a compressed first frame it did not inflate); the row and MCP say so
    // without walking the frames.
    int KeptCompressedMessages = 0;
    // Frames of this side were not kept since the last one that was: the
    // next frame kept is marked AfterGap.
    bool WebSocketGap = false;
    std::vector<WebSocketGapWindow> GapWindows;

    TransactionMessage() = default;
    TransactionMessage(const TransactionMessage& other);
    TransactionMessage& operator=(const TransactionMessage& other);
    TransactionMessage(TransactionMessage&&) noexcept = default;
    TransactionMessage& operator=(TransactionMessage&&) noexcept = default;

    void Release();

    int AppendBlock(const ContentBlock& block);
    int AddBlockCopy(int packetId, const void* data, int length, int64_t timing);
    // Takes over `data`; refuses a non-zero length without data.
    int AddDataBlock(int packetId, std::unique_ptr<uint8_t[]> data, int length, int64_t timing);
    int AddWebSocketFrame(int packetId, int opCode, bool final, bool compress, bool masked,
                          bool payloadDecoded, const void* data, int length, int64_t timing,
                          int wireSize, int* countedBytes = nullptr);
    int AddWebSocketFramePiece(int packetId, int opCode, bool final, bool compress, bool masked,
                               bool payloadDecoded, int offset, int totalLength, bool isLast,
                               const void* data, int count, int64_t timing, int wireSize,
                               int* countedBytes = nullptr);
    void ResetPartialFrame();
    void ClearBlocks();
    bool IsTextBody() const;
    // The window carried to the frame `packetId`, or null.
    const std::string* GapWindowOf(int packetId) const;

private:
    int PushBlock(ContentBlock&& block);
};

struct HttpTransaction {
    uint32_t Id = 0;
    uint32_t ClientId = 0;
    uint32_t ServerId = 0;
    uint32_t ConnectionId = 0;
    uint32_t StreamId = 0;
    int ProtocolVersion = 0;
    uint32_t ProcessId = 0;
    std::string User;
    std::string App;
    int Is64bit = 0;
    int IsClient = 1;
    std::string IpAddr;
    std::string Url;
    std::string StatusCode;
    std::string Comment;
    std::string NegotiatedAlpn;
    int IsGrpc = 0;
    std::string GrpcService;
    std::string GrpcMethod;
    std::string GrpcStatus;
    std::string GrpcStatusMessage;
    std::string GrpcEncoding;
    std::string GrpcAcceptEncoding;
    std::string RequestMetadataRaw;
    std::string ResponseMetadataRaw;
    std::string TrailersRaw;
    int RequestGrpcMessageCount = 0;
    int ResponseGrpcMessageCount = 0;
    std::vector<GrpcMessage> RequestGrpcMessages;
    std::vector<GrpcMessage> ResponseGrpcMessages;
    int IsSse = 0;
    int SseFinalResponseStateReceived = 0;
    int SseSummaryReceived = 0;
    int SseTotalEvents = 0;
    int SseFirstEventNumber = 0;
    int SseLastEventNumber = 0;
    int64_t SseCapturedBytes = 0;
    std::string SseLastEventId;
    uint32_t SseCompletionReason = 0;
    uint32_t SseIssueFlags = 0;
    int SseEndedCleanly = 0;
    int SseWasTruncated = 0;
    // Events of the stream that were not kept, by why: larger than the
    // desktop program keeps of one event; given up before all their parts
    // arrived (the waiting budget ran out, or the stream ended first); given
    // up by the service with a line longer than it reads.
    int SseEventsTooLarge = 0;
    int SseEventsUnfinished = 0;
    int SseEventsGivenUpByService = 0;
    // Sent while capture was paused (after Ctrl+P, or after a load until
    // Start Capture): the user asked for them not to be kept.
    int SseEventsWhilePaused = 0;
    // What else of a live exchange came while capture was paused and was
    // dropped: its WebSocket messages, and its response (1: the head and
    // what followed, 2: parts of a body whose head was kept).
    int WebSocketMessagesWhilePaused = 0;
    int ResponseWhilePaused = 0;
    std::vector<SseEvent> SseEvents;
    TransactionTimings Timings;
    // A side capture kept as received, still in its content coding, rather
    // than decoded; the views decode it when it is shown.
    int RequestDecodingFailed = 0;
    int ResponseDecodingFailed = 0;
    int IsError = 0;
    int IsModified = 0;
    int IsWebsocket = 0;
    int IsBookmarked = 0;
    TransactionMessage Request;
    TransactionMessage Response;

    GrpcMessage& FindOrAddGrpcMessage(int direction, int number);
    void InferProtocolVersion();
    // The SSE stream counts as cut short: issue bits reported, or the
    // truncating completion reason with bytes captured.
    bool IsSseTruncated() const;
    int SseEventsNotKept() const;
    // The service stopped decoding the stream's content coding, so the
    // events after that point were never read: how many is not known.
    bool SseRestNotRead() const;
};

// The engine's completion reason that, with captured bytes, means truncation.
inline constexpr uint32_t kSseCompletionTruncated = 3;

using TransactionList = std::vector<std::unique_ptr<HttpTransaction>>;
void ClearTransactionList(TransactionList& list);

}  // namespace corvane
