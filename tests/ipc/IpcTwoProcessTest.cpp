// Two real processes on one ring: the helper processes are forked before the
// test starts any thread, and report through their exit codes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "ipc/HttpTransactionSender.h"
#include "ipc/IpcChunk.h"
#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kChildOpenWaitMs = 10000;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed) & 0xff);
    return bytes;
}

class CollectingObserver : public IIPCObserver {
public:
    void OnMessage(IpcBuffer& message) override {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(message.view());
        changed_.notify_all();
    }
    bool WaitFor(size_t count, std::chrono::milliseconds limit = 60s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::move(messages_);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
};

// Writes on a channel of its own, the way the service's client would.
class ChannelSink : public IpcMessageSink {
public:
    ChannelSink(IpcChannel& channel, IpcPeerLiveness alive) : channel_(channel), alive_(std::move(alive)) {}
    using IpcMessageSink::Send;
    bool Send(int, const uint8_t* message, size_t size, IpcWriteMode mode, uint32_t limit) override {
        IpcWriteOptions o;
        o.mode = mode;
        o.noProgressLimitMs = limit;
        o.peerAlive = alive_;
        return WriteIpcMessage(channel_, message, size, o);
    }

private:
    IpcChannel& channel_;
    IpcPeerLiveness alive_;
};

class IpcTwoProcessTest : public ::testing::Test, public test::IpcFolderFixture {
protected:
    // Reads whatever is filled right now, chunk by chunk, into whole messages.
    static std::vector<std::string> DrainNow(IpcChannel& channel) {
        std::vector<std::string> out;
        IpcChunkAssembly assembly;
        IpcBuffer message;
        LocalEvent once;
        once.Set();
        IpcSlot slot;
        while (channel.AcquireReadSlot(&once, slot)) {
            auto r = ReassembleIpcChunk(assembly, slot.data, kIpcSlotSize, message);
            channel.ReleaseReadSlot(slot);
            if (r == IpcChunkResult::Complete) out.emplace_back(message.view());
        }
        return out;
    }
};

TEST_F(IpcTwoProcessTest, SettingsChannelCarriesMessagesFromOneByteTo16MiB) {
    const size_t sizes[] = {1, 24320, 24321, 16777216};
    pid_t writer = test::ForkChild([&] {
        IpcChannel channel;
        if (!channel.Open(place, kIpcSettingsChannel, kChildOpenWaitMs)) return 2;
        IpcWriteOptions o;
        o.mode = IpcWriteMode::Wait;
        o.peerAlive = [&] { return channel.IsCreatorLive(); };
        for (size_t size : sizes) {
            auto bytes = Pattern(size, static_cast<uint32_t>(size));
            if (!WriteIpcMessage(channel, bytes.data(), bytes.size(), o)) return 3;
        }
        return 0;
    });
    IPCControllerServer service;
    ASSERT_TRUE(service.Create(place));
    CollectingObserver settings;
    service.StartObserver(kIpcSettingsChannel, settings);
    EXPECT_EQ(test::WaitChild(writer, 60s), 0);
    ASSERT_TRUE(settings.WaitFor(4));
    auto got = settings.Take();
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(sizes[i]);
        auto expected = Pattern(sizes[i], static_cast<uint32_t>(sizes[i]));
        ASSERT_EQ(got[i].size(), sizes[i]);
        EXPECT_EQ(got[i], std::string(expected.begin(), expected.end()));
    }
    service.Close();
}

TEST_F(IpcTwoProcessTest, FullSizeTransactionMessagesFromSeveralWriterProcesses) {
    constexpr int kWriters = 4;
    constexpr uint32_t kPerWriter = 150;
    IpcBuffer empty;
    EncodeHttpTransactionMessage(NewRequestMessage{}, empty);
    const size_t emptySize = empty.size();
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(test::ForkChild([&, w] {
            IpcChannel channel;
            if (!channel.Open(place, kIpcHttpTransactionChannel, kChildOpenWaitMs)) return 2;
            auto gate = CaptureGate::Open(place);
            if (!gate) return 3;
            ChannelSink sink(channel, [&] { return gate.value().Test() == GateState::HeldByOther; });
            HttpTransactionSender sender(sink);
            for (uint32_t seq = 0; seq < kPerWriter; ++seq) {
                NewRequestMessage request;
                request.Key.Id = static_cast<uint32_t>(w) * 1000000 + seq;
                request.HeaderText.assign(kHttpTransactionMessageMax - emptySize, static_cast<char>('a' + w));
                if (!sender.SendNewRequestMessage(request)) return 4;
            }
            return 0;
        }));
    }
    IPCControllerServer service;
    ASSERT_TRUE(service.Create(place));
    auto desktopGate = CaptureGate::Open(place);
    ASSERT_TRUE(desktopGate.ok());
    ASSERT_TRUE(desktopGate.value().Acquire(kCaptureGateAcquireMs));
    CollectingObserver transactions;
    service.StartObserver(kIpcHttpTransactionChannel, transactions);
    for (pid_t p : writers) EXPECT_EQ(test::WaitChild(p, 60s), 0);
    ASSERT_TRUE(transactions.WaitFor(kWriters * kPerWriter));
    std::map<uint32_t, uint32_t> nextSeq;
    for (const std::string& m : transactions.Take()) {
        ASSERT_EQ(m.size(), kHttpTransactionMessageMax);
        auto d = DecodeHttpTransactionMessage(reinterpret_cast<const uint8_t*>(m.data()), m.size());
        ASSERT_TRUE(d.ok()) << IpcDecodeStatusText(d.status);
        const auto& request = std::get<NewRequestMessage>(d.value);
        uint32_t writer = request.Key.Id / 1000000;
        EXPECT_EQ(request.Key.Id % 1000000, nextSeq[writer]++) << "writer " << writer;
        EXPECT_EQ(request.HeaderText.find_first_not_of(static_cast<char>('a' + writer)), std::string::npos);
    }
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(nextSeq[static_cast<uint32_t>(w)], kPerWriter);
    service.Close();
}

