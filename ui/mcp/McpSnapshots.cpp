#include "ui/mcp/McpSnapshots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <optional>

#include "platform/base/AtomicFile.h"
#include "platform/base/FolderHandle.h"
#include "platform/base/Folders.h"
#include "platform/pipe/McpSocketPath.h"
#include "ui/model/HttpText.h"
#include "ui/views/streams/WebSocketDecoding.h"

namespace corvane {

namespace {

constexpr int kWebSocketClose = 8;
constexpr int kWebSocketPing = 9;
constexpr int kWebSocketPong = 10;

bool IsControlFrame(const ContentBlock& b) {
    return b.IsWebSocket && (b.OpCode == kWebSocketClose || b.OpCode == kWebSocketPing || b.OpCode == kWebSocketPong);
}

std::atomic<uint64_t> sideBodyBytesBuilt{0};

constexpr char kGrpcWebTextUndoneNote[] =
    "gRPC-Web text: given with its Base64 undone, as the binary form carries it (each message a length-prefixed "
    "frame as sent, the trailer frame last); the messages pane lists the messages decoded.";

int32_t ClampToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < 0) return 0;
    return static_cast<int32_t>(v);
}

// WebSocket application bytes of one side as get_transaction reads them,
// recomputed only when blocks came in.
int32_t WebSocketBodySize(TransactionRecord& record, bool clientSide, BodySizeCache& cache, McpSizeLater later) {
    const TransactionMessage& side = clientSide ? record.Request : record.Response;
    const uint64_t key = side.Blocks.size();
    if (cache.Valid && cache.Key == key) return cache.Size;
    int64_t sum = 0;
    // Its reader decodes the side anyway, off the window's thread.
    if (later == McpSizeLater::Decoding ? WebSocketSizeNeedsDecoding(record, clientSide)
                                        : later != McpSizeLater::None && side.KeptCompressedMessages > 0)
        return 0;
    if (side.KeptCompressedMessages > 0) {
        // Messages capture kept compressed are read decoded: their size is
        // what they inflate to, learnt by the side's decoder (which knows it
        // without decoding again once the side was walked), no bytes built.
        sum = static_cast<int64_t>(std::min<uint64_t>(ReadWebSocketSide(record, clientSide, 0, 0).Total, INT64_MAX));
    } else {
        // A frame kept only in part counts with the length it had.
        for (const ContentBlock& b : side.Blocks)
            if (b.Length > 0 && !IsControlFrame(b)) sum += std::max(b.Length, b.CutFromLength);
    }
    cache = {true, key, ClampToInt32(sum)};
    return cache.Size;
}

int32_t SseBodySize(const TransactionRecord& record, BodySizeCache& cache) {
    if (cache.Valid && cache.Key == record.SseEventRevision) return cache.Size;
    const uint64_t size = SseBodyTextSize(record);
    cache = {true, record.SseEventRevision, ClampToInt32(static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)))};
    return cache.Size;
}

// A WebSocket frame of which only the first bytes are kept: the body the
// client reads is not the whole message.
bool HasCutFrame(const TransactionMessage& side) {
    for (const ContentBlock& b : side.Blocks)
        if (b.CutFromLength > 0) return true;
    return false;
}

bool SideComplete(const TransactionMessage& side) {
    return (side.ContentSizeUnzip <= 0 || side.PayloadBytes >= side.ContentSizeUnzip) && !HasCutFrame(side);
}

// What an MCP client reads of a side: a gRPC-Web text side as the binary
// form carries it, else its bytes.
int32_t ReadableBodySize(const TransactionMessage& side, bool decodingFailed) {
    if (!decodingFailed && IsGrpcWebTextSide(side))
        if (std::optional<uint64_t> size = UndoGrpcWebText(side, nullptr))
            return ClampToInt32(static_cast<int64_t>(std::min<uint64_t>(*size, INT64_MAX)));
    return std::max(0, side.PayloadBytes);
}

}  // namespace

