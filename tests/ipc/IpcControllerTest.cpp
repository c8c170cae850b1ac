#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "IpcTestSupport.h"
#include "support/SharedClock.h"
#include "support/TestSupport.h"
#include "ipc/IpcChunk.h"
#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "ipc/IpcRecordSenders.h"
#include "platform/ipc/ReadyMarker.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Collects complete messages from a reader thread.
class CollectingObserver : public IIPCObserver {
public:
    void OnMessage(IpcBuffer& message) override {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(message.view());
        changed_.notify_all();
    }
    bool WaitFor(size_t count, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
};

class IpcControllerTest : public ::testing::Test, public test::IpcFolderFixture {
protected:
    void SetUp() override { EnableLog(); }
};

TEST_F(IpcControllerTest, ConnectNeedsEveryChannelButSettingsResult) {
    const char* channels[] = {kIpcSettingsChannel,         kIpcSettingsResultChannel, kIpcEngineCommandChannel,
                              kIpcHttpNotificationChannel, kIpcConnectionInfoChannel, kIpcHttpTransactionChannel};
    for (int missing = 0; missing < 6; ++missing) {
        SCOPED_TRACE(channels[missing]);
        ASSERT_TRUE(place.Prepare().ok());
        auto gate = CaptureGate::Create(place);
        ASSERT_TRUE(gate.ok());
        IpcChannel created[6];
        for (int c = 0; c < 6; ++c) {
            if (c != missing) {
                ASSERT_TRUE(created[c].Create(place, channels[c], 1));
            }
        }
        IPCControllerClient client;
        client.SetOpenWaitMs(10);
        bool connected = client.Connect(place);
        EXPECT_EQ(connected, missing == 1);
        if (connected) {
            EXPECT_FALSE(client.HasSettingsResultChannel());
        }
        client.Disconnect();
    }
}

// A desktop side waiting for its service asks again many times a second;
// the refusal of the same folder is written once, not at every try.
TEST_F(IpcControllerTest, ARefusedFolderIsLoggedOnceWhileTheClientWaits) {
    ASSERT_EQ(::mkdir(place.folder().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(place.folder().c_str(), 0777), 0);
    IPCControllerClient client;
    for (int i = 0; i < 200; ++i) ASSERT_FALSE(client.Connect(place));
    const std::string log = LogText();
    const std::string line = "IPC folder " + place.folder() + " is not used";
    size_t lines = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

TEST_F(IpcControllerTest, RecordsTravelFromServiceToDesktopAndBack) {
    IPCControllerServer server;
    ASSERT_TRUE(server.Create(place));
    IPCControllerClient desktop;
    ASSERT_TRUE(desktop.Connect(place));
    EXPECT_TRUE(desktop.HasSettingsResultChannel());
    ASSERT_TRUE(desktop.gate().Acquire(kCaptureGateAcquireMs));
    CollectingObserver notifications, commands;
    desktop.StartObserver(kIpcHttpNotificationChannel, notifications);
    server.StartObserver(kIpcEngineCommandChannel, commands);

    // Written from other threads than the connecting one, so the result is the write's.
    bool sent = false;
    std::thread([&] { sent = SendCaptureNotification(desktop, CaptureNotification{0, 5, 1, "", 0, "", "", 0}); })
        .join();
    EXPECT_TRUE(sent);
    std::thread([&] { sent = SendEngineCommand(desktop, EngineCommand{11, 0, 0, "", ""}); }).join();
    EXPECT_TRUE(sent);
    ASSERT_TRUE(notifications.WaitFor(1));
    ASSERT_TRUE(commands.WaitFor(1));
    std::string n = notifications.messages()[0];
    auto decoded = DecodeCaptureNotification(reinterpret_cast<const uint8_t*>(n.data()), n.size());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value.Type, 5u);
    std::string c = commands.messages()[0];
    EXPECT_EQ(DecodeEngineCommand(reinterpret_cast<const uint8_t*>(c.data()), c.size()).value.Command, 11u);
    desktop.Disconnect();
    server.Close();
}

TEST_F(IpcControllerTest, SettingsQueueHoldsAtMost64Documents) {
    IPCControllerServer server;
    ASSERT_TRUE(server.Create(place));
    IPCControllerClient desktop;
    ASSERT_TRUE(desktop.Connect(place));
    EXPECT_FALSE(desktop.QueueSettingsDocument(nullptr, 0));
    // Fill the one Settings slot so that the writer blocks on the first document.
    const uint8_t byte = 1;
    ASSERT_TRUE(WriteIpcMessage(server.channel(kIpcSettingsServer), &byte, 1, IpcWriteOptions{}));
    ASSERT_TRUE(desktop.QueueSettingsDocument(&byte, 1));
    ASSERT_TRUE(test::WaitUntil([&] { return test::SharedWord(server.channel(kIpcSettingsServer).header()->WaitingWriters) == 1; }));
    for (size_t i = 0; i < kIpcSettingsQueueLimit; ++i) ASSERT_TRUE(desktop.QueueSettingsDocument(&byte, 1)) << i;
    EXPECT_FALSE(desktop.QueueSettingsDocument(&byte, 1));
    // A reader drains all of them, so the disconnect does not need its 5 s.
    CollectingObserver settings;
    server.StartObserver(kIpcSettingsChannel, settings);
    EXPECT_TRUE(settings.WaitFor(2 + kIpcSettingsQueueLimit));
    auto start = std::chrono::steady_clock::now();
    desktop.Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_FALSE(desktop.QueueSettingsDocument(&byte, 1));
    server.Close();
}

TEST_F(IpcControllerTest, SendOnTheConnectingThreadOnlyReportsTheStart) {
    IPCControllerServer server;
    ASSERT_TRUE(server.Create(place));
    IPCControllerClient desktop;
    ASSERT_TRUE(desktop.Connect(place));
    IpcBuffer command;
    EncodeEngineCommand(EngineCommand{9, 0, 0, "", ""}, command);
    ASSERT_TRUE(desktop.Send(kIpcEngineCommandClient, command, IpcWriteMode::NoWait, 0));
    ASSERT_TRUE(test::WaitUntil([&] { return test::SharedWord(server.channel(kIpcEngineCommandServer).header()->WriteIndex) == 0 &&
                                             test::SharedWord(*server.channel(kIpcEngineCommandServer).LocateSlot(0).state) == 2; }));
    // The slot is full: the write waits for it (here ten minutes, far past
    // the bound below), yet the connecting thread hears only that it
    // started, at once.
    desktop.SetSlotWaitMs(600000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(desktop.Send(kIpcEngineCommandClient, command, IpcWriteMode::NoWait, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s * test::WaitScale());
    desktop.Disconnect();  // stops the pending write and waits for it
    server.Close();
}

// The desktop program holds the gate itself, so it cannot tell from the gate
// whether the service still reads: the settings writer asks the service's
// ready marker and gives up once the service is gone.
TEST_F(IpcControllerTest, SettingsWriterGivesUpWhenTheServiceDies) {
    IPCControllerServer server;
    ASSERT_TRUE(server.Create(place));
    IPCControllerClient desktop;
    ASSERT_TRUE(desktop.Connect(place));
    ASSERT_TRUE(desktop.gate().Acquire(kCaptureGateAcquireMs));
    const uint8_t byte = 1;
    ASSERT_TRUE(WriteIpcMessage(server.channel(kIpcSettingsServer), &byte, 1, IpcWriteOptions{}));
    ASSERT_TRUE(desktop.QueueSettingsDocument(&byte, 1));
    ASSERT_TRUE(test::WaitUntil([&] { return test::SharedWord(server.channel(kIpcSettingsServer).header()->WaitingWriters) == 1; }));
    server.Close();  // what a crash does to the marker
    auto start = std::chrono::steady_clock::now();
    desktop.Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    std::string log = LogText();
    EXPECT_NE(log.find("Accepted settings IPC document could not be written. size=1"), std::string::npos);
    EXPECT_EQ(log.find("drain timed out"), std::string::npos);
}

// A transaction writer whose desktop program is gone (gate free) gives up
// after one slot wait and leaves the gate unowned.
TEST_F(IpcControllerTest, TransactionWriterStopsWhenTheDesktopProgramIsGone) {
    IPCControllerServer server;
    ASSERT_TRUE(server.Create(place));
    IPCControllerClient serviceClient;
    ASSERT_TRUE(serviceClient.Connect(place));
    IpcChannel& ring = serviceClient.channel(kIpcHttpTransactionClient);
    std::vector<uint8_t> message(100, 1);
    for (uint32_t i = 0; i < kIpcHttpTransactionCapacity; ++i)
        ASSERT_TRUE(WriteIpcMessage(ring, message.data(), message.size(), IpcWriteOptions{}));
    bool sent = true;
    auto start = std::chrono::steady_clock::now();
    std::thread([&] {
        sent = serviceClient.Send(kIpcHttpTransactionClient, message.data(), message.size(), IpcWriteMode::Wait,
                                  kIpcHttpTransactionNoProgressMs);
    }).join();
    EXPECT_FALSE(sent);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(server.gate().Test(), GateState::Free);
    serviceClient.Disconnect();
}

// A desktop program that holds the gate but stops reading: one capture
// thread waits out the limit, the following ones pass at once, and the first
// write after the reader is back says how many were lost. The limit is kept
// on a clock that moves only when the test says: the first write gives up
// only once the clock passes it, and a later write that waited for the
// reader would never end at all, which the bound of each catches.
TEST_F(IpcControllerTest, AStoppedReaderHoldsUpOneWriteNotEveryOne) {
    IPCControllerServer server;
    ASSERT_TRUE(server.Create(place));
    IPCControllerClient serviceClient;
    ASSERT_TRUE(serviceClient.Connect(place));
    test::SharedClock clock;
    serviceClient.SetClock(&clock);
    serviceClient.SetWriteGiveUpMs(1000);
    IPCControllerClient desktop;
    ASSERT_TRUE(desktop.Connect(place));
    ASSERT_TRUE(desktop.gate().Acquire(0));
    IpcChannel& ring = serviceClient.channel(kIpcHttpTransactionClient);
    std::vector<uint8_t> message(100, 1);
    for (uint32_t i = 0; i < kIpcHttpTransactionCapacity; ++i)
        ASSERT_TRUE(WriteIpcMessage(ring, message.data(), message.size(), IpcWriteOptions{}));
    // Off the connecting thread, so each write is made where it is asked for.
    auto send = [&] {
        return std::async(std::launch::async, [&] {
            return serviceClient.Send(kIpcHttpTransactionClient, message.data(), message.size(), IpcWriteMode::Wait,
                                      kIpcHttpTransactionNoProgressMs);
        });
    };
    const auto bound = 60s * test::WaitScale();
    const uint64_t readsBefore = clock.reads();
    auto first = send();
    // Each slot wait that ends reads the clock; two reads past the start
    // mean the write looked at its limit at least once and kept waiting.
    ASSERT_TRUE(test::WaitUntil([&] { return clock.reads() >= readsBefore + 3; }));
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the first write did not wait for the reader";
    clock.Advance(1001);
    ASSERT_EQ(first.wait_for(bound), std::future_status::ready) << "the first write outlived its limit";
    EXPECT_FALSE(first.get());
    const int kLater = 200;
    for (int i = 0; i < kLater; ++i) {
        auto later = send();
        ASSERT_EQ(later.wait_for(bound), std::future_status::ready) << "write " << i << " waited for the stopped reader";
        ASSERT_FALSE(later.get());
    }
    EXPECT_EQ(serviceClient.stall(kIpcHttpTransactionClient).skipped(), static_cast<uint64_t>(kLater));

    CollectingObserver reader;
    desktop.StartObserver(kIpcHttpTransactionChannel, reader);
    ASSERT_TRUE(reader.WaitFor(kIpcHttpTransactionCapacity));
    EXPECT_TRUE(send().get());
    EXPECT_TRUE(reader.WaitFor(kIpcHttpTransactionCapacity + 1));
    EXPECT_NE(LogText().find("IPC reader of Global\\CorvaneIpcHttpTransaction is reading again; 200 messages were "
                             "not written while it was not."),
              std::string::npos)
        << LogText();
    desktop.Disconnect();
    serviceClient.Disconnect();
}

// The desktop program keeps its channels across a restart of the service.
TEST_F(IpcControllerTest, DesktopReaderSurvivesAServiceRestart) {
    auto server = std::make_unique<IPCControllerServer>();
    ASSERT_TRUE(server->Create(place));
    IPCControllerClient desktop;
    ASSERT_TRUE(desktop.Connect(place));
    CollectingObserver transactions;
    desktop.StartObserver(kIpcHttpTransactionChannel, transactions);
    auto writeFromService = [&](uint8_t value) {
        IpcChannel writer;
        if (!writer.Open(place, kIpcHttpTransactionChannel)) return false;
        return WriteIpcMessage(writer, &value, 1, IpcWriteOptions{});
    };
    ASSERT_TRUE(writeFromService(1));
    ASSERT_TRUE(transactions.WaitFor(1));
    server.reset();
    server = std::make_unique<IPCControllerServer>();
    ASSERT_TRUE(server->Create(place));
    ASSERT_TRUE(writeFromService(2));
    ASSERT_TRUE(writeFromService(3));
    ASSERT_TRUE(transactions.WaitFor(3));
    auto got = transactions.messages();
    EXPECT_EQ(got[1], std::string(1, '\2'));
    EXPECT_EQ(got[2], std::string(1, '\3'));
    desktop.Disconnect();
}

// The desktop side reads the service as live only while it holds every
// channel this side opened: a channel given up is enough to read it as gone,
// and a new run that takes the objects over reads as live again.
TEST_F(IpcControllerTest, TheDesktopSideSeesTheServiceGoAndComeBack) {
    IPCControllerClient desktop;
    EXPECT_FALSE(desktop.IsServiceLive()) << "not connected";
    auto server = std::make_unique<IPCControllerServer>();
    ASSERT_TRUE(server->Create(place));
    ASSERT_TRUE(desktop.Connect(place));
    EXPECT_TRUE(desktop.IsServiceLive());
    server->channel(kIpcHttpTransactionServer).Close();
    EXPECT_FALSE(desktop.IsServiceLive()) << "one channel let go";
    server.reset();
    EXPECT_FALSE(desktop.IsServiceLive());
    server = std::make_unique<IPCControllerServer>();
    ASSERT_TRUE(server->Create(place));
    EXPECT_TRUE(desktop.IsServiceLive()) << "the next run took the objects over";
    desktop.Disconnect();
    EXPECT_FALSE(desktop.IsServiceLive()) << "disconnected";
}

// A run of the service in another process that took the objects over reads
// as live, as the last one did; only the number of its start tells the two
// apart, for a desktop side that never looked while neither ran.
TEST_F(IpcControllerTest, TheDesktopSideTellsTwoRunsOfTheServiceApart) {
    IPCControllerClient desktop;
    EXPECT_EQ(desktop.ServiceStart(), 0u) << "not connected";
    auto server = std::make_unique<IPCControllerServer>();
    ASSERT_TRUE(server->Create(place));
    ASSERT_TRUE(desktop.Connect(place));
    const uint64_t first = desktop.ServiceStart();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, ReadyMarker::ProcessStart());
    server.reset();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t next = ::fork();
    if (next == 0) {
        IPCControllerServer other;
        const char said = other.Create(place) ? 'y' : 'n';
        (void)!::write(ready[1], &said, 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(next, 0);
    char said = 0;
    EXPECT_EQ(::read(ready[0], &said, 1), 1);
    EXPECT_EQ(said, 'y') << "the next run could not take the objects over";
    EXPECT_TRUE(desktop.IsServiceLive());
    EXPECT_NE(desktop.ServiceStart(), 0u);
    EXPECT_NE(desktop.ServiceStart(), first) << "the next run reads as the one before";
    ::kill(next, SIGKILL);
    ::waitpid(next, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    desktop.Disconnect();
}

// A window reads how far the service is without opening anything: its
// objects answer while it starts, and it is ready only once it marks that
// its proxy listens. A start that failed leaves its words for the window,
// only once; the next start takes them away.
TEST_F(IpcControllerTest, AWindowSeesWhetherTheServiceListensOrWhyItsStartFailed) {
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    EXPECT_EQ(ReadServiceReadiness(place), ServiceReadiness::Absent);
    auto server = std::make_unique<IPCControllerServer>();
    ASSERT_TRUE(server->Create(place));
    EXPECT_EQ(ReadServiceReadiness(place), ServiceReadiness::Starting);
    ASSERT_TRUE(server->MarkListening());
    EXPECT_EQ(ReadServiceReadiness(place), ServiceReadiness::Listening);
    server.reset();
    EXPECT_EQ(ReadServiceReadiness(place), ServiceReadiness::Absent) << "the mark outlived its service";

    // The next run takes the objects over and fails before it listens.
    server = std::make_unique<IPCControllerServer>();
    ASSERT_TRUE(server->Create(place));
    EXPECT_EQ(ReadServiceReadiness(place), ServiceReadiness::Starting) << "an earlier run's mark reads as this one's";
    const std::string words = "CorvaneSvc: the capture service did not start\n  Port 9 is taken.";
    server->LeaveStartFailure(words);
    server.reset();
    EXPECT_EQ(ReadServiceStartFailure(place, before), words);
    EXPECT_EQ(ReadServiceStartFailure(place, before + 3600), std::nullopt) << "words older than the look";
    server = std::make_unique<IPCControllerServer>();
    ASSERT_TRUE(server->Create(place));
    EXPECT_EQ(ReadServiceStartFailure(place, before), std::nullopt) << "a new start keeps the last one's words";
    // Words past the bound are cut, never read whole.
    server->LeaveStartFailure(std::string(kIpcServiceStartFailureMaxBytes * 2, 'x'));
    EXPECT_EQ(ReadServiceStartFailure(place, before), std::string(kIpcServiceStartFailureMaxBytes, 'x'));
}

}  // namespace
}  // namespace corvane
