// The server-sent events parser: the same bytes whole, cut in two and one
// byte at a time give the same events. The per-response stream state reads
// them through its decoder and ends with its final state and summary.

#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "service/assembly/SseStream.h"

using namespace corvane;

namespace {

std::vector<ParsedSseEvent> Parse(std::string_view bytes, size_t cut, bool& overflow) {
    SseParser parser;
    std::vector<ParsedSseEvent> events;
    parser.Feed(fuzz::Bytes(bytes), cut, events);
    parser.Feed(fuzz::Bytes(bytes) + cut, bytes.size() - cut, events);
    overflow = parser.overflow();
    FUZZ_CHECK(parser.buffered() <= kSseParserLimit);
    return events;
}

class CountingSink final : public SseMessageSink {
public:
    bool SendSseEvent(SseEventMessage&) override { return ++events % 7 != 0; }
    bool SendSseSummary(SseSummaryMessage&) override { return ++summaries > 0; }
    bool SendSseFinalState(SseFinalStateMessage&) override { return ++finals > 0; }
    int events = 0, summaries = 0, finals = 0;
};

constexpr const char* kEncodings[] = {"", "gzip", "deflate", "identity"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::CutInput in = fuzz::ReadCutInput(data, size);
    const uint8_t control = in.control;
    const std::string_view bytes = in.bytes;
    const size_t at = in.cut;

    bool wholeOverflow = false, splitOverflow = false;
    std::vector<ParsedSseEvent> whole = Parse(bytes, bytes.size(), wholeOverflow);
    std::vector<ParsedSseEvent> split = Parse(bytes, at, splitOverflow);
    FUZZ_CHECK(whole == split);
    FUZZ_CHECK(wholeOverflow == splitOverflow);
    for (const auto& e : whole) FUZZ_CHECK(e.Data.size() <= kSseParserLimit);

    if (bytes.size() <= 2048) {
        SseParser parser;
        std::vector<ParsedSseEvent> single;
        for (size_t i = 0; i < bytes.size(); ++i) parser.Feed(fuzz::Bytes(bytes) + i, 1, single);
        FUZZ_CHECK(single == whole);
    }

    // The same bytes over and over, past the parser's limit: it drops what
    // it holds instead of growing. A parser with a small limit takes the same
    // paths as the real one at a thousandth of the bytes (the real limit, fed
    // whole, costs a quarter of a second a run and starved the search).
    if (control == 0xE0 && !bytes.empty()) {
        const size_t limit = 1024 + (in.cut % 4096);
        std::string piece(bytes);
        while (piece.size() < 64) piece += bytes;
        SseParser parser(limit);
        std::vector<ParsedSseEvent> events;
        size_t fed = 0;
        while (fed <= limit + piece.size()) {
            parser.Feed(fuzz::Bytes(piece), piece.size(), events);
            fed += piece.size();
            FUZZ_CHECK(parser.buffered() <= limit);
            for (const auto& e : events) FUZZ_CHECK(e.Data.size() <= limit);
            events.clear();
        }
    }

    SseStreamState state;
    SseTransaction transaction;
    transaction.Id = 1;
    state.Start(transaction, kEncodings[control & 3]);
    std::vector<ParsedSseEvent> events;
    state.Intake(fuzz::Bytes(bytes), at, events);
    state.Intake(fuzz::Bytes(bytes) + at, bytes.size() - at, events);
    FUZZ_CHECK(state.rawBytes() == bytes.size());
    if (state.decoderIdentity()) FUZZ_CHECK(events == whole);
    CountingSink sink;
    SseFinalValues values;
    state.Finish(SseEndReason::ConnectionClosed, nullptr, values, sink, 0);
    FUZZ_CHECK(sink.finals == 1 && sink.summaries == 1);
    FUZZ_CHECK(!state.active());
    return 0;
}
