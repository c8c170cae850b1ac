#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IpcTestSupport.h"
#include "ipc/IpcChannel.h"
#include "ipc/IpcChunk.h"
#include "ipc/IpcWriter.h"
#include "platform/base/Clock.h"

namespace corvane {
namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class IpcWriterTest : public ::testing::Test, public test::IpcFolderFixture {
protected:
    void SetUp() override {
        EnableLog();
        ASSERT_TRUE(channel.Create(place, "Global\\Writer", 1));
        ASSERT_TRUE(reader.Open(place, "Global\\Writer"));
    }
    bool FreeOneSlot() {
        IpcSlot slot;
        LocalEvent once;
        once.Set();
        if (!reader.AcquireReadSlot(&once, slot)) return false;
        reader.ReleaseReadSlot(slot);
        return true;
    }
    IpcWriteOptions WaitingOptions() {
        IpcWriteOptions o;
        o.mode = IpcWriteMode::Wait;
        o.noProgressLimitMs = 120000;
        o.clock = &clock;
        o.slotWaitMs = 1;  // the real slot wait; the clock says how long it "took"
        return o;
    }
    // Waiting options whose liveness probe, one after each empty slot wait,
    // is counted in `probed` and moves the clock by 10 s, so the writer sees
    // minutes pass without any real waiting; `onProbe` runs after that.
    IpcWriteOptions ProbingOptions(std::function<void()> onProbe = {}) {
        IpcWriteOptions o = WaitingOptions();
        o.peerAlive = [this, onProbe] {
            ++probed;
            clock.Advance(10000);
            if (onProbe) onProbe();
            return true;
        };
        return o;
    }

    IpcChannel channel, reader;
    FakeClock clock{5000000, 5000000};
    const uint8_t one = 7;
    int probed = 0;
};

// Each liveness probe follows an empty slot wait; the probe moves the clock
// by 10 s, so the writer sees 120 s pass without any real waiting.
TEST_F(IpcWriterTest, WaitingWriterGivesUpAfter120sWithoutProgressAndSaysSoEvery30s) {
    ASSERT_TRUE(WriteIpcMessage(channel, &one, 1, IpcWriteOptions{}));
    IpcWriteOptions o = ProbingOptions();
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_EQ(probed, 12);
    std::string log = LogText();
    EXPECT_EQ(Count(log, "HTTP transaction IPC write is still waiting for reader space. packetSize=17"), 3u);
    EXPECT_EQ(Count(log, "IPC write gave up: no reader progress for 120000 ms. packetSize=17, written=0 of 1"), 1u);
}

TEST_F(IpcWriterTest, ProgressOnAnyChunkRestartsTheLimit) {
    ASSERT_TRUE(WriteIpcMessage(channel, &one, 1, IpcWriteOptions{}));
    std::vector<uint8_t> message(kIpcChunkPayload + 1, 0x33);
    int probes = 0;
    IpcWriteOptions o = WaitingOptions();
    o.peerAlive = [&] {
        ++probes;
        clock.Advance(10000);
        // At 110 s the reader takes one slot: the first chunk goes in, and
        // the second waits a fresh 120 s.
        if (probes == 11) {
            EXPECT_TRUE(FreeOneSlot());
        }
        return true;
    };
    EXPECT_FALSE(WriteIpcMessage(channel, message.data(), message.size(), o));
    EXPECT_EQ(probes, 11 + 12);
    EXPECT_EQ(Count(LogText(), "packetSize=17, written=24320 of 24321"), 1u);
}

TEST_F(IpcWriterTest, WriterWhoseReaderIsGoneStopsAfterOneSlotWait) {
    ASSERT_TRUE(WriteIpcMessage(channel, &one, 1, IpcWriteOptions{}));
    int probes = 0;
    IpcWriteOptions o = WaitingOptions();
    o.peerAlive = [&] {
        ++probes;
        return false;
    };
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_EQ(probes, 1);
    // Without any liveness test a waiting writer cannot wait either.
    o.peerAlive = nullptr;
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
}

TEST_F(IpcWriterTest, NoWaitModeAndStopNeverAskForLiveness) {
    ASSERT_TRUE(WriteIpcMessage(channel, &one, 1, IpcWriteOptions{}));
    int probes = 0;
    IpcWriteOptions o = WaitingOptions();
    o.peerAlive = [&] {
        ++probes;
        return true;
    };
    o.mode = IpcWriteMode::NoWait;
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    o.mode = IpcWriteMode::Wait;
    LocalEvent stop;
    stop.Set();
    o.stop = &stop;
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_EQ(probes, 0);
    // The header's stop flag ends a waiting writer too.
    o.stop = nullptr;
    channel.header()->Flags = kIpcHeaderFlagStop;
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_EQ(probes, 1);
}

// A reader that holds the gate but reads nothing: the first write waits out
// the limit, later ones only look at the slot until the reader frees one.
TEST_F(IpcWriterTest, AfterOneGiveUpLaterWritesDoNotWaitUntilTheReaderReadsAgain) {
    ASSERT_TRUE(WriteIpcMessage(channel, &one, 1, IpcWriteOptions{}));
    IpcReaderStall stall;
    IpcWriteOptions o = ProbingOptions();
    o.stall = &stall;
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_EQ(probed, 12);
    EXPECT_TRUE(stall.IsStalled());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_EQ(probed, 12) << "skipped writes neither wait nor ask for the reader";
    EXPECT_EQ(stall.skipped(), 3u);

    ASSERT_TRUE(FreeOneSlot());
    EXPECT_TRUE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_FALSE(stall.IsStalled());
    EXPECT_EQ(stall.skipped(), 0u);
    EXPECT_EQ(Count(LogText(), "IPC reader of Global\\Writer is reading again; 3 messages were not written while it "
                               "was not."),
              1u);
    // The reader showed progress: the next full ring is waited for again.
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_EQ(probed, 24);
}

// A reader that runs again is back as soon as it claims a slot, before it has
// handed one back: the write that comes right then waits for the room instead
// of being dropped, so capture resumes with the first exchange after it.
TEST_F(IpcWriterTest, AStalledReaderThatMovesAgainIsWaitedForBeforeItFreesASlot) {
    ASSERT_TRUE(WriteIpcMessage(channel, &one, 1, IpcWriteOptions{}));
    IpcReaderStall stall;
    IpcSlot held;
    IpcWriteOptions o = ProbingOptions([&] {
        if (probed == 14) reader.ReleaseReadSlot(held);  // the reader finishes with it
    });
    o.stall = &stall;
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    ASSERT_TRUE(stall.IsStalled());
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_EQ(stall.skipped(), 1u);

    LocalEvent once;
    once.Set();
    ASSERT_TRUE(reader.AcquireReadSlot(&once, held));  // it reads, the ring still full
    EXPECT_TRUE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_EQ(probed, 14) << "the write waited for the slot the reader was still reading";
    EXPECT_FALSE(stall.IsStalled());
    EXPECT_EQ(Count(LogText(), "IPC reader of Global\\Writer is reading again; 1 messages were not written while it "
                               "was not."),
              1u);
}

// Writers already waiting when another gives up stop at their next slot
// wait; a no-wait write that finds no slot stalls the channel as well.
TEST_F(IpcWriterTest, AGiveUpElsewhereEndsAWaitAndNoWaitWritesStallToo) {
    ASSERT_TRUE(WriteIpcMessage(channel, &one, 1, IpcWriteOptions{}));
    IpcReaderStall stall;
    IpcWriteOptions o = ProbingOptions([&] {
        if (probed == 3) stall.GaveUp(channel.WritePosition());  // another writer reached the limit
    });
    o.stall = &stall;
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, o));
    EXPECT_EQ(probed, 3);
    EXPECT_EQ(stall.skipped(), 1u);

    IpcReaderStall noticeStall;
    IpcWriteOptions n;
    n.stall = &noticeStall;
    n.slotWaitMs = 1;
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, n));
    EXPECT_TRUE(noticeStall.IsStalled());
    EXPECT_EQ(noticeStall.skipped(), 0u);
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 1, n));
    EXPECT_EQ(noticeStall.skipped(), 1u);
}

TEST_F(IpcWriterTest, SizesOutsideOneByteTo16MiBAreRefused) {
    EXPECT_FALSE(WriteIpcMessage(channel, &one, 0, IpcWriteOptions{}));
    EXPECT_FALSE(WriteIpcMessage(channel, &one, kIpcMaxMessage + 1, IpcWriteOptions{}));  // never read
    EXPECT_FALSE(WriteIpcMessage(channel, nullptr, 1, IpcWriteOptions{}));
    EXPECT_EQ(channel.header()->WriteIndex, 0u);
    EXPECT_EQ(*channel.LocateSlot(0).state, 0u);
}

}  // namespace
}  // namespace corvane
