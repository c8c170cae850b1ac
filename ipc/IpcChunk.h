#pragma once
// Messages of 1 byte to 16 MiB travel as chunks, one per ring slot: a 16-byte
// header (four little-endian i32) and up to 24320 payload bytes.

#include <cstddef>
#include <cstdint>

#include "ipc/IpcBuffer.h"

namespace corvane {

inline constexpr uint32_t kIpcChunkHeaderSize = 16;
inline constexpr uint32_t kIpcChunkPayload = 24320;
inline constexpr uint32_t kIpcMaxMessage = 16777216;

struct IpcChunkHeader {
    int32_t ChunkIndex;   // 1-based
    int32_t ChunkCount;   // ceil(TotalLength / 24320)
    int32_t ChunkLength;  // 24320 but in the last chunk
    int32_t TotalLength;  // 1 .. 16777216
};

IpcChunkHeader ReadIpcChunkHeader(const uint8_t* bytes);
void WriteIpcChunkHeader(const IpcChunkHeader& h, uint8_t* bytes);
inline uint32_t IpcChunkCountFor(size_t total) {
    return static_cast<uint32_t>((total + kIpcChunkPayload - 1) / kIpcChunkPayload);
}

// One per reader: the message being put together.
struct IpcChunkAssembly {
    uint32_t maxMessage = kIpcMaxMessage;
    int32_t nextIndex = 0;  // 0: nothing under assembly
    int32_t chunkCount = 0;
    int32_t totalLength = 0;
    IpcBuffer bytes;
    void Reset();
};

enum class IpcChunkResult { Discarded = 0, NeedMore = 1, Complete = 2 };

// Checks one slot's chunk and adds it to the assembly. A chunk that breaks any
// rule drops the partial message. A first chunk always starts a new message,
// so a writer that failed part-way costs only its own message.
IpcChunkResult ReassembleIpcChunk(IpcChunkAssembly& assembly, const uint8_t* slot, size_t slotLength,
                                  IpcBuffer& out);

}  // namespace corvane
