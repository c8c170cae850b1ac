// Throughput of the HttpTransaction ring between two processes, beside a
// single-thread memcpy of the same block sizes measured in the same run.
// Prints one line of name=value figures.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ipc/IpcChannel.h"
#include "ipc/IpcChunk.h"
#include "ipc/IpcController.h"
#include "bench/support/Smoke.h"
#include "ipc/IpcWriter.h"

using namespace corvane;

namespace {

constexpr size_t kSmallMessage = 256;
constexpr size_t kLargeMessage = kIpcChunkPayload;  // the largest transaction message
constexpr double kSmallLimitPerSecond = 500000;
constexpr double kLargeLimitRatio = 1.0 / 3.0;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The reader process: takes `count` messages the way a reader thread does.
int ReadMessages(const IpcPlace& place, uint64_t count) {
    IpcChannel channel;
    if (!channel.Open(place, kIpcHttpTransactionChannel, 5000)) return 2;
    IpcChunkAssembly assembly;
    IpcBuffer message;
    uint64_t got = 0;
    uint64_t checksum = 0;
    while (got < count) {
        IpcSlot slot;
        if (!channel.AcquireReadSlot(nullptr, slot)) return 3;
        auto r = ReassembleIpcChunk(assembly, slot.data, kIpcSlotSize, message);
        channel.ReleaseReadSlot(slot);
        if (r == IpcChunkResult::Complete) {
            checksum += message.data()[message.size() - 1];
            ++got;
            message.Clear();
        }
    }
    return checksum == 0 ? 4 : 0;
}

// Seconds from the first write until the reader has taken every message.
double Run(IpcChannel& channel, const IpcPlace& place, size_t size, uint64_t count) {
    pid_t reader = fork();
    if (reader == 0) _exit(ReadMessages(place, count));
    std::vector<uint8_t> payload(size, 0x5a);
    IpcWriteOptions options;
    options.mode = IpcWriteMode::Wait;
    options.peerAlive = [] { return true; };
    auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < count; ++i) {
        payload[0] = static_cast<uint8_t>(i);
        if (!WriteIpcMessage(channel, payload.data(), payload.size(), options)) {
            kill(reader, SIGKILL);
            waitpid(reader, nullptr, 0);
            return -1;
        }
    }
    int status = 0;
    waitpid(reader, &status, 0);
    double elapsed = Seconds(std::chrono::steady_clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

// The same blocks through one memcpy per block: from a ring-sized source into
// one destination, as the reader copies slot payloads out.
double MemcpyMegabytesPerSecond(size_t block, uint64_t count) {
    std::vector<uint8_t> ring(static_cast<size_t>(kIpcHttpTransactionCapacity) * kIpcSlotSize, 0x11);
    std::vector<uint8_t> out(block);
    uint64_t sum = 0;
    auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* from = ring.data() + (i % kIpcHttpTransactionCapacity) * kIpcSlotSize;
        std::memcpy(out.data(), from, block);
        sum += out[i % block];
        asm volatile("" : : "r"(out.data()) : "memory");
    }
    double elapsed = Seconds(std::chrono::steady_clock::now() - start);
    if (sum == 0) std::fprintf(stderr, "memcpy check failed\n");
    return static_cast<double>(block) * static_cast<double>(count) / elapsed / 1e6;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/corvane-ipc-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string folder = pattern;
    IpcPlace place(folder, IpcAccessFor(RunMode::Embedded));
    IpcChannel channel;
    if (!channel.Create(place, kIpcHttpTransactionChannel, kIpcHttpTransactionCapacity)) {
        std::fprintf(stderr, "cannot create the channel in %s\n", folder.c_str());
        return 1;
    }
    const uint64_t smallCount = bench::SmokeOr<uint64_t>(2000000, 20000);
    const uint64_t largeCount = bench::SmokeOr<uint64_t>(200000, 2000);
    double smallSeconds = Run(channel, place, kSmallMessage, smallCount);
    double largeSeconds = Run(channel, place, kLargeMessage, largeCount);
    double memcpyMbps = MemcpyMegabytesPerSecond(kLargeMessage, largeCount * 4);
    channel.Close();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (smallSeconds <= 0 || largeSeconds <= 0) {
        std::fprintf(stderr, "ipc transfer failed\n");
        return 1;
    }
    double smallRate = static_cast<double>(smallCount) / smallSeconds;
    double largeMbps = static_cast<double>(kLargeMessage) * static_cast<double>(largeCount) / largeSeconds / 1e6;
    double ratio = largeMbps / memcpyMbps;
    std::printf(
        "small_msg_bytes=%zu small_msgs_per_s=%.0f small_limit_msgs_per_s=%.0f small_ok=%d large_msg_bytes=%zu "
        "large_mb_per_s=%.1f memcpy_mb_per_s=%.1f large_vs_memcpy=%.3f large_limit_ratio=%.3f large_ok=%d\n",
        kSmallMessage, smallRate, kSmallLimitPerSecond, smallRate >= kSmallLimitPerSecond ? 1 : 0, kLargeMessage,
        largeMbps, memcpyMbps, ratio, kLargeLimitRatio, ratio >= kLargeLimitRatio ? 1 : 0);
    return 0;
}
