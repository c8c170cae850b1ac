// Content decoding with its output caps: the kit's whole-body decoder
// (gzip, deflate, br, zstd) and byte decompression, and the engine's
// incremental inflate fed in two pieces. A decoded body never passes its cap,
// a failure leaves the body as it was, and the two kit paths agree.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/capturekit/ContentDecoding.h"
#include "platform/capturekit/KitStream.h"
#include "service/assembly/BodyFraming.h"

using namespace corvane;

namespace {

constexpr const char* kCodings[] = {"gzip", "x-gzip", "deflate", "br", "zstd", "identity", "gzip, br", " Deflate ;q=1"};
constexpr size_t kCaps[] = {1024, 64 * 1024, 256 * 1024, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::CutInput in = fuzz::ReadCutInput(data, size);
    const char* coding = kCodings[in.control & 7];
    const size_t cap = kCaps[(in.control >> 3) & 3];
    const std::string_view bytes = in.bytes;

    // The kit's decoder works on the body stream in place.
    kit::KitStream stream;
    FUZZ_CHECK(stream.write(bytes) == static_cast<int64_t>(bytes.size()));
    kit::ContentDecodeResult result = kit::DecodeContent(stream, coding, cap);
    std::string decoded = stream.readAll();
    if (result == kit::ContentDecodeResult::Decoded) {
        FUZZ_CHECK(decoded.size() <= cap);
    } else {
        FUZZ_CHECK(decoded == bytes);
    }

    std::optional<std::string> plain = kit::DecompressBytes(bytes, coding, cap);
    if (plain) {
        FUZZ_CHECK(plain->size() <= cap);
        FUZZ_CHECK(result == kit::ContentDecodeResult::Decoded);
        FUZZ_CHECK(*plain == decoded);
    }

    // The engine's view of the same body through its header text.
    std::string headerText = std::string("HTTP/1.1 200 OK\r\nContent-Encoding: ") + coding + "\r\n\r\n";
    kit::KitStream body;
    body.write(bytes);
    int64_t decodedSize = GetDecodedContentSize(headerText, body, cap);
    FUZZ_CHECK(decodedSize >= 0);
    FUZZ_CHECK(body.readAll() == bytes);

    // Incremental inflate, one piece at a time, each piece's output capped.
    const size_t perFeed = cap == 0 ? 4096 : cap;
    ContentDecoder decoder(perFeed);
    if (decoder.Begin(coding) && !decoder.identity()) {
        const size_t at = in.cut;
        std::string out;
        bool ok = decoder.Feed(fuzz::Bytes(bytes), at, out);
        FUZZ_CHECK(out.size() <= perFeed);
        size_t before = out.size();
        if (ok) {
            ok = decoder.Feed(fuzz::Bytes(bytes) + at, bytes.size() - at, out);
            FUZZ_CHECK(out.size() - before <= perFeed);
        }
        FUZZ_CHECK(ok != decoder.failed());
        std::string more;
        FUZZ_CHECK(!decoder.failed() || !decoder.Feed(fuzz::Bytes(bytes), bytes.size(), more));
    }
    return 0;
}
