#pragma once
// Self-contained copies of records that the MCP tools and the copy-as-cURL
// command work on, made on the user-interface thread at the moment of a
// call; they never point into a record. Also the private temporary files
// that get_transaction writes bodies to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {

struct McpTransactionSummary {
    uint32_t id = 0;
    uint32_t clientId = 0;
    uint32_t serverId = 0;
    bool isClient = false;
    bool hasConnectionError = false;
    int32_t outcomeCode = 0;
    // The response came while capture was paused and was not kept.
    bool responseNotKept = false;
    // The response is still to come or still arriving.
    bool responseArriving = false;
    bool isModified = false;
    bool isWebsocket = false;
    bool isSse = false;
    bool isGrpc = false;
    std::string method;
    std::string url;
    std::string host;
    std::string path;
    std::string scheme;
    std::string status;
    std::string version;
    std::string application;
    std::string user;
    std::string ip;
    std::string requestContentType;
    std::string responseContentType;
    int32_t requestBodySize = 0;
    int32_t responseBodySize = 0;
    double durationMs = 0;
};

struct McpWebSocketClose {
    bool present = false;
    bool codePresent = false;
    int32_t code = 0;
    std::string reason;
    bool fromClient = false;
};

struct McpTransactionDetail {
    McpTransactionSummary summary;
    std::string requestHeaders;
    std::string responseHeaders;
    std::string requestBody;
    // The whole body's size when the body above is only its first bytes
    // (a WebSocket built as far as a slice reaches); -1 when it is whole.
    int64_t requestBodyTotal = -1;
    bool requestComplete = true;
    bool requestReconstructed = false;
    bool requestDecodeFailed = false;
    std::string responseBody;
    int64_t responseBodyTotal = -1;
    bool responseComplete = true;
    bool responseReconstructed = false;
    bool responseDecodeFailed = false;
    // A side capture kept as received: why, and how its body here is given
    // (decoded, its first bytes decoded, or as received since it cannot be).
    std::string requestDecodeNote;
    std::string responseDecodeNote;
    McpWebSocketClose webSocketClose;
    // SSE: events of the stream that were not kept, and why; the rebuilt
    // body has none of them.
    int32_t sseEventsNotKept = 0;
    std::string sseEventsNotKeptReason;
    // WebSocket: messages dropped while capture was paused, and why.
    int32_t webSocketMessagesNotKept = 0;
    std::string webSocketMessagesNotKeptReason;
};

struct McpRuleHit {
    int32_t ruleId = 0;
    std::string ruleName;
    int32_t count = 0;
};

struct McpUndecryptedHost {
    std::string application;
    std::string host;
    bool confirmed = false;
};

struct McpCaptureDiagnostics {
    bool capturing = false;
    int32_t driverStatus = -1;  // -1 unknown, 0 down, 1 up
    // The capture service the desktop program attached to is no longer there.
    bool serviceGone = false;
    // What brings it back, as the window's bar says it for the mode it runs in.
    std::string serviceGoneRemedy;
    bool sslCertificateInstalled = false;
    uint32_t transactionCount = 0;
    uint32_t filterRuleCount = 0;
    uint32_t filteredRequestCount = 0;
    std::vector<McpRuleHit> ruleHits;
    std::vector<McpUndecryptedHost> undecryptedHosts;
    bool undecryptedDetectionUnavailable = true;
};

// A WebSocket side whose decoded size its reader learns itself, off the
// window's thread (get_transaction's file, as it writes the side): unless
// the record knows it already, the side's messages are not decoded for it
// here and its size is left at 0 for the reader to fill in.
// With Decoding, every WebSocket side whose size would take decoding its
// messages (WebSocketSizeNeedsDecoding) is so left: the listing tools learn
// it off the window's thread, and a search gives no sizes.
enum class McpSizeLater { None, Request, Response, Decoding };
// A side of messages capture kept compressed whose size the record neither
// has cached for its blocks nor knows from a walk of its decoder: learning
// it means inflating every message of the side.
bool WebSocketSizeNeedsDecoding(TransactionRecord& record, bool clientSide);
// A size learnt off the window's thread from a copy of the side as it stood
// with `blockCount` blocks: kept in the record's cache when the side still
// has that many, as if learnt here. The caller makes sure the record is the
// one the copy was taken from.
void KeepLearntWebSocketSize(TransactionRecord& record, bool clientSide, uint64_t blockCount, uint64_t size);

