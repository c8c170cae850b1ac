#include "ipc/IpcChunk.h"

#include <cstring>
#include <new>
#include <utility>

#include "ipc/IpcChannel.h"

namespace corvane {

namespace {

int32_t LoadI32(const uint8_t* p) {
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return static_cast<int32_t>(v);
}

void StoreI32(uint8_t* p, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

IpcChunkHeader ReadIpcChunkHeader(const uint8_t* b) {
    return IpcChunkHeader{LoadI32(b), LoadI32(b + 4), LoadI32(b + 8), LoadI32(b + 12)};
}

void WriteIpcChunkHeader(const IpcChunkHeader& h, uint8_t* b) {
    StoreI32(b, h.ChunkIndex);
    StoreI32(b + 4, h.ChunkCount);
    StoreI32(b + 8, h.ChunkLength);
    StoreI32(b + 12, h.TotalLength);
}

void IpcChunkAssembly::Reset() {
    nextIndex = 0;
    chunkCount = 0;
    totalLength = 0;
    bytes.Clear();
}

IpcChunkResult ReassembleIpcChunk(IpcChunkAssembly& a, const uint8_t* slot, size_t slotLength, IpcBuffer& out) {
    auto discard = [&] {
        a.Reset();
        return IpcChunkResult::Discarded;
    };
    if (!slot || slotLength < kIpcChunkHeaderSize || slotLength > kIpcSlotSize) return discard();
    // The header is read once: the slot may be shared with a faulty writer.
    const IpcChunkHeader h = ReadIpcChunkHeader(slot);
    if (h.TotalLength <= 0 || static_cast<uint32_t>(h.TotalLength) > a.maxMessage) return discard();
    if (h.ChunkLength < 1 || static_cast<uint32_t>(h.ChunkLength) > kIpcChunkPayload) return discard();
    if (slotLength - kIpcChunkHeaderSize < static_cast<size_t>(h.ChunkLength)) return discard();
    if (h.ChunkIndex <= 0 || h.ChunkIndex > h.ChunkCount) return discard();
    if (static_cast<uint32_t>(h.ChunkCount) != IpcChunkCountFor(static_cast<size_t>(h.TotalLength))) return discard();
    const int32_t lastLength = h.TotalLength - (h.ChunkCount - 1) * static_cast<int32_t>(kIpcChunkPayload);
    if (h.ChunkLength != (h.ChunkIndex < h.ChunkCount ? static_cast<int32_t>(kIpcChunkPayload) : lastLength))
        return discard();

    if (h.ChunkIndex == 1) {
        a.Reset();
        a.chunkCount = h.ChunkCount;
        a.totalLength = h.TotalLength;
        a.nextIndex = 1;
    } else if (a.nextIndex == 0 || h.ChunkIndex != a.nextIndex || h.ChunkCount != a.chunkCount ||
               h.TotalLength != a.totalLength) {
        return discard();
    }
    try {
        a.bytes.Append(slot + kIpcChunkHeaderSize, static_cast<size_t>(h.ChunkLength));
    } catch (const std::bad_alloc&) {
        return discard();
    }
    if (h.ChunkIndex < h.ChunkCount) {
        ++a.nextIndex;
        return IpcChunkResult::NeedMore;
    }
    if (a.bytes.size() != static_cast<size_t>(a.totalLength)) return discard();
    // Swapping hands the bytes over and keeps the old storage for the next message.
    out.Clear();
    std::swap(out, a.bytes);
    out.SetPosition(0);
    a.Reset();
    return IpcChunkResult::Complete;
}

}  // namespace corvane
