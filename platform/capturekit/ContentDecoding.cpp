#include "platform/capturekit/ContentDecoding.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/capturekit/PFHeader.h"

namespace corvane::kit {
namespace {

using ProtocolFilters::EqualsIgnoreCase;

enum class Coding { Identity, Gzip, Deflate, Brotli, Zstd, Unsupported };

Coding ParseCoding(std::string_view value) {
    size_t semi = value.find(';');
    if (semi != std::string_view::npos) value = value.substr(0, semi);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty() || EqualsIgnoreCase(value, "identity")) return Coding::Identity;
    if (value.find(',') != std::string_view::npos) return Coding::Unsupported;  // layered codings
    if (EqualsIgnoreCase(value, "gzip") || EqualsIgnoreCase(value, "x-gzip")) return Coding::Gzip;
    if (EqualsIgnoreCase(value, "deflate")) return Coding::Deflate;
    if (EqualsIgnoreCase(value, "br")) return Coding::Brotli;
    if (EqualsIgnoreCase(value, "zstd")) return Coding::Zstd;
    return Coding::Unsupported;
}

constexpr size_t kChunk = 1 << 16;

// A buffer the coders fill before anything reads it: left unset, since
// clearing two of these for every body costs more than decoding a small one.
struct ChunkBuffer {
    explicit ChunkBuffer(size_t n) : bytes(std::make_unique_for_overwrite<char[]>(n)), length(n) {}
    char* data() { return bytes.get(); }
    size_t size() const { return length; }
    std::unique_ptr<char[]> bytes;
    size_t length;
};

// Pulls input in chunks and pushes output to a sink; false on any failure.
using Source = std::function<int64_t(char*, size_t)>;  // bytes read, 0 at end, <0 error
using Sink = std::function<bool(const char*, size_t)>;

class OutputCounter {
public:
    OutputCounter(Sink sink, uint64_t cap) : sink_(std::move(sink)), cap_(cap) {}
    bool put(const char* data, size_t length) {
        if (length == 0) return true;
        total_ += length;
        if (total_ > cap_) return false;
        return sink_(data, length);
    }

private:
    Sink sink_;
    uint64_t cap_;
    uint64_t total_ = 0;
};

enum class InflateOutcome { Done, NotZlib, Failed };

// One pass of inflate over the whole source. gzip allows several members;
// `windowBits` picks gzip (16+15), zlib (15) or raw deflate (-15).
InflateOutcome InflatePass(const Source& source, OutputCounter& out, int windowBits) {
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) return InflateOutcome::Failed;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    const bool gzip = windowBits > MAX_WBITS;
    ChunkBuffer in(kChunk), buffer(kChunk);
    bool produced = false, ended = false;
    while (true) {
        int64_t n = source(in.data(), in.size());
        if (n < 0) return InflateOutcome::Failed;
        if (n == 0) break;
        zs.next_in = reinterpret_cast<Bytef*>(in.data());
        zs.avail_in = static_cast<uInt>(n);
        while (zs.avail_in > 0) {
            if (ended) {
                // Only gzip may carry a further member after the end of one.
                if (!gzip || inflateReset(&zs) != Z_OK) return InflateOutcome::Failed;
                ended = false;
            }
            zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
            zs.avail_out = static_cast<uInt>(buffer.size());
            int rc = inflate(&zs, Z_NO_FLUSH);
            size_t have = buffer.size() - zs.avail_out;
            if (rc == Z_DATA_ERROR && windowBits == MAX_WBITS && !produced) return InflateOutcome::NotZlib;
            if (rc != Z_OK && rc != Z_STREAM_END) return InflateOutcome::Failed;
            if (have > 0) produced = true;
            if (!out.put(buffer.data(), have)) return InflateOutcome::Failed;
            if (rc == Z_STREAM_END) ended = true;
        }
    }
    return ended ? InflateOutcome::Done : InflateOutcome::Failed;
}

// The most one allocation of the brotli decoder may take when at most `cap`
// bytes are decoded. The decoder sizes its ring buffer by the window and the
// meta-block length the stream declares (up to 16 MiB) and writes nothing out
// before that buffer is full, so a bomb of a few hundred bytes would cost a
// window's worth of work before the cap is ever checked. A stream that stays
// within the cap needs a ring buffer of at most twice what it decodes to; a
// larger one is refused, and the decoding fails as at the cap.
uint64_t BrotliAllocationLimit(uint64_t cap) {
    constexpr uint64_t kStateRoom = uint64_t{1} << 20;  // the decoder's tables
    return cap > (UINT64_MAX - kStateRoom) / 2 ? UINT64_MAX : 2 * cap + kStateRoom;
}

void* BrotliLimitedAlloc(void* opaque, size_t size) {
    return size > *static_cast<const uint64_t*>(opaque) ? nullptr : std::malloc(size);
}
void BrotliFree(void*, void* address) { std::free(address); }