// The record's caches of its WebSocket and SSE body sizes are refreshed here.
McpTransactionSummary BuildTransactionSummary(TransactionRecord& record, McpSizeLater later = McpSizeLater::None);
// A WebSocket's bodies are built only as far as `webSocketBodyReach` bytes
// (a slice's end): a long connection's whole body is hundreds of megabytes.
// Without `bodies` no side's body is built, its flags as the side stands: a
// caller that takes the body itself (TakeSideBody) sets the rest.
void BuildTransactionDetail(TransactionRecord& record, McpTransactionDetail& detail,
                            size_t webSocketBodyReach = SIZE_MAX, bool bodies = true,
                            McpSizeLater later = McpSizeLater::None);
// One side of an HTTP or SSE exchange (not a WebSocket's) as get_transaction
// writes it to a file, taken on the window's thread for the write off it:
// only what the write needs, so nothing of the side is decoded or built
// whole there and the record may go meanwhile. A body kept as received stays
// as received, a gRPC-Web text side stays Base64; an SSE response is its
// events' rebuilt text, which is no larger than a copy of the events.
struct McpTakenSideBody {
    bool request = false;
    TakenKeptBody kept;            // a side kept as received
    bool sse = false;              // an SSE response
    std::string sseText;
    bool grpcWebText = false;      // `side` in gRPC-Web's text form
    TransactionMessage side;       // its blocks: the side's bytes, unless in `kept` or `sseText`
};
McpTakenSideBody TakeSideBody(const TransactionRecord& record, bool requestSide);
// Hands the taken body to `write` piece by piece as get_transaction gives
// it (BuildTransactionDetail, then DecodeKeptBody), never whole, and sets
// that side's flags and note in `detail` and its size in `total`; false when
// the write stopped short.
bool WriteTakenSideBody(const McpTakenSideBody& taken, McpTransactionDetail& detail,
                        const std::function<bool(std::string_view piece)>& write, uint64_t& total);
// Replaces one side's body kept as received with its decoded form where it
// decodes (up to kMaxKeptBodyDecodedBytes; a body past it is not complete)
// and sets that side's note. The detail's other users want the bytes as they
// went on the wire (a curl command sends them so). A WebSocket side is left
// as it is: its messages are read through the record's decoder
// (ReadWebSocketSide), as the messages pane reads them.
void DecodeKeptBody(const TransactionRecord& record, McpTransactionDetail& detail, bool requestSide);
// The SSE response as text rebuilt from the parsed events.
std::string BuildSseBodyText(const HttpTransaction& transaction);
// Its size, worked out without building it: a list of rows over a stream of
// a gigabyte of events holds none of them twice.
uint64_t SseBodyTextSize(const HttpTransaction& transaction);
// The application data of one side: payload blocks without WebSocket
// close, ping and pong frames. Blocks are added until the body holds at
// least `reach` bytes; `total`, when given, is set to the whole body's size.
std::string GetSideBodyBytes(const TransactionMessage& side, size_t reach = SIZE_MAX, int64_t* total = nullptr);
// Bytes GetSideBodyBytes and BuildSseBodyText have put into bodies in this
// process, all together: what building bodies costs, for tests and benchmarks.
uint64_t SideBodyBytesBuilt();

// The private folder of the body files ("bodies" in the user-only MCP
// folder); empty when it cannot be determined.
std::string GetMcpTempFolder();
// A body handed over piece by piece: calls `write` with each piece in turn
// and gives false when it stopped short (a stop, or a piece `write` refused).
using McpBodyPieces = std::function<bool(const std::function<bool(std::string_view piece)>& write)>;
// Writes the whole body as `pieces` hands it over, never holding it whole;
// the file path, or empty on failure. The file appears only once whole (a
// failed or stopped write, or a second one of the same side meanwhile,
// leaves neither a part of it nor a mix of two) and replaces an earlier
// body file only, never another kind of entry of that name.
std::string WriteBodyPiecesToTempFile(uint32_t id, const std::string& side, const McpBodyPieces& pieces,
                                      const std::string& folder = GetMcpTempFolder());
// The same for a body held whole.
std::string WriteBodyToTempFile(uint32_t id, const std::string& side, const std::string& body,
                                const std::string& folder = GetMcpTempFolder());
// Removes the regular files of the folder, then the folder.
void DeleteMcpTempFiles(const std::string& folder = GetMcpTempFolder());

}  // namespace corvane