bool WebSocketSizeNeedsDecoding(TransactionRecord& record, bool clientSide) {
    const TransactionMessage& side = clientSide ? record.Request : record.Response;
    if (!record.IsWebsocket || side.KeptCompressedMessages <= 0) return false;
    const BodySizeCache& cache = clientSide ? record.RequestBodySizeCache : record.ResponseBodySizeCache;
    if (cache.Valid && cache.Key == side.Blocks.size()) return false;
    // A decoder that went through every frame of the side (the messages
    // pane's, say) has each message's size: the sum costs no inflating.
    auto* state = dynamic_cast<WebSocketPayloadDecoder*>(record.WebSocketState.get());
    return state == nullptr || state->Cache(clientSide).NextIndex < side.Blocks.size();
}

void KeepLearntWebSocketSize(TransactionRecord& record, bool clientSide, uint64_t blockCount, uint64_t size) {
    const TransactionMessage& side = clientSide ? record.Request : record.Response;
    if (!record.IsWebsocket || side.Blocks.size() != blockCount) return;
    BodySizeCache& cache = clientSide ? record.RequestBodySizeCache : record.ResponseBodySizeCache;
    if (cache.Valid && cache.Key == blockCount) return;
    cache = {true, blockCount, ClampToInt32(static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)))};
}

std::string GetSideBodyBytes(const TransactionMessage& side, size_t reach, int64_t* total) {
    std::string out;
    int64_t sum = 0;
    for (const ContentBlock& b : side.Blocks) {
        if (b.Length <= 0 || !b.Payload || IsControlFrame(b)) continue;
        sum += b.Length;
        if (out.size() < reach) {
            out.append(b.View());
        } else if (!total) {
            break;
        }
    }
    if (total) *total = sum;
    sideBodyBytesBuilt.fetch_add(out.size(), std::memory_order_relaxed);
    return out;
}

uint64_t SideBodyBytesBuilt() { return sideBodyBytesBuilt.load(std::memory_order_relaxed); }

// The event text of a stream, piece by piece: the text itself and its size
// are read through the same walk, so the size never needs the text built.
template <class Put>
void WalkSseBodyText(const HttpTransaction& t, Put&& put) {
    for (const SseEvent& e : t.SseEvents) {
        if (e.HasEventId) {
            put("id: ");
            put(e.EventId);
            put("\n");
        }
        if (e.HasEventType) {
            put("event: ");
            put(e.EventType);
            put("\n");
        }
        size_t start = 0;
        for (;;) {
            size_t end = e.Data.find('\n', start);
            std::string_view piece(e.Data.data() + start, (end == std::string::npos ? e.Data.size() : end) - start);
            if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            put("data: ");
            put(piece);
            put("\n");
            if (end == std::string::npos) break;
            start = end + 1;
        }
        put("\n");
    }
}

std::string BuildSseBodyText(const HttpTransaction& t) {
    std::string out;
    WalkSseBodyText(t, [&out](std::string_view piece) { out.append(piece); });
    sideBodyBytesBuilt.fetch_add(out.size(), std::memory_order_relaxed);
    return out;
}

uint64_t SseBodyTextSize(const HttpTransaction& t) {
    uint64_t size = 0;
    WalkSseBodyText(t, [&size](std::string_view piece) { size += piece.size(); });
    return size;
}