bool BrotliAll(const Source& source, OutputCounter& out, uint64_t cap) {
    uint64_t limit = BrotliAllocationLimit(cap);
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
        BrotliDecoderCreateInstance(BrotliLimitedAlloc, BrotliFree, &limit), BrotliDecoderDestroyInstance);
    if (!state) return false;
    ChunkBuffer in(kChunk), buffer(kChunk);
    BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    while (true) {
        int64_t n = source(in.data(), in.size());
        if (n < 0) return false;
        if (n == 0) break;
        size_t availIn = static_cast<size_t>(n);
        const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(in.data());
        do {
            size_t availOut = buffer.size();
            uint8_t* nextOut = reinterpret_cast<uint8_t*>(buffer.data());
            rc = BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
            if (rc == BROTLI_DECODER_RESULT_ERROR) return false;
            if (!out.put(buffer.data(), buffer.size() - availOut)) return false;
            if (rc == BROTLI_DECODER_RESULT_SUCCESS && availIn > 0) return false;  // trailing bytes
        } while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || (availIn > 0 && rc != BROTLI_DECODER_RESULT_SUCCESS));
    }
    return rc == BROTLI_DECODER_RESULT_SUCCESS;
}

bool ZstdAll(const Source& source, OutputCounter& out) {
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!ctx) return false;
    // Refuse frames that ask for a window beyond 128 MiB before any allocation.
    ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, 27);
    ChunkBuffer in(kChunk), buffer(ZSTD_DStreamOutSize());
    size_t last = 1;
    bool any = false;
    while (true) {
        int64_t n = source(in.data(), in.size());
        if (n < 0) return false;
        if (n == 0) break;
        any = true;
        ZSTD_inBuffer input{in.data(), static_cast<size_t>(n), 0};
        while (input.pos < input.size) {
            ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
            last = ZSTD_decompressStream(ctx.get(), &output, &input);
            if (ZSTD_isError(last)) return false;
            if (!out.put(buffer.data(), output.pos)) return false;
        }
    }
    // Flush what is buffered inside the decoder.
    while (any && last != 0) {
        ZSTD_inBuffer input{nullptr, 0, 0};
        ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
        last = ZSTD_decompressStream(ctx.get(), &output, &input);
        if (ZSTD_isError(last)) return false;
        if (output.pos == 0) break;
        if (!out.put(buffer.data(), output.pos)) return false;
    }
    return any && last == 0;
}

bool DecodeAll(Coding coding, const std::function<Source()>& openSource, const std::function<Sink()>& openSink,
               const std::function<void()>& resetSink, uint64_t cap) {
    switch (coding) {
        case Coding::Gzip: {
            OutputCounter out(openSink(), cap);
            return InflatePass(openSource(), out, 16 + MAX_WBITS) == InflateOutcome::Done;
        }
        case Coding::Deflate: {
            OutputCounter out(openSink(), cap);
            InflateOutcome outcome = InflatePass(openSource(), out, MAX_WBITS);
            if (outcome != InflateOutcome::NotZlib) return outcome == InflateOutcome::Done;
            // A "deflate" body without the zlib wrapper: start over as raw deflate.
            resetSink();
            OutputCounter retry(openSink(), cap);
            return InflatePass(openSource(), retry, -MAX_WBITS) == InflateOutcome::Done;
        }
        case Coding::Brotli: {
            OutputCounter out(openSink(), cap);
            return BrotliAll(openSource(), out, cap);
        }
        case Coding::Zstd: {
            OutputCounter out(openSink(), cap);
            return ZstdAll(openSource(), out);
        }
        default:
            return false;
    }
}

}  // namespace

ContentDecodeResult DecodeContent(KitStream& stream, std::string_view contentEncoding, uint64_t maxOutput) {
    if (stream.size() == 0) return ContentDecodeResult::NothingToDecode;
    Coding coding = ParseCoding(contentEncoding);
    if (coding == Coding::Identity) return ContentDecodeResult::NothingToDecode;
    if (coding == Coding::Unsupported) return ContentDecodeResult::Failed;

    auto decoded = std::make_unique<KitStream>();
    auto openSource = [&stream]() -> Source {
        auto offset = std::make_shared<uint64_t>(0);
        return [&stream, offset](char* buffer, size_t length) -> int64_t {
            int64_t n = stream.readAt(*offset, buffer, length);
            if (n > 0) *offset += static_cast<uint64_t>(n);
            return n;
        };
    };
    auto openSink = [&decoded]() -> Sink {
        return [&decoded](const char* data, size_t length) { return decoded->write(data, length) >= 0; };
    };
    auto resetSink = [&decoded]() { decoded->reset(); };
    if (!DecodeAll(coding, openSource, openSink, resetSink, maxOutput)) return ContentDecodeResult::Failed;

    // Only now is the original replaced; a failure above left it untouched.
    stream.swapContents(*decoded);
    stream.seek(0);
    return ContentDecodeResult::Decoded;
}

