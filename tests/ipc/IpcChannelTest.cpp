#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "IpcTestSupport.h"
#include "support/TestSupport.h"
#include "ipc/IpcChannel.h"
#include "ipc/IpcChunk.h"
#include "ipc/IpcWriter.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

class IpcChannelTest : public ::testing::Test, public test::IpcFolderFixture {
protected:
    static constexpr char kName[] = "Global\\TestChan";

    // Writes one small message into the next slot; false when no slot came free.
    static bool WriteOne(IpcChannel& c, uint8_t value, int64_t timeoutMs = 0) {
        IpcSlot slot;
        if (!c.AcquireWriteSlot(timeoutMs, nullptr, slot)) return false;
        WriteIpcChunkHeader(IpcChunkHeader{1, 1, 1, 1}, slot.data);
        slot.data[kIpcChunkHeaderSize] = value;
        c.ReleaseWrittenSlot(slot);
        return true;
    }
    static int ReadOne(IpcChannel& c) {
        IpcSlot slot;
        LocalEvent stop;
        stop.Set();  // one pass: do not wait for a slot that is not filled
        if (!c.AcquireReadSlot(&stop, slot)) return -1;
        int v = slot.data[kIpcChunkHeaderSize];
        c.ReleaseReadSlot(slot);
        return v;
    }
    static uint32_t StateOf(IpcChannel& c, uint32_t index) { return *c.LocateSlot(index).state; }
};

