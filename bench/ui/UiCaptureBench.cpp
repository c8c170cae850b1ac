// ui_capture_bench: the capture road's plain keep-alive load through the real
// service, once with the headless harness holding the capture gate and once
// with the real main window holding it (in this process, on a display of its
// own). Prints one line of name=value figures: captured transactions per
// second of each, the share of the window's thread spent busy, the memory
// each stored transaction costs the window, and whether the window kept at
// least 0.8 times the harness's rate with every transaction in its store.

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <wx/evtloop.h>
#include <wx/timer.h>

#include "platform/base/ProcessHeap.h"
#include "bench/support/BenchPrompts.h"
#include "LoopbackHttpServer.h"
#include "bench/support/BenchSupport.h"
#include "ipc/IpcController.h"
#include "platform/gui/GuiApp.h"
#include "platform/registry/Registry.h"
#include "platform/gui/Prompts.h"
#include "support/TestSupport.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/WxUiDispatcher.h"
#include "ui/tools/core/RulesStore.h"

namespace {

using namespace corvane::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The window must keep this share of the harness's rate.
constexpr double kAimShareOfHarness = 0.8;
constexpr int kConnections = 64;
constexpr int kThreads = 4;

double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double RssBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
    return 0;
}

double HarnessCaptured(const std::string& out) {
    const auto at = out.find("captured=");
    unsigned long long n = 0;
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "captured=%llu", &n) != 1) return 0;
    return static_cast<double>(n);
}

// The wrk load on a thread of its own while the window's loop turns; the
// number of requests wrk reported done.
struct FrameRun {
    double captured = 0;
    double seconds = 0;
    double requests = 0;
    double busyShare = 0;
    double rssPerTransaction = 0;
    bool ok = false;
};

