// The desktop program's heap as a user's machine runs it: this program is
// built without the sanitizers (whose allocator replaces the C library's)
// and restarts itself with the huge-page heap, as the desktop program does;
// a second build runs on the sanitizers' allocator, as the sanitizer build's
// window tests run the desktop program. The memory guard pauses capture while the
// process's private memory stays past its limit, and after Clear only the
// give-back brings that figure down: freed bodies between records that stay
// are kept by the C library for reuse, and counted.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ProcessHeap.h"

namespace corvane {
namespace {

// The figure the memory guard reads: anonymous resident memory and swap.
std::optional<uint64_t> PrivateBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    uint64_t total = 0;
    bool anon = false;
    while (std::getline(status, line)) {
        const bool isAnon = line.rfind("RssAnon:", 0) == 0;
        if (!isAnon && line.rfind("VmSwap:", 0) != 0) continue;
        const size_t digits = line.find_first_of("0123456789");
        if (digits == std::string::npos) return std::nullopt;
        uint64_t kb = 0;
        std::from_chars(line.data() + digits, line.data() + line.size(), kb);
        total += kb * 1024;
        anon = anon || isAnon;
    }
    if (!anon) return std::nullopt;
    return total;
}

constexpr size_t kMiB = size_t{1} << 20;
// Bodies arrive in pieces the size the service's buffers hand over, each
// growing one body; a record's small allocations come between them and
// outlive a Clear's bodies only as the session's next records do.
constexpr size_t kPiece = 64 * 1024;
constexpr size_t kBodies = 24;
constexpr size_t kBodyBytes = 16 * kMiB;
// What may stay counted after the give-back: the huge-page heap's kept top
// and rounding to its 2 MiB pages, far under the 384 MiB the bodies held.
constexpr uint64_t kAfterGiveBackHeadroom = 96 * kMiB;

struct Captured {
    std::vector<std::unique_ptr<char[]>> pieces;
    std::vector<std::unique_ptr<std::string>> records;
};

// The bodies filled on a thread of their own, as the desktop side's reader
// threads take them in, every piece touched.
void Fill(Captured& captured) {
    std::thread reader([&] {
        for (size_t body = 0; body < kBodies; ++body) {
            for (size_t at = 0; at < kBodyBytes; at += kPiece) {
                auto piece = std::make_unique<char[]>(kPiece);
                for (size_t i = 0; i < kPiece; i += 4096) piece[i] = static_cast<char>(body + i);
                captured.pieces.push_back(std::move(piece));
                if (at % kMiB == 0) captured.records.push_back(std::make_unique<std::string>(200, 'r'));
            }
        }
    });
    reader.join();
}

// Clear with the session's next records already among the freed bodies:
// the kept ones pin the heap's top, so only a give-back returns the pages
// below them; the figure the guard reads falls back near where the fill
// began, and capture goes on.
TEST(HeapGiveBack, AfterAClearTheMemoryGuardsFigureFallsBackToWhatTheSessionHolds) {
    const std::optional<uint64_t> before = PrivateBytes();
    ASSERT_TRUE(before.has_value()) << "no private memory figure in /proc/self/status";
    Captured captured;
    Fill(captured);
    const uint64_t full = PrivateBytes().value_or(0);
    ASSERT_GT(full, *before + kBodies * kBodyBytes / 2) << "the bodies never became resident memory";

    // Clear: the bodies go, every fourth record stays (the session's next).
    captured.pieces.clear();
    for (size_t i = 0; i < captured.records.size(); ++i)
        if (i % 4 != 0) captured.records[i].reset();
    GiveFreedHeapBack();

    const uint64_t after = PrivateBytes().value_or(full);
    EXPECT_LE(after, *before + kAfterGiveBackHeadroom)
        << "after Clear the process still counts " << (after - *before) / kMiB << " MiB above the "
        << *before / kMiB << " MiB it held before the fill (" << full / kMiB
        << " MiB full): freed heap the memory guard weighs as the session's, so capture stays paused";
}

}  // namespace
}  // namespace corvane

// The program's own heap, as the desktop program starts with it.
int main(int argc, char** argv) {
    corvane::RestartWithHugePageHeap(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
