// The capture road across two processes: a forked child plays the service
// (creates the IPC objects and writes transaction messages with the engine's
// sender) while this process runs the harness, which holds the gate and
// drains the messages into the store; the session file it writes must hold
// every transaction once, in order, with its bytes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/MessageBody.h"
#include "support/TestSupport.h"
#include "ui/model/SessionFile.h"
#include "tests/harness/CaptureHarness.h"
#include "ipc/IpcRecordSenders.h"
#include "tests/model/capture/FakeService.h"
#include "tests/model/capture/RecordingReaderEvents.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

using namespace test;

// A test's own folders for the IPC objects, the logs and the registries.
struct IpcFolders {
    test::TempDir dir;
    test::ScopedEnv ipcDir{"CORVANE_IPC_DIR", dir / "ipc"};
    test::ScopedEnv logs{"CORVANE_LOG_DIR", dir / "logs"};
    test::ScopedEnv userRegistry{"CORVANE_REGISTRY_USER_DIR", dir / "user"};
    test::ScopedEnv machineRegistry{"CORVANE_REGISTRY_MACHINE_DIR", dir / "machine"};
    IpcPlace place{dir / "ipc", IpcAccessFor(RunMode::Embedded)};
};

// The service as a forked child plays it: the IPC objects, the reader that
// keeps the command slot free, and the engine's writer; let go in that order
// reversed.
struct PlayedService {
    CommandCollector commands;
    IPCControllerServer server;
    IPCControllerClient engine;
    // 0, or the exit code that says which step failed.
    int Start(const IpcPlace& place) {
        if (!server.Create(place)) return 10;
        server.StartObserver(kIpcEngineCommandChannel, commands);
        return engine.Connect(place) ? 0 : 11;
    }
    ~PlayedService() {
        engine.Disconnect();
        server.Close();
    }
};

std::vector<Exchange> Exchanges() {
    return {
        {"GET", "http://127.0.0.1:8080/small", "", "200", "hello"},
        {"POST", "http://127.0.0.1:8080/upload", Pattern(100000, 1), "201", "{\"ok\":true}"},
        {"GET", "https://127.0.0.1:8443/big?x=1", "", "200", Pattern(300000, 2)},
        {"GET", "http://127.0.0.1:8080/empty", "", "204", ""},
    };
}

// The service's part; the exit code says where it failed.
int PlayService(const IpcPlace& place) {
    PlayedService service;
    if (const int failed = service.Start(place)) return failed;
    IPCControllerClient& engine = service.engine;
    if (!WaitUntil([&] { return engine.gate().Test() == GateState::HeldByOther; }, 20s)) return 12;
    if (!SendExchanges(engine, Exchanges(), 2)) return 13;
    // Keep the objects until the desktop side lets the gate go.
    if (!WaitUntil([&] { return engine.gate().Test() == GateState::Free; }, 30s)) return 14;
    return 0;
}

