// The engine's WebSocket frame reader for WebSocket over HTTP/2: one frame
// header at a time, and the stream parser fed in two pieces (the cut point
// changes no frame). The kit's frame header lines are read from the same bytes.

#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "service/assembly/WebSocketFrames.h"

using namespace corvane;

namespace {

constexpr uint32_t kMaxPayload = 4096;

class RecordingSink final : public WebSocketFrameSink {
public:
    explicit RecordingSink(uint32_t failEvery = 0) : failEvery_(failEvery) {}
    bool SendFrame(const WebSocketFrame& frame) override {
        FUZZ_CHECK(frame.payload.size() == frame.info.payloadLength);
        FUZZ_CHECK(frame.info.payloadLength <= kMaxPayload);
        FUZZ_CHECK(frame.wireSize == frame.info.payloadStart + frame.info.payloadLength);
        if (failEvery_ != 0 && ++calls_ % failEvery_ == 0) return false;
        frames.push_back(std::to_string(frame.info.opcode) + (frame.info.fin ? "F" : "") + (frame.info.rsv1 ? "C" : "") +
                         ":" + frame.payload);
        return true;
    }
    std::vector<std::string> frames;

private:
    uint32_t failEvery_;
    uint32_t calls_ = 0;
};

// True when every piece parsed.
bool Feed(std::string_view bytes, size_t cut, RecordingSink& sink) {
    WebSocketStreamParser parser(kMaxPayload);
    std::string_view pieces[] = {bytes.substr(0, cut), bytes.substr(cut)};
    bool ok = true;
    for (std::string_view piece : pieces) {
        ok = parser.Parse(fuzz::Bytes(piece), piece.size(), sink) && ok;
        // What waits is at most one frame's header, mask and payload, or
        // frames a failed send holds back.
        if (ok) FUZZ_CHECK(parser.pendingBytes() < 14 + kMaxPayload);
    }
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::CutInput in = fuzz::ReadCutInput(data, size);
    const std::string_view bytes = in.bytes;

    KitFrameHeader header;
    (void)ParseKitFrameHeader(bytes, header);

    WebSocketFrameInfo info;
    size_t frameEnd = 0;
    std::string error;
    if (DecodeWebSocketFrame(fuzz::Bytes(bytes), bytes.size(), info, frameEnd, error, kMaxPayload) ==
        FrameDecode::Frame) {
        FUZZ_CHECK(frameEnd <= bytes.size());
        FUZZ_CHECK(frameEnd == size_t{info.payloadStart} + info.payloadLength);
    }

    RecordingSink whole, split;
    bool wholeOk = Feed(bytes, bytes.size(), whole);
    bool splitOk = Feed(bytes, in.cut, split);
    if (wholeOk && splitOk) FUZZ_CHECK(whole.frames == split.frames);

    // A sink that refuses now and then: the refused frame goes out with the
    // next call, nothing is lost or sent twice.
    if (wholeOk) {
        RecordingSink refusing(2 + (in.control & 3));
        WebSocketStreamParser parser(kMaxPayload);
        bool done = parser.Parse(fuzz::Bytes(bytes), bytes.size(), refusing);
        for (size_t round = 0; !done && round <= 2 * whole.frames.size() + 2; ++round)
            done = parser.Parse(nullptr, 0, refusing);
        FUZZ_CHECK(done);
        FUZZ_CHECK(refusing.frames == whole.frames);
    }
    return 0;
}
