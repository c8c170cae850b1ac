#pragma once
// Fixture compressors for the decoding tests.

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <string_view>

namespace corvane::test {

// windowBits: 31 gzip, 15 zlib, -15 raw deflate.
inline std::string Deflate(std::string_view data, int windowBits) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}
inline std::string Gzip(std::string_view data) { return Deflate(data, 31); }

inline std::string Brotli(std::string_view data) {
    size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
    std::string out(size, '\0');
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(), reinterpret_cast<const uint8_t*>(data.data()),
                          &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

inline std::string Zstd(std::string_view data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

// permessage-deflate as a WebSocket peer sends it: raw deflate with the
// sender's window kept across messages, a sync flush per message and the
// 00 00 FF FF tail cut off.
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

}  // namespace corvane::test
