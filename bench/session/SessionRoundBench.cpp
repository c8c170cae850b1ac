// session_round_bench: a day's session saved and loaded over itself, as a
// user does it, with the desktop program's own heap (see ProcessHeap.h), the
// real main window in this process on a display of its own, and the real
// service. Capture on, large bundles and many small answers go through the
// proxy until the session holds about 1.2 GB of bodies; Save Session writes
// it to a file; Load Sessions picks that file and "replace" is answered; then
// Start Capture and one live request through the proxy. Prints one line of
// name=value figures: the session, the private memory (what the memory guard
// reads) when live, at the save's peak and after it, at the load's peak and
// after it, how many transactions the load brought back, whether the live
// request became a row and the boxes shown after the fill; aim: every
// transaction loaded, no box, the live request a row, and the save and the
// load each leaving the program within 64 MiB of what it held live, under
// the guard's limit.
//
//   SESSION_ROUND_BENCH_BUNDLES  large bodies (default 80; smoke 3)
//   SESSION_ROUND_BENCH_SMALL    small bodies (default 20300; smoke 200)

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "bench/support/BenchPrompts.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/Smoke.h"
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

// A bundle as a dev server sends it, and a module of the page.
constexpr uint64_t kBundleBytes = 9'900'000;
constexpr uint64_t kSmallBytes = 22'000;
// What a save or a load may leave the program holding above the live session.
constexpr double kLeftBehindMiB = 64;

int EnvCount(const char* name, int full, int smoke) {
    if (const char* value = std::getenv(name); value && std::atoi(value) >= 0 && *value) return std::atoi(value);
    return SmokeOr(full, smoke);
}