TEST_F(IpcChannelTest, OpenerBeforeTheCreatorFailsAfterItsWait) {
    IpcChannel opener;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(opener.Open(place, kName, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    IpcChannel creator;
    ASSERT_TRUE(creator.Create(place, kName, 1));
    EXPECT_TRUE(opener.Open(place, kName, 50));
    EXPECT_EQ(opener.capacity(), 1u);
    // A second creator would reset a ring in use.
    IpcChannel rival;
    EXPECT_FALSE(rival.Create(place, kName, 1));
}

TEST_F(IpcChannelTest, SingleSlotAlternatesBetweenWriterAndReader) {
    IpcChannel creator, reader;
    ASSERT_TRUE(creator.Create(place, kName, 1));
    ASSERT_TRUE(reader.Open(place, kName));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(WriteOne(creator, static_cast<uint8_t>(10 + i)));
        EXPECT_FALSE(WriteOne(creator, 99, 5));  // the one slot is Filled
        EXPECT_EQ(ReadOne(reader), 10 + i);
        EXPECT_EQ(ReadOne(reader), -1);
        EXPECT_EQ(creator.header()->WriteIndex, 0u);
        EXPECT_EQ(creator.header()->ReadIndex, 0u);
    }
}

TEST_F(IpcChannelTest, IndicesWrapAfterTheLastSlot) {
    IpcChannel creator, reader;
    ASSERT_TRUE(creator.Create(place, kName, 128));
    ASSERT_TRUE(reader.Open(place, kName));
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(WriteOne(creator, static_cast<uint8_t>(i)));
    EXPECT_EQ(creator.header()->WriteIndex, 0u);
    EXPECT_FALSE(WriteOne(creator, 0, 5));
    for (int i = 0; i < 128; ++i) ASSERT_EQ(ReadOne(reader), i);
    EXPECT_EQ(creator.header()->ReadIndex, 0u);
    ASSERT_TRUE(WriteOne(creator, 200));
    EXPECT_EQ(ReadOne(reader), 200);
    EXPECT_EQ(creator.header()->ReadIndex, 1u);
}

// A reader that must not take what was written before it frees every filled
// slot, a full ring too, across the ring's end, without waiting; what is
// written after reaches it in order, and an empty ring gives nothing.
TEST_F(IpcChannelTest, DiscardingFreesWhatIsFilledAndLaterMessagesAreRead) {
    IpcChannel creator, reader;
    ASSERT_TRUE(creator.Create(place, kName, 8));
    ASSERT_TRUE(reader.Open(place, kName));
    EXPECT_EQ(reader.DiscardFilled(), 0u);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(WriteOne(creator, static_cast<uint8_t>(i)));
    ASSERT_EQ(ReadOne(reader), 0);
    // Four left, then the ring filled past its end: eight in all, from slot 1.
    for (int i = 5; i < 9; ++i) ASSERT_TRUE(WriteOne(creator, static_cast<uint8_t>(i)));
    EXPECT_FALSE(WriteOne(creator, 99, 5)) << "the ring is full";
    EXPECT_EQ(reader.DiscardFilled(), 8u);
    EXPECT_EQ(creator.header()->ReadIndex, creator.header()->WriteIndex);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(StateOf(creator, i), static_cast<uint32_t>(IpcSlotState::Free));
    ASSERT_TRUE(WriteOne(creator, 42));
    ASSERT_TRUE(WriteOne(creator, 43));
    EXPECT_EQ(ReadOne(reader), 42);
    EXPECT_EQ(ReadOne(reader), 43);
    EXPECT_EQ(ReadOne(reader), -1);
}

TEST_F(IpcChannelTest, OpenRefusesAHeaderOfAnotherShape) {
    struct Case {
        const char* name;
        uint32_t capacity, slotsPerSegment, slotSize;
    } cases[] = {
        {"capacity 0", 0, 0, kIpcSlotSize},
        {"capacity 129", 129, 129, kIpcSlotSize},
        {"slots per segment 0", 4, 0, kIpcSlotSize},
        {"slots per segment differ", 4, 2, kIpcSlotSize},
        {"slot size", 4, 4, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IpcChannel creator;
        ASSERT_TRUE(creator.Create(place, kName, 4));
        creator.header()->Capacity = c.capacity;
        creator.header()->SlotsPerSegment = c.slotsPerSegment;
        creator.header()->SlotSize = c.slotSize;
        IpcChannel opener;
        EXPECT_FALSE(opener.Open(place, kName, 20));
        EXPECT_FALSE(opener.IsOpen());
    }
}

TEST_F(IpcChannelTest, AnIndexBeyondTheRingFailsWithoutMappingMore) {
    IpcChannel creator, peer;
    ASSERT_TRUE(creator.Create(place, kName, 4));
    ASSERT_TRUE(peer.Open(place, kName));
    creator.header()->WriteIndex = 200;
    creator.header()->ReadIndex = 4;
    // A wait far longer than the bound below: a write that waited for a slot
    // in a ring it cannot place the index in fails the bound, however
    // loaded the machine, and one that does not wait passes it.
    const int64_t kLongWaitMs = 600000;
    int64_t timeout = kLongWaitMs;
    IpcSlot slot;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(peer.AcquireWriteSlot(timeout, nullptr, slot));
    EXPECT_FALSE(peer.AcquireReadSlot(nullptr, slot));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s * test::WaitScale());
    EXPECT_FALSE(std::filesystem::exists(place.PathOf("TestChan_data_1")));
    EXPECT_EQ(peer.LocateSlot(4).data, nullptr);
    EXPECT_NE(peer.LocateSlot(3).data, nullptr);
}

TEST_F(IpcChannelTest, RecreatingTakesOverAndFreesSlotsLeftByADeadProcess) {
    {
        IpcChannel crashed;
        ASSERT_TRUE(crashed.Create(place, kName, 4));
        IpcSlot read, write;
        ASSERT_TRUE(WriteOne(crashed, 1));
        ASSERT_TRUE(crashed.AcquireReadSlot(nullptr, read));  // left Reading
        int64_t t = 0;
        ASSERT_TRUE(crashed.AcquireWriteSlot(t, nullptr, write));  // left Writing
        EXPECT_EQ(StateOf(crashed, 0), static_cast<uint32_t>(IpcSlotState::Reading));
        EXPECT_EQ(StateOf(crashed, 1), static_cast<uint32_t>(IpcSlotState::Writing));
    }
    IpcChannel creator, reader;
    ASSERT_TRUE(creator.Create(place, kName, 4));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(StateOf(creator, i), 0u);
    EXPECT_EQ(creator.header()->WriteIndex, 0u);
    EXPECT_EQ(creator.header()->ReadIndex, 0u);
    ASSERT_TRUE(reader.Open(place, kName));
    ASSERT_TRUE(WriteOne(creator, 5));
    EXPECT_EQ(ReadOne(reader), 5);
}

TEST_F(IpcChannelTest, StoppedReaderReturnsWithoutClaimingASlot) {
    IpcChannel creator, reader;
    ASSERT_TRUE(creator.Create(place, kName, 1));
    ASSERT_TRUE(reader.Open(place, kName));
    LocalEvent stop;
    std::atomic<int> result{-1};
    std::thread t([&] {
        IpcSlot slot;
        result = reader.AcquireReadSlot(&stop, slot) ? 1 : 0;
    });
    ASSERT_TRUE(test::WaitUntil([&] { return test::SharedWord(creator.header()->WaitingReaders) == 1; }));
    stop.Set();
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(StateOf(creator, 0), 0u);
    EXPECT_EQ(creator.header()->WaitingReaders, 0u);
}

TEST_F(IpcChannelTest, StopAllEndsEveryWait) {
    IpcChannel creator, reader;
    ASSERT_TRUE(creator.Create(place, kName, 1));
    ASSERT_TRUE(reader.Open(place, kName));
    std::thread t([&] {
        IpcSlot slot;
        EXPECT_FALSE(reader.AcquireReadSlot(nullptr, slot));
    });
    ASSERT_TRUE(test::WaitUntil([&] { return test::SharedWord(creator.header()->WaitingReaders) == 1; }));
    creator.stopAllEvent().Set();
    t.join();
}

TEST_F(IpcChannelTest, WaitingWriterAndReaderWakeEachOther) {
    IpcChannel creator, reader;
    ASSERT_TRUE(creator.Create(place, kName, 1));
    ASSERT_TRUE(reader.Open(place, kName));
    ASSERT_TRUE(WriteOne(creator, 1));
    std::atomic<bool> written{false};
    std::thread writer([&] { written = WriteOne(creator, 2, 10000); });
    ASSERT_TRUE(test::WaitUntil([&] { return test::SharedWord(creator.header()->WaitingWriters) == 1; }));
    EXPECT_EQ(ReadOne(reader), 1);
    writer.join();
    EXPECT_TRUE(written.load());

    EXPECT_EQ(ReadOne(reader), 2);
    std::atomic<int> got{-1};
    std::thread waitingReader([&] {
        IpcSlot slot;
        if (reader.AcquireReadSlot(nullptr, slot)) {
            got = slot.data[kIpcChunkHeaderSize];
            reader.ReleaseReadSlot(slot);
        }
    });
    EXPECT_TRUE(test::WaitUntil([&] { return test::SharedWord(creator.header()->WaitingReaders) == 1; }));
    EXPECT_TRUE(WriteOne(creator, 3));
    waitingReader.join();
    EXPECT_EQ(got.load(), 3);
}

// A writer waits on a full ring while the reader works through it: it is
// woken once a quarter of the ring is free, not for every slot, then finds
// room for what it writes, and nothing it writes waits for a wake-up lost.
TEST_F(IpcChannelTest, AWriterWaitingOnAFullRingIsWokenOncePerQuarterOfIt) {
    constexpr uint32_t kSlots = 16;
    IpcChannel creator, reader;
    ASSERT_TRUE(creator.Create(place, kName, kSlots));
    ASSERT_TRUE(reader.Open(place, kName));
    for (uint32_t i = 0; i < kSlots; ++i) ASSERT_TRUE(WriteOne(creator, static_cast<uint8_t>(i)));
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; i < 8; ++i) {
            if (!WriteOne(creator, static_cast<uint8_t>(100 + i), 10000)) return;
            ++written;
        }
    });
    auto writerWaits = [&] { return test::SharedWord(creator.header()->WaitingWriters) == 1; };
    ASSERT_TRUE(test::WaitUntil(writerWaits));
    for (uint32_t i = 0; i < kSlots / 4 - 1; ++i) {
        ASSERT_EQ(ReadOne(reader), static_cast<int>(i));
        EXPECT_EQ(reader.writerWakeups(), 0u) << "slot " << i;
    }
    EXPECT_EQ(written.load(), 0);
    ASSERT_EQ(ReadOne(reader), static_cast<int>(kSlots / 4 - 1));
    EXPECT_EQ(reader.writerWakeups(), 1u);
    // Woken once, the writer fills the quarter freed and waits again.
    ASSERT_TRUE(test::WaitUntil([&] { return written.load() == 4 && writerWaits(); }));
    for (uint32_t i = kSlots / 4; i < kSlots; ++i) ASSERT_EQ(ReadOne(reader), static_cast<int>(i));
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(test::WaitUntil([&] { return written.load() > i; }));
        ASSERT_EQ(ReadOne(reader), 100 + i);
    }
    writer.join();
    EXPECT_EQ(written.load(), 8);
}

TEST_F(IpcChannelTest, TwoWritersRacingForOneSlotClaimItOnce) {
    IpcChannel creator;
    ASSERT_TRUE(creator.Create(place, kName, 1));
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> claimed{0};
        std::atomic<bool> go{false};
        auto attempt = [&] {
            while (!go.load()) {
            }
            int64_t t = 0;
            IpcSlot slot;
            if (creator.AcquireWriteSlot(t, nullptr, slot)) ++claimed;
        };
        std::thread a(attempt), b(attempt);
        go = true;
        a.join();
        b.join();
        ASSERT_EQ(claimed.load(), 1) << "round " << round;
        *creator.LocateSlot(0).state = 0;
    }
}

}  // namespace
}  // namespace corvane