FrameRun RunWithFrame(const std::string& proxy, const std::string& script, int seconds) {
    FrameRun run;
    corvane::IPCControllerClient& client = corvane::IPCControllerClient::Instance();
    const auto connectUntil = Clock::now() + 30s;
    bool connected = false;
    while (!(connected = client.Connect()) && Clock::now() < connectUntil) std::this_thread::sleep_for(100ms);
    if (!connected) return run;
    corvane::WxUiDispatcher dispatcher;
    corvane::Registry user = corvane::Registry::ForHive(corvane::Hive::CurrentUser);
    corvane::RulesStore rules;
    corvane::bench::UnattendedPrompts prompts{corvane::gui::BoxAnswer::Cancel, "ui_capture_bench"};
    corvane::ShellContext context{client, rules, dispatcher, prompts, user, false, {}};
    auto* frame = new corvane::CMainFrame(context);
    if (!frame->CreateFrame()) {
        frame->Destroy();
        return run;
    }
    frame->Show();
    const auto ready = Clock::now() + 2s;
    while (Clock::now() < ready) corvane::gui::ProcessPendingEvents();

    const double rssBefore = RssBytes();
    std::atomic<bool> done{false};
    double rps = 0;
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    std::thread load([&] {
        rps = Wrk(proxy + "/", script, kConnections, kThreads, seconds).rps;
        done = true;
    });
    {
        // The toolkit's own loop, as the program runs it, until the load ends.
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        wxEvtHandler watcher;
        wxTimer check(&watcher);
        watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (done) loop.Exit();
        });
        check.Start(20);
        loop.Run();
        check.Stop();
    }
    load.join();
    // What is still on its way lands in the store.
    size_t last = 0;
    auto quietSince = Clock::now();
    while (Clock::now() - quietSince < 1s) {
        corvane::gui::ProcessPendingEvents();
        std::this_thread::sleep_for(5ms);
        if (frame->store().size() != last) {
            last = frame->store().size();
            quietSince = Clock::now();
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count() - 1.0;
    const double cpu = ThreadCpuSeconds() - cpuStart;
    run.captured = static_cast<double>(frame->store().size());
    run.seconds = wall;
    run.requests = rps * seconds;
    run.busyShare = wall > 0 ? cpu / wall : 0;
    run.rssPerTransaction = run.captured > 0 ? (RssBytes() - rssBefore) / run.captured : 0;
    run.ok = true;
    frame->Close(true);
    corvane::gui::ProcessPendingEvents();
    client.Disconnect();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    RunOnOwnDisplay(argv[0], "CORVANE_UI_CAPTURE_BENCH_DISPLAY", CORVANE_SOURCE_DIR);
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    (void)argc;
    const int seconds = std::getenv("UI_CAPTURE_BENCH_SECONDS") ? std::atoi(std::getenv("UI_CAPTURE_BENCH_SECONDS")) : 5;
    const RunFolders runFolders("ui-capture-bench");
    const std::string& dir = runFolders.Path();
    const uint16_t proxyPort = corvane::test::FreePort();
    (void)corvane::Registry::ForHive(corvane::Hive::CurrentUser)
        .Set("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort", corvane::RegistryValue::Dword(proxyPort));
    corvane::test::LoopbackHttpServer origin;
    const std::string originUrl = "http://127.0.0.1:" + std::to_string(origin.port()) + "/bytes/100";
    const std::string script = dir + "/absolute.lua";
    WriteText(script, "wrk.path = \"" + originUrl + "\"\n");

    Child svc = Spawn({CORVANE_SERVICE_PROGRAM, "/run"}, {}, true);
    if (svc.pid <= 0 || !WaitListening(proxyPort, 30s)) {
        std::fprintf(stderr, "ui_capture_bench: the service did not start\n");
        return 1;
    }
    const std::string proxy = "http://127.0.0.1:" + std::to_string(proxyPort);

    Child harness = Spawn({CORVANE_CAPTURE_HARNESS, "--no-session", "--connect-wait-ms", "30000"}, {}, true);
    if (ReadLine(harness.stdoutFd, 60s) != "ready") {
        std::fprintf(stderr, "ui_capture_bench: the harness did not start\n");
        TerminateAndRead(svc);
        return 1;
    }
    const auto harnessStart = Clock::now();
    (void)Wrk(proxy + "/", script, kConnections, kThreads, seconds);
    const double harnessCaptured = HarnessCaptured(TerminateAndRead(harness));
    const double harnessSeconds = std::chrono::duration<double>(Clock::now() - harnessStart).count();

    FrameRun frame;
    {
        corvane::gui::ToolkitSession toolkit;
        if (!toolkit.started()) {
            std::fprintf(stderr, "ui_capture_bench: no display for the window\n");
            TerminateAndRead(svc);
            return 1;
        }
        frame = RunWithFrame(proxy, script, seconds);
    }
    TerminateAndRead(svc);
    if (!frame.ok) {
        std::fprintf(stderr, "ui_capture_bench: the main window did not start\n");
        return 1;
    }
    const double harnessTps = harnessSeconds > 0 ? harnessCaptured / harnessSeconds : 0;
    const double frameTps = frame.seconds > 0 ? frame.captured / frame.seconds : 0;
    const double share = harnessTps > 0 ? frameTps / harnessTps : 0;
    // wrk counts whole responses; the store holds each of them once.
    const bool everyOne = frame.captured + 1 >= frame.requests;
    std::printf("ui_capture_bench harness_transactions=%.0f harness_tps=%s frame_transactions=%.0f frame_requests=%.0f "
                "frame_tps=%s frame_vs_harness=%s frame_ui_busy_pct=%s frame_bytes_per_transaction=%s "
                "aim_frame_08_harness=%s\n",
                harnessCaptured, Fmt(harnessTps, 0).c_str(), frame.captured, frame.requests, Fmt(frameTps, 0).c_str(),
                Fmt(share, 2).c_str(), Fmt(frame.busyShare * 100, 1).c_str(), Fmt(frame.rssPerTransaction, 0).c_str(),
                share >= kAimShareOfHarness && everyOne ? "met" : "missed");
    std::fflush(stdout);
    Run({"rm", "-rf", "--", dir});
    std::_Exit(0);
}
