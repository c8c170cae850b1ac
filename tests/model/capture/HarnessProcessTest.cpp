// The harness program against a service played by forked children: the
// session file on SIGTERM, a service that stops and starts again while the
// harness runs, and a harness killed while the service runs.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "support/MessageBody.h"
#include "support/TestSupport.h"
#include "ui/model/SessionFile.h"
#include "tests/model/capture/FakeService.h"

namespace corvane {
namespace {

using namespace test;

std::vector<Exchange> Batch(int seed, size_t count) {
    std::vector<Exchange> out;
    for (size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(seed) + "-" + std::to_string(i);
        out.push_back({i % 2 ? "POST" : "GET", "http://127.0.0.1:8080/" + n, i % 2 ? Pattern(30000 + i, seed) : "",
                       "200", Pattern(50000 * (i + 1), seed + 1)});
    }
    return out;
}

class HarnessProcessTest : public ::testing::Test {
protected:
    HarnessProcessTest() : place(dir / "ipc", IpcAccessFor(RunMode::Embedded)) {}

    // Starts the harness program; it waits for the service itself.
    pid_t StartHarness(const std::string& session) {
        return ForkChild([&] {
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::close(null);
            }
            ::execl(CORVANE_CAPTURE_HARNESS, CORVANE_CAPTURE_HARNESS, "--session", session.c_str(), "--settings",
                    (dir / "settings.xml").c_str(), "--quiet-ms", "200", "--connect-wait-ms", "20000",
                    static_cast<char*>(nullptr));
            return 127;
        });
    }
    // SIGTERM, then the harness's exit code.
    int StopHarness(pid_t harness) {
        ::kill(harness, SIGTERM);
        return WaitChild(harness);
    }
    TransactionList Load(const std::string& session) {
        TransactionList list;
        std::string error;
        EXPECT_TRUE(LoadSessionFile(list, session, &error)) << error;
        return list;
    }
    static void ExpectExchanges(const TransactionList& list, size_t from, const std::vector<Exchange>& batch,
                                uint32_t firstId) {
        ASSERT_GE(list.size(), from + batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
            const HttpTransaction& t = *list[from + i];
            SCOPED_TRACE(batch[i].url);
            EXPECT_EQ(t.Id, firstId + i);
            EXPECT_EQ(t.Url, batch[i].url);
            EXPECT_TRUE(Body(t.Request) == batch[i].requestBody);
            EXPECT_TRUE(Body(t.Response) == batch[i].responseBody);
        }
    }

