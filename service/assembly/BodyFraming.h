#pragma once
// Declared lengths, content codings and the incremental inflate for bodies
// read while they arrive. The engine never removes a transfer framing (the
// kit does); what is left is Content-Encoding and Content-Length.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/capturekit/ByteBudget.h"
#include "platform/capturekit/ContentDecoding.h"
#include "platform/capturekit/InflatedKeepAllowance.h"

namespace corvane::kit {
class KitStream;
}

namespace corvane {

using kit::ContentDecodeResult;

// The first Content-Length line after the start line: its value, when it has
// 1 to 18 decimal digits (a longer number reads as absent).
bool FindContentLengthInText(std::string_view headerText, int64_t& value);
// The text with its first Content-Length line set to `length`; byte for byte
// unchanged when there is none, the length is negative or already equal.
std::string RewriteContentLength(std::string_view headerText, int64_t length);
// 64-bit stream sizes to the engine's 32-bit body lengths; anything outside
// 0..INT_MAX gives INT_MAX and a diagnostic line.
int32_t ClipStreamSize(int64_t size);

// A Content-Encoding value names gzip, x-gzip, deflate, compress, x-compress,
// br or zstd anywhere in it.
bool HasKnownContentEncoding(std::string_view value);
bool HasCompressedContent(std::string_view headerText);
// 0 nothing to decode, 1 the stream was decoded in place, 2 a known coding is
// named but the bytes could not be decoded within `maxOutput` (the stream is
// then left as it was).
ContentDecodeResult GetContentDecodeResult(std::string_view headerText, kit::KitStream* stream,
                                           uint64_t maxOutput = kit::kDefaultDecodeCap);

// Size of a body after content decoding, worked out on a copy so `body`
// stays as it is: the decoded size for result 1, the raw size otherwise.
int64_t GetDecodedContentSize(std::string_view headerText, const kit::KitStream& body,
                              uint64_t maxOutput = kit::kDefaultDecodeCap);

// Decoded content the whole service holds at once. Every body reported
// decoded takes its size from it until its report ends, each inflated gRPC
// message until it is sent (GrpcDecodedShare), and the kit's WebSocket layer
// takes each inflated message from the same one; a body or message that
// would pass it is reported as received instead, so many small compressed
// inputs that inflate at the same time cannot fill memory (each alone is
// capped too). Thread-safe.
using DecodedContentBudget = kit::ByteBudget;

// A coding token cut at ';', trimmed of blanks and tabs and lower-cased.
std::string NormalizeCodingToken(std::string_view token);
// 0 no coding (or only "identity"), 1 exactly one of gzip, x-gzip, deflate
// (`coding` set), 2 anything else: another coding or several layered.
int ParseContentEncoding(std::string_view value, std::string& coding);

// Incremental inflate of one streamed body (gzip or zlib detected from the
// first bytes, further gzip members, one silent restart as raw deflate for a
// "deflate" body that has no zlib header).
class ContentDecoder {
public:
    // Output one inflate call may produce; a larger step is the sign of a
    // decompression bomb and fails the decoder.
    static constexpr size_t kDefaultMaxOutputPerFeed = 16u << 20;
    static constexpr size_t kStepBytes = 16384;

    explicit ContentDecoder(size_t maxOutputPerFeed = kDefaultMaxOutputPerFeed);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // Sets the decoder up for a body with this Content-Encoding value. True
    // for no coding (identity) and for one streamable coding; false, with
    // failed set, for anything else or when zlib refuses.
    bool Begin(std::string_view contentEncoding);
    // Inflates one chunk and appends the output to `out`. False, for good,
    // on corrupt data, a chunk that expands past the limit, or output that
    // would take the body past the inflated-keep allowance of the bytes fed
    // so far (kit::InflatedKeepMeter): the desktop side keeps what it is
    // handed, so a long stream is decoded only while it inflates as the
    // ordinary does. What was appended before the stop stays.
    bool Feed(const uint8_t* bytes, size_t length, std::string& out);
    // Back to identity with every flag cleared.
    void Reset();

    bool identity() const { return identity_; }
    bool failed() const { return failed_; }
    // The decoder stopped because the body inflates past what is kept (the
    // allowance or the per-chunk limit), not on damaged data.
    bool inflatesPastKept() const { return inflatesPastKept_; }

private:
    struct Stream;
    bool Fail();

    size_t maxOutputPerFeed_;
    std::unique_ptr<Stream> stream_;
    kit::InflatedKeepMeter kept_;
    bool identity_ = true;
    bool failed_ = false;
    bool inflatesPastKept_ = false;
    bool deflate_ = false;
    bool rawRetryDone_ = false;
    bool outputSeen_ = false;
};

}  // namespace corvane