TEST(IntakeProcess, EveryTransactionOfTheServiceReachesTheSessionFileOnceAndInOrder) {
    IpcFolders folders;
    const test::TempDir& dir = folders.dir;
    const IpcPlace& place = folders.place;
    test::ScopedEnv data("XDG_DATA_HOME", dir / "data");

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(PlayService(place));

    HarnessOptions options;
    options.sessionPath = dir / "session.xml";
    options.stopAfter = Exchanges().size();
    options.quietMs = 200;
    options.settingsPath = dir / "settings.xml";  // missing: the default catalog is sent
    std::string error;
    {
        IPCControllerClient client;
        CaptureHarness harness(client, options);
        ASSERT_TRUE(harness.Start(20000, &error)) << error;
        bool done = WaitUntil([&] { return harness.RunOnce(20); }, 30s);
        EXPECT_TRUE(done) << "captured " << harness.CompletedTransactions();
        harness.DrainQueued(5000);
        harness.Stop();
        ASSERT_TRUE(harness.WriteSession(&error)) << error;
    }
    int status = 0;
    bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 30s);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    TransactionList list;
    ASSERT_TRUE(LoadSessionFile(list, options.sessionPath, &error)) << error;
    std::vector<Exchange> expected = Exchanges();
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].url);
        const HttpTransaction& t = *list[i];
        const Exchange& e = expected[i];
        EXPECT_EQ(t.Id, 2 + i);
        EXPECT_EQ(t.ClientId, 1 + i);
        EXPECT_EQ(t.Url, e.url);
        EXPECT_EQ(t.StatusCode, e.status);
        EXPECT_EQ(t.Request.HeaderText, RequestHead(e));
        EXPECT_EQ(t.Response.HeaderText, ResponseHead(e));
        EXPECT_EQ(t.Request.ContentSizeRaw, static_cast<int>(e.requestBody.size()));
        EXPECT_EQ(t.Response.ContentSizeUnzip, static_cast<int>(e.responseBody.size()));
        EXPECT_TRUE(Body(t.Request) == e.requestBody) << "request body of " << Body(t.Request).size() << " bytes";
        EXPECT_TRUE(Body(t.Response) == e.responseBody) << "response body of " << Body(t.Response).size() << " bytes";
    }
}

// A window on its way out still holds the gate after it stopped reading: the
// service writes one exchange for it into the ring, then the window ends.
// The next window must not show it (a request whose answer may have gone to
// nobody would wait as a row forever); what the service writes for the new
// window is its first row.
int PlayForAWindowThatStoppedReading(const IpcPlace& place, Pipe& written) {
    PlayedService service;
    if (const int failed = service.Start(place)) return failed;
    IPCControllerClient& engine = service.engine;
    {
        auto leaving = CaptureGate::Open(place);
        if (!leaving || !leaving.value().Acquire(kCaptureGateAcquireMs)) return 12;
        if (!GateHeld(engine)) return 13;
        if (!SendExchanges(engine, {{"GET", "http://127.0.0.1:8080/left-unread", "", "200", "old"}}, 2)) return 14;
    }  // the leaving window ends: its gate is free
    if (!written.Send('w')) return 15;
    if (!WaitUntil([&] { return GateHeld(engine); }, 30s)) return 16;
    if (!SendExchanges(engine, {{"GET", "http://127.0.0.1:8080/new-window", "", "200", "new"}}, 3)) return 17;
    if (!WaitUntil([&] { return engine.gate().Test() == GateState::Free; }, 30s)) return 18;
    return 0;
}

TEST(IntakeProcess, AWindowTakesNothingAnEarlierWindowLeftUnread) {
    IpcFolders folders;
    const test::TempDir& dir = folders.dir;
    const IpcPlace& place = folders.place;
    Pipe written;
    pid_t child = ForkChild([&] { return PlayForAWindowThatStoppedReading(place, written); });
    ASSERT_GT(child, 0);
    ASSERT_EQ(written.Receive(), 'w') << "the service never wrote for the leaving window";

    HarnessOptions options;
    options.sessionPath = dir / "session.xml";
    options.settingsPath = dir / "settings.xml";
    std::string error;
    {
        IPCControllerClient client;
        CaptureHarness harness(client, options);
        ASSERT_TRUE(harness.Start(20000, &error)) << error;
        ASSERT_TRUE(WaitUntil(
            [&] {
                harness.RunOnce(20);
                return harness.store().size() >= 1 && harness.store().Records().back()->Response.PayloadBytes > 0 &&
                       harness.store().Records().back()->Url.ends_with("/new-window");
            },
            30s))
            << "the new window's exchange never became a row";
        harness.RunUntilQuiet(100, 5000, 10000);
        harness.DrainQueued(5000);
        std::vector<std::string> urls;
        for (const auto& r : harness.store().Records()) urls.push_back(r->Url);
        EXPECT_EQ(urls, std::vector<std::string>{"http://127.0.0.1:8080/new-window"});
        harness.Stop();
    }
    EXPECT_EQ(WaitChild(child), 0);
}