std::optional<std::string> DecompressBytes(std::string_view data, std::string_view coding, size_t maxOutput) {
    Coding c = ParseCoding(coding);
    if (c != Coding::Gzip && c != Coding::Deflate) return std::nullopt;
    std::string result;
    auto openSource = [data]() -> Source {
        auto offset = std::make_shared<size_t>(0);
        return [data, offset](char* buffer, size_t length) -> int64_t {
            size_t n = std::min(length, data.size() - *offset);
            std::copy_n(data.data() + *offset, n, buffer);
            *offset += n;
            return static_cast<int64_t>(n);
        };
    };
    auto openSink = [&result]() -> Sink {
        return [&result](const char* bytes, size_t length) {
            result.append(bytes, length);
            return true;
        };
    };
    auto resetSink = [&result]() { result.clear(); };
    if (!DecodeAll(c, openSource, openSink, resetSink, maxOutput)) return std::nullopt;
    return result;
}

bool IsDecodableCoding(std::string_view contentEncoding) {
    const Coding c = ParseCoding(contentEncoding);
    return c != Coding::Identity && c != Coding::Unsupported;
}

namespace {

// The concatenation of `pieces` decoded, its bytes handed to `put` until
// `maxOutput` of them were; `restart` is told when the decoder starts over
// (a "deflate" body found to be raw deflate), before it put anything again.
DecodedPrefix::Outcome DecodePiecesInto(const std::vector<std::string_view>& pieces, Coding c, size_t maxOutput,
                                        const std::function<bool(std::string_view)>& put,
                                        const std::function<void()>& restart, uint64_t& size, bool& refused) {
    auto openSource = [&pieces]() -> Source {
        auto at = std::make_shared<std::pair<size_t, size_t>>(0, 0);  // piece, offset in it
        return [&pieces, at](char* buffer, size_t length) -> int64_t {
            while (at->first < pieces.size() && at->second == pieces[at->first].size()) {
                ++at->first;
                at->second = 0;
            }
            if (at->first == pieces.size()) return 0;
            const std::string_view piece = pieces[at->first];
            const size_t n = std::min(length, piece.size() - at->second);
            std::copy_n(piece.data() + at->second, n, buffer);
            at->second += n;
            return static_cast<int64_t>(n);
        };
    };
    // The sink, not the decoder's own cap, stops at the limit, so the bytes
    // before it are kept and the stop is told from a failure.
    bool reachedLimit = false;
    size = 0;
    refused = false;
    auto openSink = [&]() -> Sink {
        return [&](const char* bytes, size_t length) {
            const size_t room = maxOutput - static_cast<size_t>(size);
            const size_t n = std::min(room, length);
            if (n > 0 && !put(std::string_view(bytes, n))) {
                refused = true;
                return false;
            }
            size += n;
            if (length <= room) return true;
            reachedLimit = true;
            return false;
        };
    };
    auto resetSink = [&]() {
        restart();
        size = 0;
        reachedLimit = false;
    };
    if (DecodeAll(c, openSource, openSink, resetSink, UINT64_MAX)) return DecodedPrefix::Outcome::Whole;
    return reachedLimit && !refused ? DecodedPrefix::Outcome::Cut : DecodedPrefix::Outcome::Failed;
}

}  // namespace

DecodedPrefix DecodeBodyPrefix(const std::vector<std::string_view>& pieces, std::string_view coding,
                               size_t maxOutput) {
    DecodedPrefix result;
    const Coding c = ParseCoding(coding);
    if (c == Coding::Identity || c == Coding::Unsupported) {
        result.Result = DecodedPrefix::Outcome::Unsupported;
        return result;
    }
    uint64_t size = 0;
    bool refused = false;
    result.Result = DecodePiecesInto(
        pieces, c, maxOutput,
        [&result](std::string_view bytes) {
            result.Bytes.append(bytes);
            return true;
        },
        [&result] { result.Bytes.clear(); }, size, refused);
    if (result.Result == DecodedPrefix::Outcome::Failed) result.Bytes.clear();
    return result;
}

DecodedPieces DecodeBodyPieces(const std::vector<std::string_view>& pieces, std::string_view coding,
                               size_t maxOutput, const std::function<bool(std::string_view)>& put) {
    DecodedPieces result;
    const Coding c = ParseCoding(coding);
    if (c == Coding::Identity || c == Coding::Unsupported) {
        result.Result = DecodedPrefix::Outcome::Unsupported;
        return result;
    }
    // Bytes handed on cannot be taken back: a decoder that starts over after
    // it put some fails instead (a deflate body is told from raw deflate
    // before its first byte comes out, so this does not happen).
    bool handedOn = false;
    const auto counted = [&](std::string_view bytes) {
        handedOn = true;
        return put(bytes);
    };
    bool restartedLate = false;
    result.Result = DecodePiecesInto(
        pieces, c, maxOutput, counted, [&] { restartedLate = restartedLate || handedOn; }, result.Size,
        result.Refused);
    if (restartedLate) result.Result = DecodedPrefix::Outcome::Failed;
    return result;
}

}  // namespace corvane::kit
