#pragma once
// WebSocket framing of one upgraded HTTP/1.1 connection, both directions, with
// no I/O: bytes from a peer go in, one 204/205 kit object per frame comes out,
// and each object posted back turns into the bytes to send on. An unedited
// frame goes on exactly as it arrived; an edited one is framed anew.
//
// Frame objects: stream 0 the unmasked payload (inflated when the message was
// compressed with permessage-deflate), stream 1 the lines "OPCODE:", "MASK:",
// "COMPRESS:", "FINAL:" and "WIRE_SIZE:" (header, mask key and payload bytes).
// COMPRESS is 1 on every frame of a compressed message, continuations too,
// since each one's payload was inflated, unless the frame also has the line
// "DECODED: 0" (a message past the inflate limits). Not thread-safe: the connection's
// own thread drives one layer.

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "platform/capturekit/ByteBudget.h"
#include "platform/capturekit/InflatedKeepAllowance.h"
#include "platform/capturekit/KitObject.h"

namespace corvane::kit {

// What the 101 answer agreed for permessage-deflate.
struct WebSocketDeflate {
    bool enabled = false;
    int clientMaxWindowBits = 15;  // window of the client's compressor
    int serverMaxWindowBits = 15;
    bool clientNoContextTakeover = false;  // the client resets its compressor per message
    bool serverNoContextTakeover = false;
};

// Reads the Sec-WebSocket-Extensions value of a 101 answer. Extensions other
// than permessage-deflate are refused: their framing cannot be followed.
Result<WebSocketDeflate> ParseWebSocketExtensions(std::string_view value);

// The same from the header lines of a 101 answer ("name: value" lines, as an
// HTTP/1 head carries them). Fails as well when the answer does not upgrade
// to WebSocket, so the caller relays such a connection as raw bytes.
Result<WebSocketDeflate> WebSocketDeflateFrom101(std::string_view headerLines);

struct WebSocketLimits {
    uint64_t maxFramePayload = 16u << 20;    // a larger frame ends the connection
    // Inflated bytes of one compressed message; past them (or past the
    // inflate budget) the rest of the message is reported as received,
    // still compressed, with the line "DECODED: 0", and goes on unchanged.
    uint64_t maxMessageBytes = 64u << 20;
    // Frames reported but not yet released, per direction, by count and by
    // bytes (wire and reported payload; one frame is always taken). At
    // either bound Receive stops and keeps the rest: the caller releases what
    // it has and asks for more with backlogged()/Receive(from, {}), so a
    // burst of small frames is taken in turns, never refused. A turn of
    // small frames holds about twice its bytes in frame objects besides,
    // for every connection with a read in hand at once: 1 MiB keeps 256
    // busy connections within a few hundred MiB.
    size_t maxPendingFrames = 4096;
    uint64_t maxPendingBytes = 1u << 20;
    // Shared by every connection of the service: each reported frame holds
    // twice its inflated bytes from it (the frame's and the handler's copy)
    // until it is released. Null: no shared bound.
    ByteBudget* inflateBudget = nullptr;
    // A message is handed to the capture inflated only while it inflates at
    // most kInflatedKeptRatio times its compressed bytes so far
    // (InflatedKeepAllowance): the desktop side keeps what it is handed, so
    // this, not the budget above, bounds what many small compressed messages
    // can make it hold. The rest of one past it goes on as received with
    // "DECODED: 0".
    // A message no longer kept is still inflated, to keep the window the
    // sender's later messages refer back to, while what one direction
    // inflated in all stays within kInflatedKeptRatio times its compressed
    // bytes and this many bytes beyond: an odd message among ordinary ones
    // does not end decoding. Past that every later compressed message of the
    // direction goes on as received, never inflated, so the work a peer can
    // cause follows what it sends.
    uint64_t inflatedToFollowWindow = 4u << 20;
};

enum class WebSocketSide { Client, Server };  // the peer that sent the bytes

class WebSocketLayer {
public:
    explicit WebSocketLayer(WebSocketDeflate deflate = {}, WebSocketLimits limits = {});
    ~WebSocketLayer();
    WebSocketLayer(const WebSocketLayer&) = delete;
    WebSocketLayer& operator=(const WebSocketLayer&) = delete;

    // Bytes from `from`; every frame they complete is appended to `frames`
    // (204 for client frames, 205 for server frames). A protocol error, a
    // frame over the size cap or a broken compressed message fails the call;
    // the connection must then end (the layer refuses further input).
    Status Receive(WebSocketSide from, std::string_view bytes, std::vector<std::unique_ptr<KitObject>>& frames);

    // Releases the oldest frame received from `from` that is not released
    // yet: `posted` is what the handler posted back for it (null: dropped).
    // Returns the bytes to send to the other peer (empty when dropped).
    Result<std::string> Release(WebSocketSide from, const KitObject* posted);

    size_t pendingFrames(WebSocketSide from) const;
    // Bytes inflated from what `from` sent, kept or only to keep the window.
    uint64_t inflatedBytes(WebSocketSide from) const;
    // The last Receive from `from` stopped at the bound of waiting frames
    // with whole frames possibly left in its buffer.
    bool backlogged(WebSocketSide from) const;
    bool failed() const { return failed_; }

    struct Direction;  // per-direction parse and relay state

private:
    Direction& direction(WebSocketSide side) { return *directions_[side == WebSocketSide::Client ? 0 : 1]; }

    WebSocketDeflate deflate_;
    WebSocketLimits limits_;
    std::unique_ptr<Direction> directions_[2];
    std::mt19937 maskRandom_;
    bool failed_ = false;
};

// One frame on the wire; `maskKey` is used only when `masked`.
std::string EncodeWebSocketFrame(int opcode, bool final, bool rsv1, bool masked, uint32_t maskKey,
                                 std::string_view payload);

}  // namespace corvane::kit