// Where a service falls silent for longer than the harness's quiet window:
// before its response, as the engine does while it reads a large body into
// memory, or half-way through the body, as a loaded machine can.
enum class SilenceAt { BeforeResponse, InsideBody };

int PlaySlowAnswer(const IpcPlace& place, const Exchange& e, std::chrono::milliseconds silence, SilenceAt at) {
    PlayedService service;
    if (const int failed = service.Start(place)) return failed;
    IPCControllerClient& engine = service.engine;
    if (!WaitUntil([&] { return GateHeld(engine); }, 20s)) return 12;
    std::thread([&] {
        HttpTransactionSender sender(engine);
        NewRequestMessage request;
        request.Key.Id = 2;
        request.Key.Timings.sendStart = 1000;
        request.IsClient = 1;
        request.App = "curl";
        request.Url = e.url;
        request.HeaderText = RequestHead(e);
        request.ProtocolVersion = 11;
        if (!sender.SendNewRequestMessage(request)) return;
        if (at == SilenceAt::BeforeResponse) std::this_thread::sleep_for(silence);
        ResponseMessage response;
        response.Key.Id = 2;
        response.Key.Timings.sendStart = 1000;
        response.Key.Timings.recvEnd = 1050;
        response.StatusCode = e.status;
        response.HeaderText = ResponseHead(e);
        response.ContentSizeRaw = response.ContentSizeUnzip = static_cast<uint32_t>(e.responseBody.size());
        if (!sender.SendResponseMessage(response)) return;
        const auto* body = reinterpret_cast<const uint8_t*>(e.responseBody.data());
        const size_t half = at == SilenceAt::InsideBody ? e.responseBody.size() / 2 : 0;
        if (half != 0 && !sender.SendResponseDataMessages(2, body, half, 1040)) return;
        if (at == SilenceAt::InsideBody) std::this_thread::sleep_for(silence);
        (void)sender.SendResponseDataMessages(2, body + half, e.responseBody.size() - half, 1040);
    }).join();
    if (!WaitUntil([&] { return engine.gate().Test() == GateState::Free; }, 30s)) return 14;
    return 0;
}

// Told to stop while the service still owes a response or the rest of its
// body, the harness keeps the intake open past its quiet window until the
// whole response is in (within its limits); it used to stop after the window
// and lose what was still to come.
void StopAfterSilence(SilenceAt at) {
    IpcFolders folders;
    const test::TempDir& dir = folders.dir;
    const IpcPlace& place = folders.place;
    const Exchange e{"GET", "http://127.0.0.1:8080/big", "", "200", Pattern(200000, 3)};
    constexpr uint32_t kQuietMs = 100;

    pid_t child = ForkChild([&] { return PlaySlowAnswer(place, e, std::chrono::milliseconds(kQuietMs * 8), at); });
    ASSERT_GT(child, 0);
    HarnessOptions options;
    options.sessionPath = dir / "session.xml";
    options.settingsPath = dir / "settings.xml";
    std::string error;
    {
        IPCControllerClient client;
        CaptureHarness harness(client, options);
        ASSERT_TRUE(harness.Start(20000, &error)) << error;
        ASSERT_TRUE(WaitUntil(
            [&] {
                harness.RunOnce(20);
                return harness.store().size() == 1;
            },
            20s));
        harness.RunUntilQuiet(kQuietMs, 20000, 30000);
        harness.DrainQueued(5000);
        ASSERT_EQ(harness.store().size(), 1u);
        const TransactionRecord& r = *harness.store().Records().front();
        EXPECT_EQ(r.Response.HeaderText, ResponseHead(e));
        EXPECT_EQ(r.Response.PayloadBytes, static_cast<int>(e.responseBody.size()));
        harness.Stop();
    }
    EXPECT_EQ(WaitChild(child), 0);
}