// The service dies while one of its writers holds a slot; the desktop
// program's open channel goes on working once the service is back.
TEST_F(IpcTwoProcessTest, WriterKilledMidSlotLeavesTheRingUsableAfterTheServiceRestarts) {
    ASSERT_TRUE(place.Prepare().ok());
    auto ready = NamedEvent::Create(place, "Ready", EventReset::Auto);
    auto go = NamedEvent::Create(place, "Go", EventReset::Auto);
    ASSERT_TRUE(ready.ok() && go.ok());
    auto service = [&](int firstValue, int count, bool dieHoldingASlot) {
        return test::ForkChild([&, firstValue, count, dieHoldingASlot] {
            IpcChannel channel;
            if (!channel.Create(place, kIpcHttpTransactionChannel, kIpcHttpTransactionCapacity)) return 2;
            for (int i = 0; i < count; ++i) {
                uint8_t v = static_cast<uint8_t>(firstValue + i);
                if (!WriteIpcMessage(channel, &v, 1, IpcWriteOptions{})) return 3;
            }
            ready.value().Set();
            if (WaitForAnyEvent({go.value().ref()}, 10000) != 0) return 4;
            if (dieHoldingASlot) {
                IpcSlot slot;
                int64_t t = 0;
                if (!channel.AcquireWriteSlot(t, nullptr, slot)) return 5;
                WriteIpcChunkHeader(IpcChunkHeader{1, 1, 1, 1}, slot.data);
                raise(SIGKILL);
            }
            pause();
            return 0;
        });
    };
    pid_t first = service(1, 3, true);
    ASSERT_EQ(WaitForAnyEvent({ready.value().ref()}, 10000), 0);
    IpcChannel desktop;
    ASSERT_TRUE(desktop.Open(place, kIpcHttpTransactionChannel));
    go.value().Set();
    EXPECT_EQ(test::WaitChild(first), -1);
    EXPECT_EQ(DrainNow(desktop), (std::vector<std::string>{"\1", "\2", "\3"}));
    EXPECT_EQ(*desktop.LocateSlot(3).state, static_cast<uint32_t>(IpcSlotState::Writing));
    EXPECT_FALSE(desktop.IsCreatorLive());
    // A program that starts now finds the dead service's objects stale.
    IpcChannel late;
    EXPECT_FALSE(late.Open(place, kIpcHttpTransactionChannel, 20));

    pid_t second = service(10, 5, false);
    ASSERT_EQ(WaitForAnyEvent({ready.value().ref()}, 10000), 0);
    EXPECT_TRUE(desktop.IsCreatorLive());
    EXPECT_EQ(DrainNow(desktop), (std::vector<std::string>{"\12", "\13", "\14", "\15", "\16"}));
    kill(second, SIGKILL);
    test::WaitChild(second);
}

// The desktop program dies holding a slot in the middle of a two-chunk
// message; the restarted service's ring carries whole messages again.
TEST_F(IpcTwoProcessTest, ReaderKilledMidMessageLeavesTheRingUsableAfterTheServiceRestarts) {
    IPCControllerServer service;
    ASSERT_TRUE(service.Create(place));
    pid_t reader = test::ForkChild([&] {
        IpcChannel channel;
        if (!channel.Open(place, kIpcSettingsChannel)) return 2;
        IpcSlot slot;
        if (!channel.AcquireReadSlot(nullptr, slot)) return 3;
        channel.ReleaseReadSlot(slot);
        if (!channel.AcquireReadSlot(nullptr, slot)) return 4;
        raise(SIGKILL);  // holding the second chunk
        return 0;
    });
    auto message = Pattern(kIpcChunkPayload + 1, 5);
    IpcWriteOptions o;
    o.mode = IpcWriteMode::Wait;
    o.peerAlive = [] { return true; };
    o.noProgressLimitMs = 10000;
    EXPECT_TRUE(WriteIpcMessage(service.channel(kIpcSettingsServer), message.data(), message.size(), o));
    EXPECT_EQ(test::WaitChild(reader), -1);
    EXPECT_EQ(*service.channel(kIpcSettingsServer).LocateSlot(0).state, static_cast<uint32_t>(IpcSlotState::Reading));
    uint8_t byte = 1;
    EXPECT_FALSE(WriteIpcMessage(service.channel(kIpcSettingsServer), &byte, 1, IpcWriteOptions{}));

    service.Close();
    ASSERT_TRUE(service.Create(place));
    CollectingObserver settings;
    service.StartObserver(kIpcSettingsChannel, settings);
    std::thread writer([&] {
        IpcChannel channel;
        ASSERT_TRUE(channel.Open(place, kIpcSettingsChannel));
        EXPECT_TRUE(WriteIpcMessage(channel, message.data(), message.size(), o));
    });
    writer.join();
    ASSERT_TRUE(settings.WaitFor(1));
    auto got = settings.Take();
    EXPECT_EQ(got[0], std::string(message.begin(), message.end()));
    service.Close();
}

}  // namespace
}  // namespace corvane
