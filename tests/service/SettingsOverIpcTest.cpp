// A desktop-like process holds the capture gate and sends settings documents
// over the real channels; the engine answers on SettingsResult.

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "EngineFakes.h"
#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "platform/capturekit/FakeKit.h"
#include "platform/process/ProcessIdentity.h"
#include "platform/process/FileLockHolder.h"
#include "rules/RulesCatalog.h"
#include "service/ControllerEngineIpc.h"
#include "service/NetFilterHelper.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::FakeDrivers;
using test::FakeRuleSetPort;
using test::ScopedEnv;
using test::TempDir;

std::string CatalogXml(uint64_t revision, uint64_t generation) {
    RulesCatalog catalog;
    (void)catalog.ResetToDefaults();
    catalog.CatalogRevision = revision;
    catalog.ActiveGeneration = generation;
    return catalog.ToXmlText();
}

IpcBuffer Document(uint64_t revision, uint64_t generation, uint32_t persist, uint32_t kind, uint64_t sequence,
                   uint64_t blockRevision, const std::string& tail = "") {
    IpcBuffer out;
    std::string xml = CatalogXml(revision, generation);
    out.AppendU32(static_cast<uint32_t>(xml.size()));
    out.Append(xml);
    out.AppendU32(persist);
    out.AppendU32(0x51505348);
    out.AppendU32(1);
    out.AppendU32(kind);
    out.AppendU64(sequence);
    out.AppendU64(blockRevision);
    out.Append(tail);
    return out;
}

class ResultCollector final : public IIPCObserver {
public:
    void OnMessage(IpcBuffer& message) override {
        auto d = DecodeSettingsApplyResult(message.data(), message.size());
        std::lock_guard lock(mutex_);
        results_.push_back(d.ok() ? d.value : SettingsApplyResult{});
        changed_.notify_all();
    }
    std::optional<SettingsApplyResult> Next(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [this] { return !results_.empty(); })) return std::nullopt;
        SettingsApplyResult r = results_.front();
        results_.pop_front();
        return r;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<SettingsApplyResult> results_;
};

// The desktop side, in a child process: returns 0 when every answer is the
// expected one, otherwise the number of the step that went wrong.
int DesktopSide(int goPipe, uint64_t base) {
    char go = 0;
    if (read(goPipe, &go, 1) != 1) return 1;
    IPCControllerClient client;
    if (!client.Connect(IpcPlace::ForMode(RunMode::Embedded))) return 2;
    if (!client.gate().Acquire(500)) return 3;
    // The service looks at who holds the gate before anything is sent.
    if (read(goPipe, &go, 1) != 1) return 4;
    ResultCollector results;
    client.StartObserver(kIpcSettingsResultChannel, results);
    const uint64_t r = base + 5, g = base + 5;
    struct Step {
        IpcBuffer document;
        std::optional<std::pair<uint32_t, uint32_t>> answer;
        uint64_t sequence;
    };
    std::vector<Step> steps;
    steps.push_back({Document(r, g, 1, 1, 11, r), std::make_pair(1u, 0u), 11});      // applied and saved
    steps.push_back({Document(r, g, 1, 1, 12, r), std::make_pair(2u, 3u), 12});      // the same again: stale
    steps.push_back({Document(r, g, 0, 1, 13, r + 1), std::make_pair(2u, 2u), 13});  // block asks for another revision
    steps.push_back({Document(r + 1, g + 1, 2, 1, 14, r + 1), std::nullopt, 14});     // persist flag 2
    steps.push_back({Document(r + 1, g + 1, 0, 1, 15, r + 1, "x"), std::nullopt, 15});  // trailing byte
    steps.push_back({Document(r, g, 0, 2, 16, r), std::make_pair(1u, 1u), 16});      // state request
    int step = 10;
    for (auto& s : steps) {
        ++step;
        if (!client.QueueSettingsDocument(s.document)) return step;
        if (!s.answer) continue;
        auto answer = results.Next(std::chrono::seconds(10));
        if (!answer || answer->RequestSequence != s.sequence || answer->Kind != s.answer->first ||
            answer->Status != s.answer->second || answer->AuthoritativeRevision != r)
            return step + 20;
    }
    client.Disconnect();
    return 0;
}

TEST(SettingsOverIpcTest, DesktopProcessHoldingTheGateGetsEveryAnswer) {
    TempDir dir;
    ScopedEnv ipcDir("CORVANE_IPC_DIR", dir / "ipc");
    ScopedEnv data("CORVANE_DATA_DIR", dir / "data");
    ScopedEnv user("CORVANE_REGISTRY_USER_DIR", dir / "user");
    ScopedEnv machine("CORVANE_REGISTRY_MACHINE_DIR", dir / "machine");
    ScopedEnv logs("CORVANE_LOG_DIR", dir / "logs");
    ScopedEnv mode("CORVANE_MODE", std::nullopt);

    // The base revision is the default catalog's, as the engine loads it.
    RulesCatalog defaults;
    ASSERT_EQ(defaults.ResetToDefaults(), RuleEditStatus::Applied);
    const uint64_t base = std::max(defaults.CatalogRevision, defaults.ActiveGeneration);

    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    // Forked before this process starts any thread.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        _exit(DesktopSide(go[0], base));
    }
    close(go[0]);

    IPCControllerServer server;
    ASSERT_TRUE(server.Create(IpcPlace::ForMode(RunMode::Embedded)));
    IPCControllerClient serviceClient;
    ASSERT_TRUE(serviceClient.Connect(IpcPlace::ForMode(RunMode::Embedded)));
    ControllerEngineIpc ipc(serviceClient);
    kit::FakeKit kit;
    FakeDrivers drivers;
    FakeRuleSetPort rules;
    NetFilterHelper engine(EngineParts{kit, ipc, drivers, rules, nullptr, nullptr, SystemClock::Instance(),
                                       RunMode::Embedded, nullptr});
    ASSERT_TRUE(engine.StartCaptureEngine());
    EXPECT_FALSE(ipc.IsUiRunning());
    EXPECT_EQ(ipc.GateHolderUid(), std::nullopt);
    const uint64_t generationBefore = rules.current->generation;

    char one = 1;
    ASSERT_EQ(write(go[1], &one, 1), 1);

    // While the child holds the gate the engine sees it, and whose it is.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ipc.IsUiRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(ipc.IsUiRunning());
    EXPECT_EQ(ipc.GateHolderUid(), std::optional<uid_t>(geteuid()));
    ASSERT_EQ(write(go[1], &one, 1), 1);
    close(go[1]);

    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    engine.StopCaptureEngine();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the desktop side failed at step " << WEXITSTATUS(status);
    EXPECT_EQ(engine.CatalogRevision(), base + 5);
    EXPECT_EQ(rules.current->generation, base + 5);
    EXPECT_NE(rules.current->generation, generationBefore);
    RulesCatalog saved;
    ASSERT_TRUE(saved.LoadFile(dir / "data/settings.xml", true));
    EXPECT_EQ(saved.CatalogRevision, base + 5);
}

}  // namespace
}  // namespace corvane