McpTransactionSummary BuildTransactionSummary(TransactionRecord& r, McpSizeLater later) {
    McpTransactionSummary s;
    s.id = r.Id;
    s.clientId = r.ClientId;
    s.serverId = r.ServerId;
    s.isClient = r.IsClient != 0;
    s.hasConnectionError = r.IsError != 0;
    s.outcomeCode = r.ProblemKind;
    s.responseNotKept = r.ResponseWhilePaused != kResponseKept;
    s.responseArriving = IsResponseStillArriving(r);
    s.isModified = r.IsModified != 0;
    s.isWebsocket = r.IsWebsocket != 0;
    s.isSse = r.IsSse != 0;
    s.isGrpc = r.IsGrpc != 0;
    s.method = r.Method;
    s.url = r.Url;
    s.host = r.ServerName;
    s.path = r.UrlPath;
    s.scheme = r.Scheme;
    s.status = r.StatusCode;
    s.version = r.Version;
    s.application = r.App;
    s.user = r.User;
    s.ip = r.IpAddr;
    s.requestContentType = r.RequestContentType;
    s.responseContentType = r.ResponseContentType;
    const auto sideLater = [later](McpSizeLater side) {
        return later == McpSizeLater::Decoding || later == side ? later : McpSizeLater::None;
    };
    s.requestBodySize = s.isWebsocket
                            ? WebSocketBodySize(r, true, r.RequestBodySizeCache, sideLater(McpSizeLater::Request))
                            : ReadableBodySize(r.Request, r.RequestDecodingFailed != 0);
    if (s.isSse)
        s.responseBodySize = SseBodySize(r, r.SseBodySizeCache);
    else
        s.responseBodySize = s.isWebsocket ? WebSocketBodySize(r, false, r.ResponseBodySizeCache,
                                                               sideLater(McpSizeLater::Response))
                                           : ReadableBodySize(r.Response, r.ResponseDecodingFailed != 0);
    // A receive end before the send start (a clock step, imported timings)
    // is no negative duration: it reads as none.
    s.durationMs = std::max(0.0, GetTransactionDuration(&r) * 1000.0);
    return s;
}

void DecodeKeptBody(const TransactionRecord& r, McpTransactionDetail& d, bool requestSide) {
    KeptBodyReading kept = ReadKeptBody(r, !requestSide);
    if (!kept.Kept) return;
    (requestSide ? d.requestDecodeNote : d.responseDecodeNote) = std::move(kept.Note);
    if (!kept.Decoded) return;
    (requestSide ? d.requestBody : d.responseBody) = std::move(kept.Body);
    (requestSide ? d.requestDecodeFailed : d.responseDecodeFailed) = false;
    if (kept.Cut) (requestSide ? d.requestComplete : d.responseComplete) = false;
}

McpTakenSideBody TakeSideBody(const TransactionRecord& r, bool requestSide) {
    McpTakenSideBody taken;
    taken.request = requestSide;
    taken.kept = TakeKeptBody(r, !requestSide);
    taken.sse = !requestSide && r.IsSse;
    // An SSE response is its events' text: as compact as any copy of them.
    if (taken.sse) taken.sseText = BuildSseBodyText(r);
    const TransactionMessage& side = requestSide ? r.Request : r.Response;
    taken.grpcWebText = !r.IsSse && !(requestSide ? r.RequestDecodingFailed : r.ResponseDecodingFailed) &&
                        IsGrpcWebTextSide(side);
    // A kept body's bytes are in `kept` already, an SSE response's in its text.
    if (!taken.sse && !taken.kept.Kept)
        for (const ContentBlock& b : side.Blocks)
            if (b.Length > 0 && b.Payload && !IsControlFrame(b)) taken.side.Blocks.push_back(b);
    return taken;
}

namespace {

// Pieces passed on in writes of some size: a body captured in many small
// blocks would else cost a system call a block.
class GatheredWrite {
public:
    explicit GatheredWrite(const std::function<bool(std::string_view)>& write) : write_(write) {}
    bool operator()(std::string_view piece) {
        total_ += piece.size();
        if (gathered_.size() + piece.size() <= kGatherBytes) {
            gathered_.append(piece);
            return true;
        }
        return Flush() && write_(piece);
    }
    bool Flush() {
        if (gathered_.empty()) return true;
        const bool ok = write_(gathered_);
        gathered_.clear();
        return ok;
    }
    uint64_t Total() const { return total_; }

private:
    static constexpr size_t kGatherBytes = size_t{64} << 10;
    const std::function<bool(std::string_view)>& write_;
    std::string gathered_;
    uint64_t total_ = 0;
};

bool WriteTakenBody(const McpTakenSideBody& taken, McpTransactionDetail& d,
                    const std::function<bool(std::string_view)>& put) {
    const bool requestSide = taken.request;
    if (taken.kept.Kept) {
        bool refused = false;
        KeptBodyReading kept = StreamKeptBody(taken.kept, put, refused);
        if (refused) return false;
        (requestSide ? d.requestDecodeNote : d.responseDecodeNote) = std::move(kept.Note);
        if (kept.Decoded) {
            (requestSide ? d.requestDecodeFailed : d.responseDecodeFailed) = false;
            if (kept.Cut) (requestSide ? d.requestComplete : d.responseComplete) = false;
            return true;
        }
        // Not decoded: given as it stands, the stream's text or its bytes as received.
        if (!taken.sse) return put(taken.kept.Wire);
    }
    if (taken.sse) return put(taken.sseText);
    // gRPC-Web text as its binary form reads, once it is known to be Base64
    // throughout (else as it came).
    if (taken.grpcWebText && UndoGrpcWebText(taken.side, nullptr)) {
        if (!UndoGrpcWebTextInPieces(taken.side, put)) return false;
        (requestSide ? d.requestDecodeNote : d.responseDecodeNote) = kGrpcWebTextUndoneNote;
        return true;
    }
    for (const ContentBlock& b : taken.side.Blocks)
        if (!put(b.View())) return false;
    return true;
}

}  // namespace

