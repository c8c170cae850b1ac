#pragma once
// WebSocket: the tests that recognise upgrade and extended-CONNECT requests,
// the kit's frame header lines, and our own frame parser for WebSocket over
// HTTP/2, where the kit hands over the raw stream bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class HttpTransactionSender;

// Largest payload of one frame the engine buffers; a longer frame is a
// protocol error (its bytes still flow to the peer, only the report stops).
inline constexpr uint32_t kWebSocketMaxFramePayload = 16u << 20;

// A comma-separated Connection value lists "upgrade" (any case).
bool HasUpgradeToken(std::string_view value);
// An HTTP/1 request that is gRPC or a WebSocket upgrade ("upgrade:" is
// websocket in any case and Connection lists upgrade).
bool IsGrpcOrWebSocketUpgrade(std::string_view headerText);
// A response that switches to WebSocket: status "101" and an "upgrade:" of
// websocket in any case.
bool IsWebSocketUpgradeResponse(std::string_view statusCode, std::string_view headerText);
// First raw block is an extended CONNECT for "websocket".
bool IsWebSocketConnectBlock(std::string_view rawHeaderText);
// ":status" of the first raw block is exactly "200".
bool IsStatus200Block(std::string_view rawHeaderText);

bool IsKnownWebSocketOpcode(uint32_t opcode);

// The header lines the kit writes for each frame it parsed itself.
struct KitFrameHeader {
    uint32_t opcode = 0;
    uint32_t masked = 0;
    uint32_t compressed = 0;
    // The payload was inflated by the kit: every compressed frame but those
    // the kit marks "DECODED: 0" (a message past its inflate limits).
    uint32_t payloadDecoded = 0;
    uint32_t final = 0;
    uint32_t wireSize = 0;
    bool wireSizeMissing = false;  // reported with wire size 0
    bool wireSizeInvalid = false;  // reported with wire size 0
};
enum class KitFrameHeaderStatus { Ok, InvalidHeader, InvalidOpcode };
KitFrameHeaderStatus ParseKitFrameHeader(std::string_view lines, KitFrameHeader& header);

struct WebSocketFrameInfo {
    uint32_t opcode = 0;
    bool fin = false;
    bool rsv1 = false;
    bool rsv2 = false;
    bool rsv3 = false;
    bool mask = false;
    uint32_t payloadStart = 0;
    uint32_t payloadLength = 0;
};

enum class FrameDecode { Frame = 0, NeedMore = 1, ProtocolError = 2 };

// Reads one frame header at the start of `bytes`; `frameEnd` is the offset
// after its payload. The payload itself is not touched. The opcode is not
// judged: a frame with a reserved one is still a frame, and what follows it
// is read on.
FrameDecode DecodeWebSocketFrame(const uint8_t* bytes, size_t length, WebSocketFrameInfo& info, size_t& frameEnd,
                                 std::string& error, uint32_t maxPayload = kWebSocketMaxFramePayload);

struct WebSocketFrame {
    WebSocketFrameInfo info;
    std::string payload;  // unmasked copy
    uint32_t wireSize = 0;
};

class WebSocketFrameSink {
public:
    virtual ~WebSocketFrameSink() = default;
    virtual bool SendFrame(const WebSocketFrame& frame) = 0;
};

// Kind 8 for one transaction and direction; packet ids come from the
// engine's counter (the first id handed out is the counter's start plus 1).
class HttpTransactionWebSocketSink final : public WebSocketFrameSink {
public:
    HttpTransactionWebSocketSink(HttpTransactionSender& sender, uint32_t id, uint32_t direction,
                                 std::atomic<uint32_t>& packetCounter, int64_t time)
        : sender_(sender), id_(id), direction_(direction), packetCounter_(packetCounter), time_(time) {}
    bool SendFrame(const WebSocketFrame& frame) override;

private:
    HttpTransactionSender& sender_;
    uint32_t id_;
    uint32_t direction_;
    std::atomic<uint32_t>& packetCounter_;
    int64_t time_;
};

// One direction of a WebSocket over an HTTP/2 stream.
class WebSocketStreamParser {
public:
    explicit WebSocketStreamParser(uint32_t maxPayload = kWebSocketMaxFramePayload) : maxPayload_(maxPayload) {}

    // Appends a piece of stream data and sends every frame it completes.
    // False on a protocol error (the pending bytes are dropped and the next
    // piece is read as if a frame started there) and on a failed send (the
    // frame that failed and those after it stay pending, still as received,
    // and go out again with the next piece).
    bool Parse(const uint8_t* bytes, size_t length, WebSocketFrameSink& sink, std::string* error = nullptr);

    bool closeSeen() const { return closeSeen_; }
    size_t pendingBytes() const { return pending_.size(); }

private:
    uint32_t maxPayload_;
    std::string pending_;
    bool closeSeen_ = false;
};

}  // namespace corvane
