// memory_guard_bench: the memory guard's box as a user meets it, with the
// desktop program's own heap (see ProcessHeap.h), the real main window in
// this process on a display of its own, and the real service. Capture on,
// responses of 16 MiB go through the proxy one after another until the guard
// pauses capture with its box; then Clear and Start Capture, as the box
// asks, and small live requests go through the proxy one at a time. Prints
// one line of name=value figures: the bodies it took to reach the guard, the
// private memory before the fill, at the box and a second after Clear, how
// many live requests became rows, whether capture was still on at the end and
// the boxes shown after Clear; aim: the memory after Clear back to within
// 256 MiB of where the fill began (the guard weighs what the session really
// holds), every live request a row, capture on, no box.
//
//   MEMORY_GUARD_BENCH_LIMIT_MIB  the guard's limit (default: the program's)

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "bench/support/BenchPrompts.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/WindowLoop.h"
#include "platform/base/ProcessHeap.h"
#include "platform/gui/GuiApp.h"
#include "support/TestSupport.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/shell/MainFrame.h"

namespace {

using namespace corvane::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kBodyBytes = 16u << 20;
// Enough bodies to pass the program's limit with room to spare; the fill
// stops at the box.
constexpr int kMostBodies = 160;
constexpr int kLiveRequests = 10;
// What the program may hold after Clear above what it held before the fill.
constexpr double kAfterClearHeadroomMiB = 256;

struct GuardRun {
    bool ok = false;
    int bodies = 0;
    bool boxSeen = false;
    double beforeMiB = 0;
    double atBoxMiB = 0;
    double afterClearMiB = 0;
    int liveRows = 0;
    bool captureOn = false;
    size_t boxesAfterClear = 0;
};

GuardRun RunGuard(const std::string& proxy, uint16_t originPort, uint64_t limit) {
    GuardRun run;
    NotedPrompts prompts("memory_guard_bench");
    BenchFrame window(prompts);
    corvane::CMainFrame* frame = window.frame();
    if (!frame) return run;
    frame->store().SetMemoryLimit(limit);
    RunLoopUntil([] { return false; }, 2s);
    if (frame->IsCapturePaused()) frame->Commands().Execute(corvane::kCmdStartCapture);
    run.beforeMiB = PrivateMiB();

    const std::string origin = "http://127.0.0.1:" + std::to_string(originPort);
    std::atomic<bool> stop{false};
    std::atomic<int> fetched{0};
    std::atomic<bool> fillDone{false};
    std::thread fill([&] {
        for (int i = 0; i < kMostBodies && !stop; ++i) {
            (void)CurlTransfer({"-o", "/dev/null"}, proxy, origin + "/big/" + std::to_string(kBodyBytes) + "?n=" +
                                                               std::to_string(i));
            ++fetched;
        }
        fillDone = true;
    });
    run.boxSeen = RunLoopUntil([&] { return prompts.Count() > 0 || fillDone; }, 600s) && prompts.Count() > 0;
    stop = true;
    RunLoopUntil([&] { return fillDone.load(); }, 600s);
    fill.join();
    run.bodies = fetched;
    run.atBoxMiB = PrivateMiB();
    const size_t boxesBefore = prompts.Count();

    // As the box asks: Clear, then Start Capture.
    frame->Commands().Execute(corvane::kCmdClearSession);
    RunLoopUntil([] { return false; }, 1s);
    run.afterClearMiB = PrivateMiB();
    frame->Commands().Execute(corvane::kCmdStartCapture);
    RunLoopUntil([] { return false; }, 1s);

    for (int i = 0; i < kLiveRequests; ++i)
        if (LiveRequestBecomesRow(*frame, proxy, origin + "/bytes/100?live=" + std::to_string(i), 5s)) ++run.liveRows;
    run.captureOn = !frame->IsCapturePaused();
    run.boxesAfterClear = prompts.Count() - boxesBefore;
    run.ok = true;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    RunOnOwnDisplay(argv[0], "CORVANE_MEMORY_GUARD_BENCH_DISPLAY", CORVANE_SOURCE_DIR);
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    (void)argc;
    uint64_t limit = corvane::kMemoryLimitBytes;
    if (const char* mib = std::getenv("MEMORY_GUARD_BENCH_LIMIT_MIB"); mib && std::atoi(mib) > 0)
        limit = static_cast<uint64_t>(std::atoi(mib)) << 20;
    const RunFolders runFolders("memory-guard-bench");
    corvane::test::LoopbackHttpServer origin;
    GuardRun run;
    if (!WithServiceAndToolkit("memory_guard_bench", CORVANE_SERVICE_PROGRAM,
                               [&](const std::string& proxy) { run = RunGuard(proxy, origin.port(), limit); }))
        return 1;
    if (!run.ok) {
        std::fprintf(stderr, "memory_guard_bench: the main window did not start\n");
        return 1;
    }
    const bool met = run.boxSeen && run.afterClearMiB <= run.beforeMiB + kAfterClearHeadroomMiB &&
                     run.liveRows == kLiveRequests && run.captureOn && run.boxesAfterClear == 0;
    std::printf("memory_guard_bench limit_mib=%llu body_mib=%llu bodies_to_box=%d box=%s private_before_fill_mib=%s "
                "private_at_box_mib=%s "
                "private_after_clear_mib=%s live_rows_after_start=%d/%d capture_on=%s boxes_after_clear=%zu "
                "aim_live_rows_after_clear=%s\n",
                static_cast<unsigned long long>(limit >> 20), static_cast<unsigned long long>(kBodyBytes >> 20),
                run.bodies, run.boxSeen ? "yes" : "no", Fmt(run.beforeMiB, 0).c_str(), Fmt(run.atBoxMiB, 0).c_str(), Fmt(run.afterClearMiB, 0).c_str(),
                run.liveRows, kLiveRequests, run.captureOn ? "yes" : "no", run.boxesAfterClear, met ? "met" : "missed");
    std::fflush(stdout);
    // A missed aim fails the run: the guard kept capture paused, or live
    // requests were lost, after the user did what its box asks.
    std::_Exit(met ? 0 : 1);
}
