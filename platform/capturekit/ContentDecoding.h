#pragma once
// The kit's content decoding: a body stream decoded in place (gzip, x-gzip,
// deflate, br, zstd) and plain byte decompression (gzip, deflate). Output is
// capped so a small bomb cannot fill memory or disk; on any failure the input
// stays exactly as it was.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capturekit/KitStream.h"

namespace corvane::kit {

enum class ContentDecodeResult : int {
    NothingToDecode = 0,  // no body, or no coding named ("identity")
    Decoded = 1,
    Failed = 2,           // unknown or layered coding, corrupt data, or the cap reached
};

// Largest decoded body: one byte short of 2 GiB, the most the engine handles.
inline constexpr uint64_t kDefaultDecodeCap = (uint64_t{1} << 31) - 1;

// `contentEncoding` is the Content-Encoding header value.
ContentDecodeResult DecodeContent(KitStream& stream, std::string_view contentEncoding,
                                  uint64_t maxOutput = kDefaultDecodeCap);

// gzip / x-gzip / deflate bytes to plain bytes; none on failure or past the cap.
std::optional<std::string> DecompressBytes(std::string_view data, std::string_view coding,
                                           size_t maxOutput);

// One coding DecodeContent and DecodeBodyPrefix decode (not identity, not layered).
bool IsDecodableCoding(std::string_view contentEncoding);

// A body decoded for reading: its first `maxOutput` decoded bytes at most.
struct DecodedPrefix {
    enum class Outcome {
        Whole,        // every byte decoded
        Cut,          // decoding stopped at maxOutput; Bytes holds the first bytes
        Unsupported,  // no coding named, an unknown one, or several layered
        Failed,       // corrupt, cut short, or with bytes after its end
    };
    Outcome Result = Outcome::Failed;
    std::string Bytes;
};

// Decodes the concatenation of `pieces` (gzip, x-gzip, deflate, br, zstd);
// past `maxOutput` it stops there and keeps what came so far, so a bomb
// costs at most that much memory and work.
DecodedPrefix DecodeBodyPrefix(const std::vector<std::string_view>& pieces, std::string_view coding,
                               size_t maxOutput);

// DecodeBodyPrefix handing its decoded bytes to `put` as they come, never
// holding them: Size of them were put (at most maxOutput). `put` refusing a
// piece stops it (Refused, and Failed). A body that turns out damaged part
// way has had bytes put already (what decoded before the damage showed): a
// reader that must not pass such bytes on reads it once without passing
// them first.
struct DecodedPieces {
    DecodedPrefix::Outcome Result = DecodedPrefix::Outcome::Failed;
    uint64_t Size = 0;
    bool Refused = false;
};
DecodedPieces DecodeBodyPieces(const std::vector<std::string_view>& pieces, std::string_view coding,
                               size_t maxOutput, const std::function<bool(std::string_view)>& put);

}  // namespace corvane::kit