TEST(IntakeProcess, StoppingWaitsForAResponseTheServiceStillOwes) {
    for (SilenceAt at : {SilenceAt::BeforeResponse, SilenceAt::InsideBody}) {
        SCOPED_TRACE(at == SilenceAt::BeforeResponse ? "silent before the response" : "silent inside the body");
        StopAfterSilence(at);
    }
}

TEST(IntakeProcess, ShutdownReleasesAReaderWaitingForTheUserInterfaceThread) {
    IpcFolders folders;
    const IpcPlace& place = folders.place;
    IPCControllerServer server;
    ASSERT_TRUE(server.Create(place));
    IPCControllerClient engine;
    ASSERT_TRUE(engine.Connect(place));

    IPCControllerClient desktop;
    QueueUiDispatcher dispatcher(SystemClock::Instance());
    test::RecordingReaderEvents sink;
    HttpReader::NotificationObserver observer(dispatcher, &desktop);
    ASSERT_TRUE(observer.Start(&sink, HttpReader::kQueueAndDrain));
    // The user-interface thread is busy elsewhere: nobody runs the loop, so
    // the notification reader stays in its hand-off.
    std::thread([&] { SendCaptureNotification(engine, CaptureNotification{0, 5, 1, "", 0, "", "", 0}); }).join();
    ASSERT_TRUE(WaitUntil([&] { return dispatcher.PendingTasks() == 1; }, 10s));

    auto shutdown = std::async(std::launch::async, [&] {
        observer.Stop();
        desktop.Disconnect();  // joins the reader threads
        return true;
    });
    ASSERT_EQ(shutdown.wait_for(10s), std::future_status::ready) << "the shutdown deadlocked";
    EXPECT_TRUE(shutdown.get());
    dispatcher.RunPending();
    EXPECT_EQ(sink.calls, std::vector<std::string>{"driver 1"}) << "the notice still reaches the window";
    engine.Disconnect();
    server.Close();
}

// A second harness while the first holds the gate: its start fails, says
// why, and the harness ends. It attaches no reader: a notice the service
// sends meanwhile is the holder's and still waits for it once the refused
// harness is gone (a reader attached before the gate was asked for took it).
int StartBesideAHeldGate(const IpcPlace& place, const std::string& settingsPath) {
    SettingsCollector settings;
    CommandCollector commands;
    IPCControllerServer server;
    if (!server.Create(place)) return 10;
    server.StartObserver(kIpcSettingsChannel, settings);
    server.StartObserver(kIpcEngineCommandChannel, commands);
    IPCControllerClient engine;
    if (!engine.Connect(place)) return 11;
    auto first = CaptureGate::Open(place);
    if (!first || !first.value().Acquire(kCaptureGateAcquireMs)) return 12;
    {
        HarnessOptions options;
        options.settingsPath = settingsPath;
        IPCControllerClient client;
        CaptureHarness harness(client, options);
        std::string error;
        if (harness.Start(20000, &error)) return 13;
        if (error.find("gate") == std::string::npos) return 14;
        bool sent = false;
        std::thread([&] { sent = SendCaptureNotification(engine, CaptureNotification{0, 5, 1, "", 0, "", "", 0}); })
            .join();
        if (!sent) return 15;
    }
    IpcChannel notices;
    if (!notices.Open(place, kIpcHttpNotificationChannel)) return 16;
    if (notices.DiscardFilled() != 1) return 17;
    engine.Disconnect();
    server.Close();
    return 0;
}

TEST(IntakeProcess, AHarnessWhoseStartFailsAtTheGateEnds) {
    IpcFolders folders;
    const test::TempDir& dir = folders.dir;
    const IpcPlace& place = folders.place;
    pid_t child = ForkChild([&] { return StartBesideAHeldGate(place, dir / "settings.xml"); });
    ASSERT_GT(child, 0);
    EXPECT_EQ(WaitChild(child, 60s), 0) << "-1: the harness hung on its way out";
}

}  // namespace
}  // namespace corvane
