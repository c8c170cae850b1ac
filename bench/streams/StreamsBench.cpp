// Server-sent events on a 16 MiB line with no line end until its last byte,
// fed in 16 KiB pieces as reads hand them over: to the parser alone, and to
// an event stream pumped from a growing body as the kit reports its parts
// (kept as the service keeps one, with the service's heap settings).
// Both beside the throughput a capture thread must keep so that such a
// stream never holds it up.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/Smoke.h"
#include "platform/base/ProcessHeap.h"
#include "platform/capturekit/KitStream.h"
#include "service/assembly/SseStream.h"

using namespace corvane;

namespace {

constexpr size_t kLineBytes = size_t{16} << 20;
constexpr size_t kPieceBytes = size_t{16} << 10;
constexpr double kAimMbPerSecond = 100.0;

class CountingSink final : public SseMessageSink {
public:
    bool SendSseEvent(SseEventMessage&) override {
        ++events;
        return true;
    }
    bool SendSseSummary(SseSummaryMessage&) override { return true; }
    bool SendSseFinalState(SseFinalStateMessage&) override { return true; }
    size_t events = 0;
};

double MbPerSecond(size_t bytes, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(bytes) / seconds / 1e6;
}

double FeedParser(const std::string& stream, size_t& events) {
    SseParser parser;
    std::vector<ParsedSseEvent> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    const auto start = std::chrono::steady_clock::now();
    for (size_t pos = 0; pos < stream.size(); pos += kPieceBytes)
        parser.Feed(bytes + pos, std::min(kPieceBytes, stream.size() - pos), out);
    const double rate = MbPerSecond(stream.size(), start);
    events = out.size();
    return rate;
}

double PumpStream(const std::string& stream, size_t& events) {
    SseStreamState state;
    CountingSink sink;
    SseTransaction transaction;
    transaction.Id = 2;
    state.Start(transaction, "");
    kit::KitStream body;  // as the service keeps a body: in memory up to its limit, then in a file
    int64_t now = 1;
    const auto start = std::chrono::steady_clock::now();
    for (size_t pos = 0; pos < stream.size(); pos += kPieceBytes) {
        body.write(std::string_view(stream).substr(pos, kPieceBytes));
        state.Pump(body, sink, ++now);
    }
    const double rate = MbPerSecond(stream.size(), start);
    events = sink.events;
    return rate;
}

}  // namespace

int main() {
    // The service's own heap settings and spool folder: past its memory
    // limit the body goes to a temporary file, which a deployment keeps on a
    // memory file system where there is one, so the figure is the engine's
    // and not a disk's.
    KeepFreedHeapForReuse(kServiceKeptHeapBytes, kServiceOwnMappingFrom, kServiceHeaps);
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    // The line passes the parser's limit, so the parser drops it; the event
    // after it must still come through.
    std::string stream = "data: " + std::string(kLineBytes, 'x') + "\n\n";
    stream += "data: after\n\n";
    double parser = 0, pumped = 0;
    size_t parserEvents = 0, pumpedEvents = 0;
    for (int run = 0; run < bench::SmokeOr(3, 1); ++run) {
        parser = std::max(parser, FeedParser(stream, parserEvents));
        pumped = std::max(pumped, PumpStream(stream, pumpedEvents));
    }
    const bool through = parserEvents == 1 && pumpedEvents == 1;
    const bool ok = parser >= kAimMbPerSecond && pumped >= kAimMbPerSecond && through;
    std::printf("streams_bench sse_line_bytes=%zu sse_piece_bytes=%zu sse_parser_mb_per_s=%.1f "
                "sse_stream_mb_per_s=%.1f sse_aim_mb_per_s=%.0f sse_events_after_line=%zu ok=%d\n",
                kLineBytes, kPieceBytes, parser, pumped, kAimMbPerSecond, std::min(parserEvents, pumpedEvents),
                ok ? 1 : 0);
    // A smoke pass's rates are no measurement: only the event after the line counts.
    return (bench::SmokeRun() ? through : ok) ? 0 : 1;
}
