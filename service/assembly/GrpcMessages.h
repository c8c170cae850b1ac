#pragma once
// gRPC over HTTP/2: recognising calls, naming service and method, reading
// status from trailers, and splitting bodies into length-prefixed messages,
// whole (GrpcMessages) or while a request streams in (GrpcRequestSplitter).
// Bytes that do not form messages are kept as raw entries, never dropped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capturekit/ByteBudget.h"
#include "platform/text/ChunkedBase64.h"

namespace corvane {

class Clock;
class HttpTransactionSender;
class LogThrottle;

// Largest decompressed payload of one message; a bigger one, one that
// inflates more than kit::kInflatedKeptRatio times its compressed bytes, or
// one the decoded-content budget cannot take, is reported with its
// compressed bytes and ParseSucceeded false.
inline constexpr size_t kGrpcMaxDecodedPayload = 16u << 20;
// Largest message the streaming split holds while waiting for its end; the
// bytes of a longer one go out as a raw entry of this size and the rest of
// that message is skipped (it was already sent as request data).
inline constexpr size_t kGrpcMaxPendingBytes = 16u << 20;
inline constexpr size_t kGrpcPrefixBytes = 5;
// An uncompressed request message at least this long goes out in stretches
// as its bytes arrive instead of being held whole: its payload is final as
// it comes, and holding it would put every byte of it on the channel in one
// burst after the last one arrived, with the upload waiting behind it.
inline constexpr size_t kGrpcStreamFromBytes = 65536;

bool IsGrpcContentType(std::string_view contentType);
bool IsGrpcHeaderBlock(std::string_view headerText);

// How the bodies of a call carry their messages. gRPC-Web ends a response
// with a frame whose flag has its top bit set (0x80; 0x81 compressed), whose
// payload is the trailers, written as header lines. Its text form carries the
// same frames in Base64, where a streaming server may send several padded
// chunks one after the other, each encoded on its own.
enum class GrpcFraming { Grpc, Web, WebText };
GrpcFraming GetGrpcFraming(std::string_view contentType);
// The framing of a side from its header text's content type.
GrpcFraming GetGrpcFramingOfHeaders(std::string_view headerText);
// A response's framing: its own content type's, else its request's (an
// error answered without a body may name none).
GrpcFraming GetResponseGrpcFraming(std::string_view requestHeaderText, std::string_view responseHeaderText);

struct GrpcRequestFields {
    uint32_t IsGrpc = 0;
    std::string GrpcService;
    std::string GrpcMethod;
    std::string GrpcEncoding;
    std::string GrpcAcceptEncoding;
};
// The request's gRPC fields from its header text and raw HTTP/2 header block.
GrpcRequestFields DetectGrpcRequest(std::string_view headerText, std::string_view requestMetadataRaw);
// ":path" of the first raw block, else the request line's target.
std::string GetGrpcPath(std::string_view headerText, std::string_view requestMetadataRaw);
// "/pkg.Svc/Call?x" gives "pkg.Svc" and "Call"; false (both empty) otherwise.
bool SplitGrpcPath(std::string_view path, std::string& service, std::string& method);

// Moves a trailing trailer block of `responseMetadataRaw` into `trailersRaw`
// (emptied first); a last block holding ":status" is a further head and stays.
void SplitTrailerBlock(std::string& responseMetadataRaw, std::string& trailersRaw);

struct GrpcStatusFields {
    std::string GrpcStatus;
    std::string GrpcStatusMessage;
};
// Splits the trailers off and, when the exchange is gRPC (the request says so
// or the response's content type does), reads grpc-status and grpc-message
// from the trailers, else the raw head, else the header text.
bool ReadGrpcStatus(bool requestIsGrpc, std::string_view responseHeaderText, std::string& responseMetadataRaw,
                    std::string& trailersRaw, GrpcStatusFields& status);
// grpc-encoding of a response: header text, then raw head, then trailers.
std::string GetResponseGrpcEncoding(std::string_view responseHeaderText, std::string_view responseMetadataRaw,
                                    std::string_view trailersRaw);

struct GrpcMessageEntry {
    uint32_t Number = 0;
    bool Compressed = false;
    bool ParseSucceeded = false;
    std::string Encoding;
    std::string Payload;
    // A stretch of a long message sent while it arrives: where Payload starts
    // in the message, the message's payload size, and whether it is the end.
    // Total below 0 means Payload is the whole message.
    uint32_t Offset = 0;
    int64_t Total = -1;
    bool EndsMessage = true;
    bool operator==(const GrpcMessageEntry&) const = default;
};

// What the inflated payloads of a batch of messages (a whole body, or what
// one piece of a streaming request completes) hold of the service's budget
// for decoded content, the one bodies and WebSocket messages draw on: each
// takes its size while it is held, and all of it goes back when the share
// does, after the batch was sent. Each message is within its own allowance,
// but many calls at once would otherwise hold far more than bodies may.
class GrpcDecodedShare {
public:
    explicit GrpcDecodedShare(kit::ByteBudget& budget) : budget_(budget), held_(budget.TryReserve(0)) {}

