// gRPC: a body split into length-prefixed messages whole and while it
// streams in (in two pieces, with a small and the normal pending cap), and
// the header and trailer readers over the same bytes as text.

#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "service/assembly/GrpcMessages.h"

using namespace corvane;

namespace {

constexpr const char* kEncodings[] = {"", "identity", "gzip", "deflate"};

// A budget for decoded content no input here reaches.
constexpr uint64_t kAmpleBudget = uint64_t{1} << 32;

std::vector<GrpcMessageEntry> Stream(std::string_view bytes, size_t cut, std::string encoding, size_t maxPending) {
    GrpcRequestSplitter splitter(std::move(encoding), maxPending);
    kit::ByteBudget budget(kAmpleBudget);
    GrpcDecodedShare share(budget);
    std::vector<GrpcMessageEntry> out;
    splitter.Feed(fuzz::Bytes(bytes), cut, out, share);
    FUZZ_CHECK(splitter.pendingBytes() <= std::max(maxPending, size_t{4}));
    splitter.Feed(fuzz::Bytes(bytes) + cut, bytes.size() - cut, out, share);
    FUZZ_CHECK(splitter.pendingBytes() <= std::max(maxPending, size_t{4}));
    splitter.Flush(out);
    FUZZ_CHECK(splitter.pendingBytes() == 0);
    for (const auto& e : out) FUZZ_CHECK(e.Payload.size() <= std::max(kGrpcMaxDecodedPayload, maxPending));
    // A long message goes out in stretches; put them together as the
    // receiving side does, each in order right after the one before.
    std::vector<GrpcMessageEntry> merged;
    for (auto& e : out) {
        if (e.Total < 0) {
            merged.push_back(std::move(e));
            continue;
        }
        FUZZ_CHECK(e.Offset + e.Payload.size() <= static_cast<uint64_t>(e.Total));
        if (e.Offset == 0 || merged.empty() || merged.back().Number != e.Number) {
            FUZZ_CHECK(e.Offset == 0);
            merged.push_back(e);
        } else {
            FUZZ_CHECK(merged.back().Payload.size() == e.Offset);
            merged.back().Payload += e.Payload;
            merged.back().ParseSucceeded = e.ParseSucceeded;
        }
        merged.back().Offset = 0;
        merged.back().Total = -1;
        merged.back().EndsMessage = true;
    }
    return merged;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::CutInput in = fuzz::ReadCutInput(data, size);
    const uint8_t control = in.control;
    const std::string encoding = kEncodings[control & 3];
    const std::string_view bytes = in.bytes;
    const size_t at = in.cut;

    kit::ByteBudget budget(kAmpleBudget);
    GrpcDecodedShare share(budget);
    std::vector<GrpcMessageEntry> whole = ParseGrpcMessages(fuzz::Bytes(bytes), bytes.size(), encoding, share);
    bool allMessages = true;
    for (size_t i = 0; i < whole.size(); ++i) {
        FUZZ_CHECK(whole[i].Number == i + 1);
        if (whole[i].Payload.size() > kGrpcMaxDecodedPayload) allMessages = false;
    }
    // Well-formed messages come out the same however the body streamed in.
    size_t framed = 0;
    while (framed + kGrpcPrefixBytes <= bytes.size() && static_cast<uint8_t>(bytes[framed]) <= 1) {
        const auto* p = fuzz::Bytes(bytes) + framed + 1;
        size_t length = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
        if (length > bytes.size() - framed - kGrpcPrefixBytes) break;
        framed += kGrpcPrefixBytes + length;
    }
    allMessages = allMessages && framed == bytes.size();
    std::vector<GrpcMessageEntry> streamed = Stream(bytes, at, encoding, kGrpcMaxPendingBytes);
    if (allMessages) {
        // The streaming split reads an empty message as not parsed, the
        // whole-body split as parsed; both are meant that way.
        for (auto* list : {&whole, &streamed})
            for (auto& e : *list)
                if (e.Payload.empty()) e.ParseSucceeded = false;
        FUZZ_CHECK(streamed == whole);
    }
    (void)Stream(bytes, at, encoding, 16 + (control >> 4));

    // The same bytes as header text, raw head block and trailers.
    std::string_view text = bytes;
    GrpcRequestFields fields = DetectGrpcRequest(text, text.substr(at));
    std::string service, method;
    if (!SplitGrpcPath(GetGrpcPath(text, text.substr(at)), service, method))
        FUZZ_CHECK(service.empty() && method.empty());
    std::string metadata(text.substr(at)), trailers;
    GrpcStatusFields status;
    (void)ReadGrpcStatus(fields.IsGrpc != 0, text.substr(0, at), metadata, trailers, status);
    (void)GetResponseGrpcEncoding(text.substr(0, at), metadata, trailers);
    std::string payload;
    (void)DecodeGrpcPayload(control & 4, encoding, fuzz::Bytes(bytes), static_cast<int64_t>(bytes.size()), payload,
                            share);
    FUZZ_CHECK(payload.size() <= kGrpcMaxDecodedPayload);
    return 0;
}
