#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipc/IpcBuffer.h"
#include "ipc/IpcChannel.h"
#include "ipc/IpcChunk.h"

namespace corvane {
namespace {

TEST(IpcBufferTest, NumbersAreLittleEndianAndStringsCountedBytes) {
    IpcBuffer b;
    b.AppendU32(0x04030201);
    b.AppendU64(0x0c0b0a0908070605ull);
    b.AppendString("hi");
    const uint8_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 2, 0, 0, 0, 'h', 'i'};
    ASSERT_EQ(b.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(b.data(), expected, sizeof(expected)), 0);
}

TEST(IpcBufferTest, ReadsThatDoNotFitLeaveThePosition) {
    const uint8_t bytes[] = {9, 0, 0, 0, 'a', 'b', 'c', 1, 2};
    IpcBuffer b = IpcBuffer::Borrow(bytes, sizeof(bytes));
    EXPECT_FALSE(b.owns());
    // The length word says 9 but only 5 bytes follow: empty string, position
    // just past the length word.
    EXPECT_EQ(b.ReadString(), "");
    EXPECT_EQ(b.position(), 4u);
    uint64_t v64 = 0;
    EXPECT_FALSE(b.ReadU64(v64));
    EXPECT_EQ(b.position(), 4u);
    uint32_t v32 = 0;
    EXPECT_TRUE(b.ReadU32(v32));
    EXPECT_EQ(v32, 0x01636261u);
    char dest[4] = {'x', 'x', 'x', 'x'};
    b.ReadBytes(dest, 4);  // one byte left: zero-filled, position kept
    EXPECT_EQ(std::memcmp(dest, "\0\0\0\0", 4), 0);
    EXPECT_EQ(b.position(), 8u);
    EXPECT_FALSE(b.ReadU32(v32));
    EXPECT_EQ(b.ReadString(), "");
    EXPECT_EQ(b.position(), 8u);
}

TEST(IpcBufferTest, AppendToBorrowedBufferCopiesFirst) {
    const char text[] = "abc";
    IpcBuffer b = IpcBuffer::Borrow(text, 3);
    b.SetPosition(3);
    b.Append("de", 2);
    EXPECT_TRUE(b.owns());
    EXPECT_EQ(b.view(), "abcde");
    IpcBuffer copy = b;
    b.Clear();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.Append(nullptr, 5), 0u);
    EXPECT_EQ(copy.view(), "abcde");
    IpcBuffer borrowedCopy = IpcBuffer::Borrow(text, 3);
    IpcBuffer owned = borrowedCopy;
    EXPECT_TRUE(owned.owns());
    EXPECT_NE(owned.data(), reinterpret_cast<const uint8_t*>(text));
    EXPECT_EQ(owned.view(), "abc");
}

TEST(IpcBufferTest, GrowsAcrossManyAppendsAndKeepsEveryByte) {
    IpcBuffer b;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        std::string piece(static_cast<size_t>(i % 37 + 1), static_cast<char>('a' + i % 26));
        b.Append(piece);
        expected += piece;
    }
    EXPECT_EQ(b.view(), expected);
    EXPECT_EQ(b.position(), expected.size());
}

// Slot images the way a writer lays them out.
std::vector<uint8_t> Slot(int32_t index, int32_t count, int32_t length, int32_t total, uint8_t fill = 0x5a) {
    std::vector<uint8_t> s(kIpcSlotSize, 0);
    WriteIpcChunkHeader(IpcChunkHeader{index, count, length, total}, s.data());
    if (length > 0) std::memset(s.data() + kIpcChunkHeaderSize, fill, std::min<size_t>(length, kIpcChunkPayload));
    return s;
}

IpcChunkResult Feed(IpcChunkAssembly& a, const std::vector<uint8_t>& slot, IpcBuffer& out) {
    return ReassembleIpcChunk(a, slot.data(), slot.size(), out);
}