bool WriteTakenSideBody(const McpTakenSideBody& taken, McpTransactionDetail& d,
                        const std::function<bool(std::string_view piece)>& write, uint64_t& total) {
    GatheredWrite gathered(write);
    const bool whole = WriteTakenBody(taken, d, std::ref(gathered)) && gathered.Flush();
    total = gathered.Total();
    return whole;
}

void BuildTransactionDetail(TransactionRecord& r, McpTransactionDetail& d, size_t webSocketBodyReach, bool bodies,
                            McpSizeLater later) {
    d = McpTransactionDetail();
    d.summary = BuildTransactionSummary(r, later);
    d.requestHeaders = r.Request.HeaderText;
    d.responseHeaders = r.Response.HeaderText;
    const bool partly = r.IsWebsocket && webSocketBodyReach != SIZE_MAX;
    if (bodies)
        d.requestBody = partly ? GetSideBodyBytes(r.Request, webSocketBodyReach, &d.requestBodyTotal)
                               : GetSideBodyBytes(r.Request);
    d.requestComplete = SideComplete(r.Request);
    d.requestDecodeFailed = r.RequestDecodingFailed != 0;
    if (r.IsSse) {
        if (bodies) d.responseBody = BuildSseBodyText(r);
        d.responseReconstructed = true;
        d.sseEventsNotKept = r.SseEventsNotKept();
        d.sseEventsNotKeptReason = SseEventsNotKeptText(r);
    } else if (bodies) {
        d.responseBody = partly ? GetSideBodyBytes(r.Response, webSocketBodyReach, &d.responseBodyTotal)
                                : GetSideBodyBytes(r.Response);
    }
    bool complete;
    if (r.IsWebsocket) {
        StreamState state = GetStreamState(&r, r.Response, true);
        complete = (state.WebSocketCloseSeen || r.ProblemKind == kProblemLoaded) && !HasCutFrame(r.Response) &&
                   r.WebSocketMessagesWhilePaused <= 0;
        d.webSocketMessagesNotKept = std::max(0, r.WebSocketMessagesWhilePaused);
        d.webSocketMessagesNotKeptReason = WebSocketMessagesNotKeptText(r);
    } else if (r.IsSse) {
        // A stream that lost events is not whole, however it ended.
        complete = (r.SseFinalResponseStateReceived != 0 || r.SseSummaryReceived != 0) && d.sseEventsNotKept == 0 &&
                   !r.SseRestNotRead();
    } else {
        complete = SideComplete(r.Response) && r.ResponseWhilePaused == kResponseKept && !d.summary.responseArriving;
    }
    d.responseComplete = complete && r.ProblemKind != kProblemNoResponse && r.ProblemKind != kProblemTruncated;
    d.responseDecodeFailed = r.ResponseDecodingFailed != 0;

    // gRPC-Web's text form reads as its binary form: the same frames, each
    // message as sent; the messages pane lists them decoded.
    if (bodies && !r.IsWebsocket && !r.IsSse) {
        for (bool requestSide : {true, false}) {
            const TransactionMessage& side = requestSide ? r.Request : r.Response;
            if ((requestSide ? r.RequestDecodingFailed : r.ResponseDecodingFailed) || !IsGrpcWebTextSide(side))
                continue;
            std::string frames;
            if (!UndoGrpcWebText(side, &frames)) continue;
            (requestSide ? d.requestBody : d.responseBody) = std::move(frames);
            (requestSide ? d.requestDecodeNote : d.responseDecodeNote) = kGrpcWebTextUndoneNote;
        }
    }

    if (r.IsWebsocket) {
        const ContentBlock* first = nullptr;
        bool firstFromClient = false;
        for (bool requestSide : {true, false}) {
            for (const ContentBlock& b : (requestSide ? r.Request : r.Response).Blocks) {
                if (!b.IsWebSocket || b.OpCode != kWebSocketClose) continue;
                if (first == nullptr || b.PacketId < first->PacketId) {
                    first = &b;
                    firstFromClient = requestSide;
                }
            }
        }
        if (first != nullptr) {
            McpWebSocketClose& c = d.webSocketClose;
            c.present = true;
            c.fromClient = firstFromClient;
            std::string_view payload = first->View();
            if (payload.size() >= 2) {
                c.codePresent = true;
                c.code = (static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]);
            }
            if (payload.size() >= 3) c.reason = std::string(payload.substr(2));
        }
    }
}

