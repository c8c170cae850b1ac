// The kit's WebSocket layer with and without permessage-deflate: frames from
// one peer in two pieces, each released unedited as soon as it is reported.
// Unedited frames go on byte for byte, the caps hold, and the cut point
// changes nothing. The extension negotiation reads the same bytes as text.

#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/capturekit/KitObject.h"
#include "platform/capturekit/h2ws/WebSocketLayer.h"

using namespace corvane;
using namespace corvane::kit;

namespace {

struct Run {
    bool ok = true;
    std::vector<std::string> objects;
    std::string relayed;
};

Run Feed(const WebSocketDeflate& deflate, const WebSocketLimits& limits, WebSocketSide side,
         std::string_view bytes, size_t cut) {
    WebSocketLayer layer(deflate, limits);
    Run run;
    std::string_view pieces[] = {bytes.substr(0, cut), bytes.substr(cut)};
    for (std::string_view piece : pieces) {
        std::vector<std::unique_ptr<KitObject>> frames;
        Status status = layer.Receive(side, piece, frames);
        FUZZ_CHECK(layer.pendingFrames(side) == frames.size());
        for (auto& frame : frames) {
            FUZZ_CHECK(frame->type() == (side == WebSocketSide::Client ? 204 : 205));
            FUZZ_CHECK(frame->stream(0) && frame->stream(1));
            FUZZ_CHECK(frame->stream(0)->size() <= limits.maxMessageBytes);
            run.objects.push_back(frame->stream(0)->readAll() + "|" + frame->stream(1)->readAll());
            Result<std::string> out = layer.Release(side, frame.get());
            FUZZ_CHECK(out.ok());
            run.relayed += out.value();
        }
        if (!status.ok()) {
            FUZZ_CHECK(layer.failed());
            std::vector<std::unique_ptr<KitObject>> more;
            FUZZ_CHECK(!layer.Receive(side, "\x81\x00", more).ok());
            run.ok = false;
            return run;
        }
    }
    // Frames released unedited leave exactly as they came in.
    FUZZ_CHECK(run.relayed == bytes.substr(0, run.relayed.size()));
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::CutInput in = fuzz::ReadCutInput(data, size);
    const uint8_t control = in.control;
    const std::string_view bytes = in.bytes;

    // The negotiation reads outside text too; a success stays within zlib's windows.
    auto extensions = ParseWebSocketExtensions(bytes);
    if (extensions.ok() && extensions.value().enabled) {
        FUZZ_CHECK(extensions.value().clientMaxWindowBits >= 8 && extensions.value().clientMaxWindowBits <= 15);
        FUZZ_CHECK(extensions.value().serverMaxWindowBits >= 8 && extensions.value().serverMaxWindowBits <= 15);
    }
    (void)WebSocketDeflateFrom101(bytes);

    WebSocketDeflate deflate;
    deflate.enabled = control & 1;
    deflate.clientNoContextTakeover = control & 2;
    deflate.serverNoContextTakeover = control & 4;
    deflate.clientMaxWindowBits = deflate.serverMaxWindowBits = (control & 8) ? 9 : 15;
    WebSocketSide side = (control & 16) ? WebSocketSide::Server : WebSocketSide::Client;
    WebSocketLimits limits;
    limits.maxFramePayload = 4096;
    limits.maxMessageBytes = 64 * 1024;
    limits.maxPendingFrames = 1u << 20;  // released at once, so the cut cannot matter
    limits.maxPendingBytes = UINT64_MAX;

    Run whole = Feed(deflate, limits, side, bytes, bytes.size());
    Run split = Feed(deflate, limits, side, bytes, in.cut);
    FUZZ_CHECK(whole.ok == split.ok);
    if (whole.ok) {
        FUZZ_CHECK(whole.objects == split.objects);
        FUZZ_CHECK(whole.relayed == split.relayed);
    }
    return 0;
}