TEST(IpcChunkTest, SizesAtTheChunkBoundaries) {
    struct Case {
        size_t total;
        uint32_t chunks;
    } cases[] = {{1, 1}, {24320, 1}, {24321, 2}, {48640, 2}, {48641, 3}, {16777216, 690}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(IpcChunkCountFor(c.total), c.chunks);
    }
}

TEST(IpcChunkTest, TwoChunkMessageIsReassembled) {
    IpcChunkAssembly a;
    IpcBuffer out;
    EXPECT_EQ(Feed(a, Slot(1, 2, 24320, 24321, 1), out), IpcChunkResult::NeedMore);
    EXPECT_EQ(Feed(a, Slot(2, 2, 1, 24321, 2), out), IpcChunkResult::Complete);
    ASSERT_EQ(out.size(), 24321u);
    EXPECT_EQ(out.position(), 0u);
    EXPECT_EQ(out.data()[0], 1);
    EXPECT_EQ(out.data()[24320], 2);
    EXPECT_EQ(a.nextIndex, 0);
}

TEST(IpcChunkTest, RefusedChunksDropTheMessageUnderAssembly) {
    struct Case {
        const char* name;
        std::vector<uint8_t> slot;
    } cases[] = {
        {"length disagrees with total", Slot(2, 2, 2, 24321)},
        {"count disagrees with total", Slot(2, 3, 1, 24321)},
        {"index beyond count", Slot(3, 2, 1, 24321)},
        {"index 0", Slot(0, 2, 1, 24321)},
        {"total too large", Slot(2, 691, 1, 16777217)},
        {"total negative", Slot(2, 2, 1, -5)},
        {"length above payload", Slot(2, 2, 24321, 48641)},
        {"skipped index", Slot(3, 3, 1, 48641)},
        {"other total", Slot(2, 2, 24320, 48640)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IpcChunkAssembly a;
        IpcBuffer out;
        ASSERT_EQ(Feed(a, Slot(1, 2, 24320, 24321), out), IpcChunkResult::NeedMore);
        EXPECT_EQ(Feed(a, c.slot, out), IpcChunkResult::Discarded);
        EXPECT_EQ(a.nextIndex, 0);
        // The message's real last chunk now has nothing to join.
        EXPECT_EQ(Feed(a, Slot(2, 2, 1, 24321), out), IpcChunkResult::Discarded);
    }
}

TEST(IpcChunkTest, ShortSlotIsRefused) {
    IpcChunkAssembly a;
    IpcBuffer out;
    auto s = Slot(1, 1, 100, 100);
    EXPECT_EQ(ReassembleIpcChunk(a, s.data(), 15, out), IpcChunkResult::Discarded);
    EXPECT_EQ(ReassembleIpcChunk(a, s.data(), 16 + 99, out), IpcChunkResult::Discarded);
    EXPECT_EQ(ReassembleIpcChunk(a, nullptr, 200, out), IpcChunkResult::Discarded);
    EXPECT_EQ(ReassembleIpcChunk(a, s.data(), 16 + 100, out), IpcChunkResult::Complete);
}

// A writer that failed after its first chunk must not take the next message
// down with it.
TEST(IpcChunkTest, FirstChunkDuringAssemblyStartsANewMessage) {
    IpcChunkAssembly a;
    IpcBuffer out;
    ASSERT_EQ(Feed(a, Slot(1, 3, 24320, 50000, 7), out), IpcChunkResult::NeedMore);
    EXPECT_EQ(Feed(a, Slot(1, 1, 10, 10, 9), out), IpcChunkResult::Complete);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out.data()[0], 9);
    ASSERT_EQ(Feed(a, Slot(1, 2, 24320, 24330, 3), out), IpcChunkResult::NeedMore);
    ASSERT_EQ(Feed(a, Slot(1, 2, 24320, 24321, 4), out), IpcChunkResult::NeedMore);
    EXPECT_EQ(Feed(a, Slot(2, 2, 1, 24321, 5), out), IpcChunkResult::Complete);
    EXPECT_EQ(out.size(), 24321u);
    EXPECT_EQ(out.data()[0], 4);
}

}  // namespace
}  // namespace corvane