double ToMiB(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The highest private memory while a command runs on this thread, read by a
// thread of its own every 10 ms.
class PeakWatch {
public:
    PeakWatch() : thread_([this] {
        while (!stop_) {
            const double now = PrivateMiB();
            double seen = peak_.load();
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(10ms);
        }
    }) {}
    ~PeakWatch() {
        stop_ = true;
        thread_.join();
    }
    double Peak() const { return std::max(peak_.load(), PrivateMiB()); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

struct RoundRun {
    bool ok = false;
    size_t transactions = 0;
    double bodyMiB = 0;
    double fileMiB = 0;
    double liveMiB = 0;
    double saveSeconds = 0;
    double savePeakMiB = 0;
    double afterSaveMiB = 0;
    bool guardAfterSave = false;
    double loadSeconds = 0;
    double loadPeakMiB = 0;
    double afterLoadMiB = 0;
    size_t loaded = 0;
    bool liveRow = false;
    size_t boxes = 0;
};

// curl through the proxy for every URL of `urls`, four at a time, in one
// process per thousand.
void FetchAll(const std::string& proxy, const std::vector<std::string>& urls, const std::string& folder) {
    for (size_t from = 0; from < urls.size(); from += 1000) {
        const std::string config = folder + "/urls.txt";
        {
            std::ofstream out(config);
            for (size_t i = from; i < std::min(urls.size(), from + 1000); ++i)
                out << "url = \"" << urls[i] << "\"\noutput = \"/dev/null\"\n";
        }
        (void)Run({"curl", "-s", "--max-time", "600", "-x", proxy, "--parallel", "--parallel-max", "4", "-K", config});
    }
}

RoundRun RunRound(const std::string& proxy, uint16_t originPort, int bundles, int small, const std::string& folder) {
    RoundRun run;
    const std::string file = folder + "/day.xml";
    NotedPrompts prompts("session_round_bench", file);
    BenchFrame window(prompts);
    corvane::CMainFrame* frame = window.frame();
    if (!frame) return run;
    RunLoopUntil([] { return false; }, 2s);
    if (frame->IsCapturePaused()) frame->Commands().Execute(corvane::kCmdStartCapture);

    // The day: bundles and small answers, each URL its own transaction.
    const std::string origin = "http://127.0.0.1:" + std::to_string(originPort);
    std::vector<std::string> urls;
    for (int i = 0; i < bundles; ++i)
        urls.push_back(origin + "/big/" + std::to_string(kBundleBytes) + "?bundle=" + std::to_string(i));
    for (int i = 0; i < small; ++i)
        urls.push_back(origin + "/bytes/" + std::to_string(kSmallBytes) + "?module=" + std::to_string(i));
    const uint64_t bodyBytes = bundles * kBundleBytes + small * kSmallBytes;
    run.transactions = urls.size();
    run.bodyMiB = ToMiB(bodyBytes);
    std::atomic<bool> fillDone{false};
    std::thread fill([&] {
        FetchAll(proxy, urls, folder);
        fillDone = true;
    });
    corvane::TransactionStore& store = frame->store();
    auto heldBodies = [&] {
        uint64_t bytes = 0;
        for (const auto& record : store.Records()) bytes += static_cast<uint64_t>(record->Response.PayloadBytes);
        return bytes;
    };
    RunLoopUntil([&] { return fillDone.load() && (heldBodies() >= bodyBytes || prompts.Count() > 0); }, 3600s);
    fill.join();
    // What the service still has under way reaches the rows.
    RunLoopUntil([&] { return heldBodies() >= bodyBytes || prompts.Count() > 0; }, 120s);
    RunLoopUntil([] { return false; }, 2s);
    const size_t liveCount = store.size();
    run.liveMiB = PrivateMiB();

    {
        PeakWatch peak;
        const auto began = Clock::now();
        frame->Commands().Execute(corvane::kCmdSaveSession);
        run.saveSeconds = std::chrono::duration<double>(Clock::now() - began).count();
        run.savePeakMiB = peak.Peak();
    }
    RunLoopUntil([] { return false; }, 1s);
    run.afterSaveMiB = PrivateMiB();
    run.guardAfterSave = store.PrivateBytesPastLimitNow().has_value();
    std::error_code sizeError;
    run.fileMiB = ToMiB(std::filesystem::file_size(file, sizeError));

    {
        PeakWatch peak;
        const auto began = Clock::now();
        frame->Commands().Execute(corvane::kCmdLoadSessions);
        run.loadSeconds = std::chrono::duration<double>(Clock::now() - began).count();
        run.loadPeakMiB = peak.Peak();
    }
    RunLoopUntil([] { return false; }, 1s);
    run.afterLoadMiB = PrivateMiB();
    run.loaded = store.size();
    if (liveCount != run.transactions)
        std::fprintf(stderr, "session_round_bench: %zu of %zu transactions were rows before the save\n", liveCount,
                     run.transactions);

    frame->Commands().Execute(corvane::kCmdStartCapture);
    RunLoopUntil([] { return false; }, 1s);
    run.liveRow = LiveRequestBecomesRow(*frame, proxy, origin + "/bytes/100?live", 30s);
    run.boxes = prompts.Count();
    run.ok = true;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    RunOnOwnDisplay(argv[0], "CORVANE_SESSION_ROUND_BENCH_DISPLAY", CORVANE_SOURCE_DIR);
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    (void)argc;
    const int bundles = EnvCount("SESSION_ROUND_BENCH_BUNDLES", 80, 3);
    const int small = EnvCount("SESSION_ROUND_BENCH_SMALL", 20300, 200);
    const RunFolders runFolders("session-round-bench");
    const std::string folder = runFolders.Path() + "/files";
    std::filesystem::create_directories(folder);
    corvane::test::LoopbackHttpServer origin;
    RoundRun run;
    const auto round = [&](const std::string& proxy) { run = RunRound(proxy, origin.port(), bundles, small, folder); };
    if (!WithServiceAndToolkit("session_round_bench", CORVANE_SERVICE_PROGRAM, round)) return 1;
    // The session file is as large as the session: gone before the program ends.
    std::error_code removeError;
    std::filesystem::remove_all(runFolders.Path(), removeError);
    if (!run.ok) {
        std::fprintf(stderr, "session_round_bench: the main window did not start\n");
        return 1;
    }
    const double limitMiB = ToMiB(corvane::kMemoryLimitBytes);
    const bool met = run.loaded == run.transactions && run.liveRow && run.boxes == 0 && !run.guardAfterSave &&
                     run.afterSaveMiB <= run.liveMiB + kLeftBehindMiB &&
                     run.afterLoadMiB <= run.liveMiB + kLeftBehindMiB && run.afterLoadMiB < limitMiB;
    std::printf("session_round_bench transactions=%zu body_mib=%s file_mib=%s limit_mib=%s live_private_mib=%s "
                "save_s=%s save_peak_mib=%s after_save_mib=%s guard_after_save=%s load_s=%s load_peak_mib=%s "
                "after_load_mib=%s loaded=%zu/%zu live_row=%s boxes=%zu aim_whole_load_and_memory_back=%s\n",
                run.transactions, Fmt(run.bodyMiB, 0).c_str(), Fmt(run.fileMiB, 0).c_str(), Fmt(limitMiB, 0).c_str(),
                Fmt(run.liveMiB, 0).c_str(), Fmt(run.saveSeconds, 1).c_str(), Fmt(run.savePeakMiB, 0).c_str(),
                Fmt(run.afterSaveMiB, 0).c_str(), run.guardAfterSave ? "over" : "under",
                Fmt(run.loadSeconds, 1).c_str(), Fmt(run.loadPeakMiB, 0).c_str(), Fmt(run.afterLoadMiB, 0).c_str(),
                run.loaded, run.transactions, run.liveRow ? "yes" : "no", run.boxes, met ? "met" : "missed");
    std::fflush(stdout);
    std::_Exit(0);
}
