#pragma once
// WebSocket connections for the messages-pane tests: a record with a
// handshake response and frames on either side, and a permessage-deflate
// compressor that works as a peer does (sync flush, the 00 00 FF FF tail cut).

#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ui/model/TransactionRecord.h"

namespace corvane::test {

class MessageDeflater {
public:
    explicit MessageDeflater(int windowBits = 15) {
        deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -windowBits, 8, Z_DEFAULT_STRATEGY);
    }
    ~MessageDeflater() { deflateEnd(&zs_); }
    MessageDeflater(const MessageDeflater&) = delete;
    MessageDeflater& operator=(const MessageDeflater&) = delete;

    // One message; `takeover` false starts it from an empty window.
    std::string Compress(std::string_view message, bool takeover = true) {
        if (!takeover) deflateReset(&zs_);
        std::string out(deflateBound(&zs_, message.size()) + 64, '\0');
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.data()));
        zs_.avail_in = static_cast<uInt>(message.size());
        size_t used = 0;
        do {
            if (out.size() - used < 64) out.resize(out.size() * 2);
            zs_.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            zs_.avail_out = static_cast<uInt>(out.size() - used);
            deflate(&zs_, Z_SYNC_FLUSH);
            used = out.size() - zs_.avail_out;
        } while (zs_.avail_out == 0 || zs_.avail_in != 0);
        out.resize(used);
        if (out.size() >= 4 && out.compare(out.size() - 4, 4, std::string("\x00\x00\xFF\xFF", 4)) == 0)
            out.resize(out.size() - 4);
        return out;
    }

private:
    z_stream zs_{};
};

struct FrameSpec {
    int OpCode = 1;
    bool Final = true;
    bool Compress = false;
    std::string Payload{};
    int64_t Timing = 0;
    int PacketId = 0;
    bool PayloadDecoded = false;
};

inline ContentBlock MakeFrame(const FrameSpec& spec) {
    ContentBlock b;
    b.IsWebSocket = true;
    b.OpCode = spec.OpCode;
    b.Final = spec.Final;
    b.Compress = spec.Compress;
    b.PayloadDecoded = spec.PayloadDecoded;
    b.Timing = spec.Timing;
    b.PacketId = spec.PacketId;
    b.Length = static_cast<int>(spec.Payload.size());
    if (b.Length > 0) {
        b.Payload.reset(new uint8_t[spec.Payload.size()]);
        std::memcpy(b.Payload.get(), spec.Payload.data(), spec.Payload.size());
    }
    return b;
}

inline std::unique_ptr<TransactionRecord> MakeWebSocketRecord(std::string_view extensions) {
    auto r = std::make_unique<TransactionRecord>();
    r->IsWebsocket = 1;
    r->Request.HeaderText = "GET /chat HTTP/1.1\r\nHost: example.test\r\nUpgrade: websocket\r\n\r\n";
    r->Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n";
    if (!extensions.empty())
        r->Response.HeaderText += "Sec-WebSocket-Extensions: " + std::string(extensions) + "\r\n";
    r->Response.HeaderText += "\r\n";
    return r;
}

// Adds a frame to one side; returns its block index.
inline uint32_t AddFrame(TransactionRecord& r, bool clientSide, FrameSpec spec) {
    auto& blocks = clientSide ? r.Request.Blocks : r.Response.Blocks;
    if (spec.PacketId == 0) spec.PacketId = static_cast<int>(r.Request.Blocks.size() + r.Response.Blocks.size()) + 1;
    blocks.push_back(MakeFrame(spec));
    return static_cast<uint32_t>(blocks.size() - 1);
}

}  // namespace corvane::test
