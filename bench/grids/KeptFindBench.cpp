// Find over bodies capture kept as received (gzip it did not decode as it
// went): each is decoded as Find reads it, nothing of it is kept after. The
// time of one search that reads them all and finds the word only the last
// one's decoded text holds, in pairs beside a loop that only inflates the
// same bytes with zlib, and the heap held after the searches. Prints one line
// of name=value figures, each beside its peer or limit.
//   kept_find_bench [--bodies N] [--mib M]

#include <malloc.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/Paired.h"
#include "bench/support/Smoke.h"
#include "tests/support/Compress.h"
#include "ui/grids/GridFind.h"
#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

// Find decodes, then copies the decoded bytes into one block and searches
// them: a few times the inflate alone.
constexpr double kFactorLimit = 4;
// What the searches may leave held: nothing decoded stays with a record.
constexpr double kHeldLimitMib = 1;
constexpr char kNeedle[] = "zqx-kept-marker";

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A bundle's text: lines of script, about a tenth as long gzipped.
std::string Bundle(size_t bytes, bool marked) {
    std::string text;
    text.reserve(bytes + 64);
    for (int n = 0; text.size() < bytes; ++n)
        text += "export function handler" + std::to_string(n) + "(event) { return render(event, " +
                std::to_string(n * 7919 % 100003) + "); }\n";
    text.resize(bytes);
    if (marked) text.replace(bytes - 64, sizeof kNeedle - 1, kNeedle);
    return text;
}

// Inflates `gz` into a reused buffer; the bytes it gave.
size_t Inflate(const std::string& gz, std::vector<unsigned char>& area) {
    z_stream zs{};
    inflateInit2(&zs, 31);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    zs.avail_in = static_cast<uInt>(gz.size());
    size_t total = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = area.data();
        zs.avail_out = static_cast<uInt>(area.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        total += area.size() - zs.avail_out;
    }
    inflateEnd(&zs);
    return total;
}

double HeapInUseMib() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
    int bodies = bench::SmokeOr(30, 3);
    int mib = bench::SmokeOr(10, 1);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--bodies") == 0) bodies = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::max(1, std::atoi(argv[i + 1]));
    }
    const size_t bodyBytes = static_cast<size_t>(mib) << 20;
    const std::string plainGz = test::Gzip(Bundle(bodyBytes, false));
    const std::string markedGz = test::Gzip(Bundle(bodyBytes, true));
    std::vector<std::unique_ptr<TransactionRecord>> records;
    for (int i = 0; i < bodies; ++i) {
        auto r = std::make_unique<TransactionRecord>();
        r->Request.HeaderText = "GET /bundle.js HTTP/1.1\r\nHost: dev.test\r\n\r\n";
        r->Response.HeaderText =
            "HTTP/1.1 200 OK\r\nContent-Type: application/javascript\r\nContent-Encoding: gzip\r\n\r\n";
        const std::string& gz = i + 1 == bodies ? markedGz : plainGz;
        r->Response.AddBlockCopy(1, gz.data(), static_cast<int>(gz.size()), 0);
        r->ResponseDecodingFailed = 1;
        records.push_back(std::move(r));
    }
    const auto transactionAt = [&](size_t row) -> const TransactionRecord* { return records[row].get(); };
    malloc_trim(0);
    const double heldBefore = HeapInUseMib();

    const bench::LoadMeter meter;
    bool found = true;
    size_t inflated = 0;
    std::vector<unsigned char> area(size_t{1} << 16);
    bench::PairedTimes times;
    bench::RunPairs(
        bench::SmokeOr(5, 1),
        [&] {
            const Clock::time_point start = Clock::now();
            const FindOutcome hit =
                FindNextRow(records.size(), 0, transactionAt, FindScope::ContentOnly, {kNeedle, false, false});
            const double ms = MsSince(start);
            found = found && hit.hitRow == bodies - 1;
            return ms;
        },
        [&] {
            const Clock::time_point start = Clock::now();
            inflated = 0;
            for (int i = 0; i < bodies; ++i) inflated += Inflate(i + 1 == bodies ? markedGz : plainGz, area);
            return MsSince(start);
        },
        times);
    const bench::MachineLoad load = meter.Stop();
    malloc_trim(0);
    const double heldAfterMib = HeapInUseMib() - heldBefore;

    const bool ok = found && inflated == static_cast<size_t>(bodies) * bodyBytes;
    const double factor = times.Ratio();
    std::printf(
        "kept_find bodies=%d body_mib=%d wire_kib_each=%zu find_ms=%.1f inflate_loop_ms=%.1f find_ms_per_body=%.1f "
        "factor=%.2f factor_limit=%.0f held_after_mib=%.2f held_limit_mib=%.0f results=%s aim=%s %s\n",
        bodies, mib, markedGz.size() / 1024, times.SubjectMedian(), times.PeerMedian(),
        times.SubjectMedian() / bodies, factor, kFactorLimit, heldAfterMib, kHeldLimitMib, ok ? "ok" : "WRONG",
        bench::Verdict(factor <= kFactorLimit && heldAfterMib <= kHeldLimitMib, load), bench::LoadFigures(load).c_str());
    return ok ? 0 : 1;
}
