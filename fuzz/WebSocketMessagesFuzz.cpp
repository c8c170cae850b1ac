// The desktop's own WebSocket decoder (the messages pane, Find and MCP read
// through it) over frames a peer chose: compressed messages made here with a
// sender that keeps or drops its window (so the frames are mostly valid and
// refer back), raw bytes sent as compressed frames and continuations,
// control frames between fragments, frames capture decoded or kept in part.
// With small bounds the cache lets messages go and the window is copied
// often: every frame, read in an order the input picks, reads as it did on
// the decoder's first pass in order; nothing passes the message limit, a
// note says why a frame is not decoded, the cache counts what it holds, and
// a side read whole is its pieces in turn.

#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tests/views/streams/WebSocketFixtures.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/streams/WebSocketDecoding.h"

using namespace corvane;

namespace {

// The frame as capture hands it to the desktop's model.
void AddBlock(TransactionRecord& r, bool clientSide, int opCode, bool final, bool compress, bool decoded,
              std::string_view payload, bool cut) {
    TransactionMessage& side = clientSide ? r.Request : r.Response;
    const int packetId = static_cast<int>(r.Request.Blocks.size() + r.Response.Blocks.size()) + 1;
    const int index = side.AddWebSocketFrame(packetId, opCode, final, compress, clientSide, decoded, payload.data(),
                                             static_cast<int>(payload.size()), packetId, -1);
    if (index >= 0 && cut) side.Blocks[static_cast<size_t>(index)].CutFromLength = static_cast<int>(payload.size()) + 1;
}

struct Read {
    bool found = false;
    bool applicable = false;
    bool decoded = false;
    bool incomplete = false;
    uint64_t length = 0;
    std::string note;
    std::string payload;
    bool operator==(const Read&) const = default;
};

Read ReadFrame(WebSocketPayloadDecoder& decoder, const TransactionRecord& r, bool clientSide, uint32_t i) {
    const auto& blocks = clientSide ? r.Request.Blocks : r.Response.Blocks;
    const DecodedWebSocketPayload* p = decoder.GetDecodedPayload(&r, i, blocks[i].PacketId, clientSide);
    Read read;
    if (!p) return read;
    FUZZ_CHECK(p->Payload.size() <= kMaxDecodedMessageBytes);
    FUZZ_CHECK(!p->Applicable || !p->Note.empty());
    read = {true, p->Applicable, p->Decoded, p->Incomplete, p->DecodedLength, p->Note, p->Payload};
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const uint8_t control = in.Byte();
    const uint8_t bounds = in.Byte();
    std::string extensions = "permessage-deflate";
    if (control & 1) extensions += "; server_no_context_takeover";
    if (control & 2) extensions += "; client_no_context_takeover";
    if (control & 4) extensions += "; server_max_window_bits=9";
    TransactionRecord r;
    r.IsWebsocket = 1;
    r.Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n";
    if (!(control & 8)) r.Response.HeaderText += "Sec-WebSocket-Extensions: " + extensions + "\r\n";
    r.Response.HeaderText += "\r\n";

    test::MessageDeflater senders[2];
    for (int frames = 0; frames < 200 && !in.Rest().empty(); ++frames) {
        const uint8_t h = in.Byte();
        const size_t length = std::min<size_t>(in.U16() % 1024, in.Rest().size());
        const uint8_t repeat = in.Byte();
        const std::string_view bytes = in.Rest().substr(0, length);
        for (size_t k = 0; k < length; ++k) in.Byte();
        const bool clientSide = h & 8;
        const bool final = h & 4;
        const int opCode = (h & 32) ? 2 : 1;
        switch (h & 3) {
            case 0: {
                // A message the sender compressed, often many times its size.
                std::string text;
                for (int k = 0; k <= repeat % 64; ++k) text.append(bytes);
                const std::string z = senders[clientSide].Compress(text, !(h & 128));
                if (h & 16) {
                    AddBlock(r, clientSide, opCode, true, true, true, text, h & 64);  // as capture decoded it
                } else if (final || z.size() < 2) {
                    AddBlock(r, clientSide, opCode, true, true, false, z, false);
                } else {
                    // In two fragments with a ping between.
                    AddBlock(r, clientSide, opCode, false, true, false, std::string_view(z).substr(0, z.size() / 2), false);
                    AddBlock(r, clientSide, 9, true, false, false, "ping", false);
                    AddBlock(r, clientSide, 0, true, false, false, std::string_view(z).substr(z.size() / 2), false);
                }
                break;
            }
            case 1: AddBlock(r, clientSide, opCode, final, true, h & 16, bytes, h & 64); break;
            case 2: AddBlock(r, clientSide, 0, final, false, h & 16, bytes, h & 64); break;
            default: AddBlock(r, clientSide, 8 + (repeat % 3), true, false, false, bytes.substr(0, 125), false); break;
        }
    }

    const uint64_t cacheBytes = uint64_t{256} << (bounds & 15);
    const uint64_t copyStep = uint64_t{64} << ((bounds >> 4) & 15);
    for (bool clientSide : {false, true}) {
        const auto& blocks = clientSide ? r.Request.Blocks : r.Response.Blocks;
        WebSocketPayloadDecoder first(cacheBytes, copyStep);
        std::vector<Read> expected;
        for (uint32_t i = 0; i < blocks.size(); ++i) expected.push_back(ReadFrame(first, r, clientSide, i));

        // Again on a decoder of the same bounds, in an order the input picks.
        WebSocketPayloadDecoder again(cacheBytes, copyStep);
        uint32_t x = control * 2654435761u + bounds + static_cast<uint32_t>(blocks.size());
        for (size_t k = 0; k < 3 * blocks.size(); ++k) {
            x = x * 1664525u + 1013904223u;
            const uint32_t i = (x >> 8) % static_cast<uint32_t>(blocks.size());
            const Read read = ReadFrame(again, r, clientSide, i);
            FUZZ_CHECK(read == expected[i]);
        }
        uint64_t held = 0;
        for (const auto& [index, entry] : again.Cache(clientSide).Entries) held += entry.Payload.Payload.size();
        FUZZ_CHECK(held == again.CachedBytes());

        // A side read whole is its pieces in turn.
        std::string pieces;
        const WebSocketSideText visited = VisitWebSocketSide(r, clientSide, [&](uint64_t offset, std::string_view piece) {
            FUZZ_CHECK(offset == pieces.size());
            pieces.append(piece);
            return false;
        });
        const WebSocketSideText whole = ReadWebSocketSide(r, clientSide, 0, UINT64_MAX);
        FUZZ_CHECK(whole.Start == 0 && whole.Total == whole.Bytes.size() && visited.Total == pieces.size());
        FUZZ_CHECK_SAME(whole.Bytes, pieces);
    }
    return 0;
}
