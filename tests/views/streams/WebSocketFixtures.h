#pragma once
// WebSocket connections for the messages-pane tests: a record with a
// handshake response and frames on either side; messages are compressed
// with support/Compress.h's MessageDeflater, as a peer does.

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Compress.h"
#include "ui/model/TransactionRecord.h"

namespace corvane::test {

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

// A dev server's hot-reload socket: the server sends its module graph (110
// modules, about 30 KB of JSON) again and again with context takeover, each
// time with three modules changed and one word never sent before. From the
// second message on each is a few hundred bytes on the wire, so capture keeps
// it compressed as received (it inflates more than 32 times its size);
// capture decoded the first, as it does below the ratio.
class HotReloadSocket {
public:
    static constexpr int kModules = 110;

    // The word only message `n` holds (letters only, so a whole-word search finds it).
    static std::string Word(size_t n) {
        std::string word = "hmr";
        for (size_t k = n + 1; k > 0; k /= 26) word.push_back(static_cast<char>('a' + k % 26));
        return word + "q";
    }

    // Message `n` of the socket: each module's name, size, hash and imports;
    // three modules change each time.
    std::string Message(size_t n) {
        while (revisions_.size() <= n) {
            std::vector<unsigned> next = revisions_.empty() ? std::vector<unsigned>(kModules, 0) : revisions_.back();
            const size_t k = revisions_.size();
            for (size_t c = 0; c < 3 && k > 0; ++c) ++next[(k * 37 + c * 41) % kModules];
            revisions_.push_back(std::move(next));
        }
        std::string json = "{\"type\":\"update\",\"seq\":" + std::to_string(n) + ",\"note\":\"" + Word(n) +
                           "\",\"modules\":[";
        for (int m = 0; m < kModules; ++m) {
            const unsigned revision = revisions_[n][static_cast<size_t>(m)];
            char hash[17];
            std::snprintf(hash, sizeof hash, "%016llx",
                          static_cast<unsigned long long>((m + 1) * 0x9E3779B97F4A7C15ull ^ (revision * 0xC2B2AE3D27D4EB4Full)));
            if (m > 0) json += ',';
            json += "{\"id\":\"/src/components/module_" + std::to_string(m) + ".tsx\",\"size\":" +
                    std::to_string(1800 + m * 13 + revision) + ",\"hash\":\"" + hash + "\",\"revision\":" +
                    std::to_string(revision) + ",\"accept\":true,\"imports\":[";
            for (int i = 1; i <= 3; ++i) {
                if (i > 1) json += ',';
                json += "\"/src/components/module_" + std::to_string((m * 7 + i * 11) % kModules) + ".tsx\"";
            }
            json += "],\"exports\":[\"default\",\"render\",\"useState\"],\"css\":\"/src/styles/module_" +
                    std::to_string(m) + ".css\"}";
        }
        return json + "]}";
    }

    // Appends `count` server messages to `record` (its extension header
    // permessage-deflate with context takeover), as capture hands them over.
    // Returns how many were kept compressed.
    size_t AddMessages(TransactionRecord& record, size_t count) {
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i) {
            const size_t n = sent_++;
            const std::string plain = Message(n);
            const std::string wire = deflater_.Compress(plain);
            FrameSpec f;
            f.Compress = true;
            f.Timing = static_cast<int64_t>(n) + 1;
            if (plain.size() > 32 * wire.size()) {
                f.Payload = wire;
                ++kept;
            } else {
                f.Payload = plain;
                f.PayloadDecoded = true;
            }
            AddFrame(record, false, std::move(f));
        }
        record.Response.KeptCompressedMessages += static_cast<int>(kept);
        return kept;
    }

private:
    MessageDeflater deflater_;
    std::vector<std::vector<unsigned>> revisions_;
    size_t sent_ = 0;
};

}  // namespace corvane::test