std::string GetMcpTempFolder() {
    std::string socketFolder = McpSocketFolder();
    return socketFolder.empty() ? std::string() : JoinPath(socketFolder, "bodies");
}

std::string WriteBodyPiecesToTempFile(uint32_t id, const std::string& side, const McpBodyPieces& pieces,
                                      const std::string& folder) {
    if (folder.empty()) return {};
    // Bodies hold credentials: a folder only this user may enter, files only
    // this user may read, and no link followed on the way.
    auto slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (!PrepareUserOnlyFolder(folder.substr(0, slash))) return {};
    }
    if (!PrepareUserOnlyFolder(folder)) return {};
    FolderHandle dir;
    if (FolderHandle::Open(folder, dir) != 0) return {};
    const std::string name = "transaction-" + std::to_string(id) + "-" + side + ".bin";
    const std::string path = JoinPath(folder, name);
    if (path.size() >= PATH_MAX || side.find('/') != std::string::npos) return {};
    // Written under a name of its own and put in place once whole: two
    // clients may write the same side at once, each on its own thread.
    static std::atomic<uint64_t> serial{0};
    const std::string part = name + "." + std::to_string(serial.fetch_add(1)) + ".part";
    UniqueFd file;
    if (dir.CreateFile(part, 0600, true, file) != 0) return {};
    bool ok = pieces([&](std::string_view piece) { return WriteAll(file.get(), piece.data(), piece.size()); });
    ok = ok && ::fchmod(file.get(), 0600) == 0;
    ok = ::close(file.release()) == 0 && ok;
    if (ok) {
        // What stands at the name already is replaced only when it is an
        // earlier body file: a planted link or folder stays, and the write fails.
        struct stat st {};
        ok = ::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT;
    }
    ok = ok && ::renameat(dir.fd(), part.c_str(), dir.fd(), name.c_str()) == 0;
    if (!ok) {
        dir.RemoveFile(part);
        return {};
    }
    return path;
}

std::string WriteBodyToTempFile(uint32_t id, const std::string& side, const std::string& body, const std::string& folder) {
    return WriteBodyPiecesToTempFile(
        id, side, [&](const std::function<bool(std::string_view)>& write) { return write(body); }, folder);
}

void DeleteMcpTempFiles(const std::string& folder) {
    if (folder.empty()) return;
    FolderHandle dir;
    if (FolderHandle::Open(folder, dir) != 0) return;
    int listFd = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return;
    }
    while (dirent* entry = ::readdir(list)) {
        struct stat st {};
        if (::fstatat(dir.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dir.fd(), entry->d_name, 0);
    }
    ::closedir(list);
    ::rmdir(folder.c_str());
}

}  // namespace corvane
