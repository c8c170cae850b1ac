// The desktop side of the capture road under load: a forked process writes
// transactions as the engine does, and the harness (intake, store, sink)
// takes them in. Its peer, measured in the same run, is the bare ring: the
// same writer with a reader that only counts messages. Until the service can
// run here this is the part of the end-to-end benchmark we can measure.
// Prints one line of name=value figures.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/support/Smoke.h"
#include "ipc/HttpTransactionSender.h"
#include "tests/harness/CaptureHarness.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

const uint32_t kSmallTransactions = bench::SmokeOr<uint32_t>(20000, 500);
const size_t kDownloadBytes = bench::SmokeOr<size_t>(size_t{256} << 20, size_t{4} << 20);

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The service's part: small exchanges, or one large download.
int Write(const IpcPlace& place, bool download) {
    IPCControllerServer server;
    IPCControllerClient engine;
    if (!server.Create(place) || !engine.Connect(place)) return 10;
    if (!WaitFor([&] { return engine.gate().Test() == GateState::HeldByOther; }, std::chrono::seconds(30))) return 11;
    bool ok = true;
    std::thread writer([&] {
        HttpTransactionSender sender(engine);
        const std::string body(100, 'b');
        const uint32_t count = download ? 1 : kSmallTransactions;
        for (uint32_t i = 0; i < count && ok; ++i) {
            NewRequestMessage request;
            request.Key.Id = i + 2;
            request.Key.Timings.sendStart = 1000 + i;
            request.IsClient = 1;
            request.App = "curl";
            request.Url = "http://127.0.0.1:8080/item/" + std::to_string(i);
            request.HeaderText = "GET /item/" + std::to_string(i) + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
            ok = sender.SendNewRequestMessage(request);
            ResponseMessage response;
            response.Key.Id = i + 2;
            response.Key.Timings.sendStart = 1000 + i;
            response.Key.Timings.recvEnd = 1001 + i;
            response.StatusCode = "200";
            const size_t size = download ? kDownloadBytes : body.size();
            response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
            response.ContentSizeRaw = response.ContentSizeUnzip = static_cast<uint32_t>(size);
            ok = ok && sender.SendResponseMessage(response);
            if (!download) {
                ok = ok && sender.SendResponseDataMessages(i + 2, reinterpret_cast<const uint8_t*>(body.data()),
                                                           body.size(), 1001 + i);
            } else {
                std::string chunk(1 << 20, 'd');
                for (size_t sent = 0; sent < kDownloadBytes && ok; sent += chunk.size())
                    ok = sender.SendResponseDataMessages(2, reinterpret_cast<const uint8_t*>(chunk.data()),
                                                         chunk.size(), 1001);
            }
        }
    });
    writer.join();
    if (!ok) return 12;
    WaitFor([&] { return engine.gate().Test() != GateState::HeldByOther; }, std::chrono::seconds(60));
    return 0;
}

struct Run {
    double seconds = 0;
    bool ok = false;
    uint64_t privateBytes = 0;
};

// Messages a load puts on the ring: head and response head per transaction,
// plus the body parts.
uint64_t MessagesOf(bool download) {
    if (!download) return uint64_t{kSmallTransactions} * 3;
    return 2 + (kDownloadBytes / (1 << 20)) * (((1 << 20) + kHttpBodyPartMax - 1) / kHttpBodyPartMax);
}

class CountingObserver final : public IIPCObserver {
public:
    void OnMessage(IpcBuffer&) override { ++count; }
    std::atomic<uint64_t> count{0};
};

Run RingOnly(const std::string& folder, bool download) {
    IpcPlace place(folder, IpcAccessFor(RunMode::Embedded));
    pid_t child = fork();
    if (child == 0) _exit(Write(place, download));
    IPCControllerClient desktop;
    Run run;
    if (!WaitFor([&] { return desktop.Connect(place); }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "capture_bench: no service objects\n");
        return run;
    }
    CountingObserver counter;
    desktop.StartObserver(kIpcHttpTransactionChannel, counter);
    if (!desktop.gate().Acquire(kCaptureGateAcquireMs)) {
        std::fprintf(stderr, "capture_bench: gate not acquired\n");
        return run;
    }
    auto start = Clock::now();
    run.ok = WaitFor([&] { return counter.count.load() >= MessagesOf(download); }, std::chrono::seconds(300));
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    desktop.Disconnect();
    int status = 0;
    waitpid(child, &status, 0);
    run.ok = run.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

Run Harness(const std::string& folder, bool download) {
    IpcPlace place(folder, IpcAccessFor(RunMode::Embedded));
    setenv("CORVANE_IPC_DIR", folder.c_str(), 1);
    pid_t child = fork();
    if (child == 0) _exit(Write(place, download));
    IPCControllerClient desktop;
    HarnessOptions options;
    options.settingsPath = folder + "/settings.xml";
    CaptureHarness harness(desktop, options);
    Run run;
    const uint64_t before = ReadProcessPrivateBytes().value_or(0);
    if (!harness.Start(30000, nullptr)) return run;
    auto start = Clock::now();
    auto done = [&] {
        const auto& records = harness.store().Records();
        if (download)
            return records.size() == 1 && static_cast<size_t>(records[0]->Response.PayloadBytes) == kDownloadBytes;
        return records.size() == kSmallTransactions && !records.back()->Response.Blocks.empty();
    };
    const auto deadline = start + std::chrono::seconds(300);
    while (!done() && Clock::now() < deadline) harness.RunOnce(5);
    run.ok = done();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.privateBytes = ReadProcessPrivateBytes().value_or(0) - before;
    harness.Stop();
    int status = 0;
    waitpid(child, &status, 0);
    run.ok = run.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int main() {
    std::string root = std::filesystem::temp_directory_path() / ("corvane-capture-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    setenv("CORVANE_LOG_DIR", (root + "/logs").c_str(), 1);
    setenv("CORVANE_REGISTRY_USER_DIR", (root + "/user").c_str(), 1);
    setenv("CORVANE_REGISTRY_MACHINE_DIR", (root + "/machine").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    Run ringSmall = RingOnly(root + "/a", false);
    Run harnessSmall = Harness(root + "/b", false);
    Run ringBig = RingOnly(root + "/c", true);
    Run harnessBig = Harness(root + "/d", true);
    std::filesystem::remove_all(root);
    const double mib = static_cast<double>(kDownloadBytes) / (1 << 20);
    std::printf(
        "capture_bench ok=%d transactions=%u harness_tps=%.0f ring_tps=%.0f harness_vs_ring=%.2f "
        "bytes_per_transaction=%.0f download_mib=%.0f harness_mib_s=%.0f ring_mib_s=%.0f harness_vs_ring_download=%.2f\n",
        ringSmall.ok && harnessSmall.ok && ringBig.ok && harnessBig.ok, kSmallTransactions,
        kSmallTransactions / harnessSmall.seconds, kSmallTransactions / ringSmall.seconds,
        ringSmall.seconds / harnessSmall.seconds, static_cast<double>(harnessSmall.privateBytes) / kSmallTransactions,
        mib, mib / harnessBig.seconds, mib / ringBig.seconds, ringBig.seconds / harnessBig.seconds);
    return 0;
}