    // Takes `bytes` for a payload to be kept inflated; false, and counted as
    // refused, when that would pass the budget.
    bool Take(uint64_t bytes);
    // Messages that went on as received for want of budget.
    uint32_t refused() const { return refused_; }
    // Says so in the diagnostic log when messages were refused, at most once
    // per `throttle`'s interval.
    void LogRefused(LogThrottle& throttle, uint32_t nowTick, uint32_t transactionId) const;

private:
    kit::ByteBudget& budget_;
    kit::ByteBudget::Reservation held_;
    uint32_t refused_ = 0;
    uint64_t largestRefused_ = 0;
};

// Decoded payload of one message: uncompressed bytes as they are; compressed
// ones with "identity" as they are, with gzip, x-gzip or deflate inflated
// (up to kGrpcMaxDecodedPayload and the inflated-keep allowance of `length`)
// and kept only when `share` can take the inflated size; false otherwise and
// for no bytes. Every road that splits gRPC messages decodes through here.
bool DecodeGrpcPayload(bool compressed, std::string_view encoding, const uint8_t* bytes, int64_t length,
                       std::string& payload, GrpcDecodedShare& share);

// A whole body split into messages; stray bytes become raw entries. The
// inflated payloads hold their size in `share` until it goes. With gRPC-Web
// framing a trailer frame is no message: its payload (inflated when flagged
// compressed) goes to `trailers` when given. With the text form the Base64 is
// undone first; text past the first character that is not Base64 is one raw
// entry, as it came.
std::vector<GrpcMessageEntry> ParseGrpcMessages(const uint8_t* body, size_t length, std::string_view encoding,
                                                GrpcDecodedShare& share, GrpcFraming framing = GrpcFraming::Grpc,
                                                std::string* trailers = nullptr);

// The trailers a gRPC-Web trailer frame carried, taken for the response's
// trailers when HTTP brought none, and its status read from them when the
// head gave none.
void TakeGrpcWebTrailers(std::string_view frameTrailers, std::string& trailersRaw, std::string& grpcStatus,
                         std::string& grpcStatusMessage);

// Splits a request body that arrives in chunks; messages come out as soon as
// their last byte is there, numbered from 1 across the whole stream.
class GrpcRequestSplitter {
public:
    explicit GrpcRequestSplitter(std::string encoding = {}, size_t maxPending = kGrpcMaxPendingBytes,
                                 size_t streamFrom = kGrpcStreamFromBytes, GrpcFraming framing = GrpcFraming::Grpc)
        : encoding_(std::move(encoding)), maxPending_(maxPending), streamFrom_(streamFrom), framing_(framing) {}

    // Adds a chunk and appends every message it completes to `out`, whose
    // inflated payloads hold their size in `share` until it goes. A gRPC-Web
    // text chunk has its Base64 undone first.
    void Feed(const uint8_t* bytes, size_t length, std::vector<GrpcMessageEntry>& out, GrpcDecodedShare& share);
    // The bytes still pending, as one raw entry (when there are any); a long
    // message cut short ends with what arrived of it, marked not parsed.
    void Flush(std::vector<GrpcMessageEntry>& out);
    // Forgets the pending bytes (the content stream was cut back).
    void DropPending();

    size_t pendingBytes() const { return pending_.size(); }
    uint32_t nextNumber() const { return nextNumber_; }

private:
    GrpcMessageEntry RawEntry(std::string bytes);
    // Hands on as much of the message being streamed as `chunk` holds.
    void StreamPart(std::string_view& chunk, std::vector<GrpcMessageEntry>& out);
    void FeedFrames(std::string_view chunk, std::vector<GrpcMessageEntry>& out, GrpcDecodedShare& share);

    std::string encoding_;
    size_t maxPending_;
    size_t streamFrom_;
    GrpcFraming framing_;
    ChunkedBase64Decoder text_;
    std::string pending_;
    // The message going out in stretches: its number, payload size and the
    // payload bytes still to come (0 when none is).
    uint32_t streamNumber_ = 0;
    uint32_t streamSize_ = 0;
    uint32_t streamLeft_ = 0;
    uint32_t nextNumber_ = 1;
    // Bytes of an oversized message still to pass over.
    uint64_t skipBytes_ = 0;
    // A bad prefix was met: the rest of the stream is reported raw.
    bool framingLost_ = false;
};

// Sends each entry as kind 4 (in parts of 12032 bytes; a stretch at its
// offset in its message), each stamped with
// the moment it goes out (the parts of one message share its stamp); a failed
// message does not stop the next one. True when all went out.
bool SendGrpcEntries(HttpTransactionSender& sender, uint32_t id, uint32_t direction,
                     const std::vector<GrpcMessageEntry>& entries, const Clock& clock);

}  // namespace corvane