    TempDir dir;
    ScopedEnv ipcDir{"CORVANE_IPC_DIR", dir / "ipc"};
    ScopedEnv logs{"CORVANE_LOG_DIR", dir / "logs"};
    ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
    ScopedEnv userRegistry{"CORVANE_REGISTRY_USER_DIR", dir / "user"};
    ScopedEnv machineRegistry{"CORVANE_REGISTRY_MACHINE_DIR", dir / "machine"};
    IpcPlace place;
};

TEST_F(HarnessProcessTest, SigtermWritesEverythingTheServiceWrote) {
    const auto batch = Batch(1, 12);
    Pipe sent;
    pid_t service = ForkChild([&] {
        SettingsCollector settings;
        CommandCollector commands;
        IPCControllerServer server;
        IPCControllerClient engine;
        if (!server.Create(place) || !engine.Connect(place)) return 10;
        server.StartObserver(kIpcSettingsChannel, settings);
        server.StartObserver(kIpcEngineCommandChannel, commands);
        if (!WaitUntil([&] { return GateHeld(engine); }, 20s)) return 11;
        if (!SendExchanges(engine, batch, 2)) return 12;
        sent.Send('S');
        if (!WaitUntil([&] { return !GateHeld(engine); }, 30s)) return 13;
        // The harness announced its rules and its presence as the desktop
        // program does (apply the rule list, status, and at its end the rule
        // list without it).
        if (settings.documents.load() != 1) return 14;
        return WaitUntil([&] { return commands.commands.load() == 3; }, 5s) ? 0 : 15;
    });
    std::string session = dir / "session.xml";
    pid_t harness = StartHarness(session);
    ASSERT_EQ(sent.Receive(), 'S');
    EXPECT_EQ(StopHarness(harness), 0);
    EXPECT_EQ(WaitChild(service), 0);
    TransactionList list = Load(session);
    EXPECT_EQ(list.size(), batch.size());
    ExpectExchanges(list, 0, batch, 2);
}

TEST_F(HarnessProcessTest, ServiceRestartWhileTheHarnessRunsLosesNothing) {
    const auto first = Batch(2, 5), second = Batch(3, 5);
    std::string session = dir / "session.xml";
    Pipe sent;
    auto serviceRun = [&](const std::vector<Exchange>& batch, uint32_t firstId, bool waitForGateRelease) {
        return ForkChild([&, firstId, waitForGateRelease] {
            SettingsCollector settings;
            CommandCollector commands;
            IPCControllerServer server;
            IPCControllerClient engine;
            if (!server.Create(place) || !engine.Connect(place)) return 10;
            server.StartObserver(kIpcSettingsChannel, settings);
            server.StartObserver(kIpcEngineCommandChannel, commands);
            if (!WaitUntil([&] { return GateHeld(engine); }, 20s)) return 11;
            if (!SendExchanges(engine, batch, firstId)) return 12;
            sent.Send('S');
            if (waitForGateRelease && !WaitUntil([&] { return !GateHeld(engine); }, 30s)) return 13;
            // A stopping service lets the reader take what it wrote.
            if (!waitForGateRelease && !WaitUntil([&] { return TransactionRingDrained(engine); }, 20s)) return 14;
            engine.Disconnect();
            server.Close();
            return 0;
        });
    };
    pid_t service = serviceRun(first, 2, false);
    pid_t harness = StartHarness(session);
    ASSERT_EQ(sent.Receive(), 'S');
    ASSERT_EQ(WaitChild(service), 0) << "the first service run ends";
    service = serviceRun(second, 100, true);
    ASSERT_EQ(sent.Receive(), 'S');
    EXPECT_EQ(StopHarness(harness), 0);
    EXPECT_EQ(WaitChild(service), 0);
    TransactionList list = Load(session);
    EXPECT_EQ(list.size(), first.size() + second.size());
    ExpectExchanges(list, 0, first, 2);
    ExpectExchanges(list, first.size(), second, 100);
}

TEST_F(HarnessProcessTest, KilledHarnessLeavesTheServiceUsableForTheNextOne) {
    const auto before = Batch(4, 3), after = Batch(5, 4);
    Pipe sent, go;
    pid_t service = ForkChild([&] {
        SettingsCollector settings;
        CommandCollector commands;
        IPCControllerServer server;
        IPCControllerClient engine;
        if (!server.Create(place) || !engine.Connect(place)) return 10;
        server.StartObserver(kIpcSettingsChannel, settings);
        server.StartObserver(kIpcEngineCommandChannel, commands);
        if (!WaitUntil([&] { return GateHeld(engine); }, 20s)) return 11;
        if (!SendExchanges(engine, before, 2)) return 12;
        sent.Send('S');
        // The harness dies: the kernel frees its gate.
        if (!WaitUntil([&] { return !GateHeld(engine); }, 20s)) return 13;
        sent.Send('F');
        if (go.Receive() != 'G') return 14;
        if (!WaitUntil([&] { return GateHeld(engine); }, 20s)) return 15;
        if (!SendExchanges(engine, after, 50)) return 16;
        sent.Send('S');
        return WaitUntil([&] { return !GateHeld(engine); }, 30s) ? 0 : 17;
    });
    pid_t first = StartHarness(dir / "first.xml");
    ASSERT_EQ(sent.Receive(), 'S');
    ::kill(first, SIGKILL);
    EXPECT_EQ(WaitChild(first), -1);
    ASSERT_EQ(sent.Receive(), 'F');
    std::string session = dir / "second.xml";
    pid_t second = StartHarness(session);
    go.Send('G');
    ASSERT_EQ(sent.Receive(), 'S');
    EXPECT_EQ(StopHarness(second), 0);
    EXPECT_EQ(WaitChild(service), 0);

    TransactionList list = Load(session);
    // Messages the killed harness never read may still wait in the ring;
    // every transaction the new harness got is there once, the new ones last.
    std::set<uint32_t> ids;
    for (const auto& t : list) EXPECT_TRUE(ids.insert(t->Id).second) << "transaction " << t->Id << " twice";
    ASSERT_GE(list.size(), after.size());
    ExpectExchanges(list, list.size() - after.size(), after, 50);
}

}  // namespace
}  // namespace corvane
