#include "ipc/IpcWriter.h"

#include <algorithm>
#include <cstring>

#include "ipc/IpcChunk.h"
#include "platform/base/DiagnosticSink.h"

namespace corvane {

IpcWriteProgress::IpcWriteProgress(const Clock& clock, uint32_t noProgressLimitMs)
    : clock_(clock), limitMs_(noProgressLimitMs), lastProgress_(clock.TickCount()), lastLog_(lastProgress_) {}

void IpcWriteProgress::Progressed() { lastProgress_ = clock_.TickCount(); }

bool IpcWriteProgress::MayKeepWaiting(uint32_t packetSize, size_t writtenBytes, size_t messageSize) {
    uint32_t now = clock_.TickCount();
    uint32_t idle = now - lastProgress_;
    if (limitMs_ != 0 && idle >= limitMs_) {
        LogDiagnostic("IPC write gave up: no reader progress for %lu ms. packetSize=%lu, written=%d of %d",
                      static_cast<unsigned long>(idle), static_cast<unsigned long>(packetSize),
                      static_cast<int>(writtenBytes), static_cast<int>(messageSize));
        return false;
    }
    if (now - lastLog_ >= kIpcStillWaitingLogMs) {
        LogDiagnostic("HTTP transaction IPC write is still waiting for reader space. packetSize=%lu",
                      static_cast<unsigned long>(packetSize));
        lastLog_ = now;
    }
    return true;
}

bool IpcReaderStall::Recovered(bool claimed, uint64_t writePosition, uint64_t& skipped) {
    if (!stalled_.load() || (!claimed && writePosition == positionAtGiveUp_.load())) return false;
    if (!stalled_.exchange(false)) return false;
    skipped = skipped_.exchange(0);
    return true;
}

namespace {

void ReportRecovery(const IpcChannel& channel, IpcReaderStall& stall, bool claimed) {
    uint64_t skipped = 0;
    if (stall.Recovered(claimed, channel.WritePosition(), skipped))
        LogDiagnostic("IPC reader of %s is reading again; %llu messages were not written while it was not.",
                      channel.name().c_str(), static_cast<unsigned long long>(skipped));
}

}  // namespace

bool WriteIpcMessage(IpcChannel& channel, const uint8_t* message, size_t size, const IpcWriteOptions& options) {
    if (!message || size == 0 || size > kIpcMaxMessage) return false;
    const Clock& clock = options.clock ? *options.clock : SystemClock::Instance();
    IpcWriteProgress progress(clock, options.noProgressLimitMs);
    IpcReaderStall* stall = options.stall;
    const uint32_t count = IpcChunkCountFor(size);
    size_t written = 0;
    for (uint32_t index = 1; index <= count; ++index) {
        const uint32_t payload = static_cast<uint32_t>(std::min<size_t>(size - written, kIpcChunkPayload));
        const uint32_t packetSize = kIpcChunkHeaderSize + payload;
        IpcSlot slot;
        for (;;) {
            bool claimed = false;
            if (stall) ReportRecovery(channel, *stall, false);
            // A stalled reader gets one look at its slot, no wait.
            int64_t remaining = stall && stall->IsStalled() ? 0 : options.slotWaitMs;
            for (;;) {
                if (channel.AcquireWriteSlot(remaining, options.stop, slot)) {
                    claimed = true;
                    break;
                }
                if (remaining == 0 || !slot.data || !channel.IsOpen() || channel.IsStopAllSignalled() ||
                    (options.stop && options.stop->IsSignalled()))
                    break;
            }
            if (claimed) break;
            if (stall && stall->IsStalled()) {
                stall->Skipped();
                return false;
            }
            if (options.mode == IpcWriteMode::NoWait) {
                if (stall) stall->GaveUp(channel.WritePosition());
                return false;
            }
            if ((options.stop && options.stop->IsSignalled()) || !options.peerAlive) return false;
            if (!options.peerAlive()) return false;
            if (!channel.IsOpen() || (channel.HeaderFlags() & kIpcHeaderFlagStop)) return false;
            if (!progress.MayKeepWaiting(packetSize, written, size)) {
                if (stall) stall->GaveUp(channel.WritePosition());
                return false;
            }
        }
        IpcChunkHeader h{static_cast<int32_t>(index), static_cast<int32_t>(count), static_cast<int32_t>(payload),
                         static_cast<int32_t>(size)};
        WriteIpcChunkHeader(h, slot.data);
        std::memcpy(slot.data + kIpcChunkHeaderSize, message + written, payload);
        channel.ReleaseWrittenSlot(slot);
        written += payload;
        progress.Progressed();
        if (stall) ReportRecovery(channel, *stall, true);
    }
    return true;
}

}  // namespace corvane
