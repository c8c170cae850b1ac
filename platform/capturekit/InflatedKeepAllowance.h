#pragma once
// Inflated bytes the capture is handed and keeps: the desktop side holds
// every decoded body and inflated WebSocket message it is sent, so a few
// kilobytes of deflate on the wire, repeated, would fill its memory. Each
// connection may hand over so many inflated bytes in its life, and all live
// connections together so many; what would pass either is captured as it was
// received (still compressed, marked not decoded). A connection's bytes count
// in all until it ends. Thread-safe.

#include <cstdint>
#include <mutex>

#include "platform/capturekit/ByteBudget.h"

namespace corvane::kit {

// Inflated bytes one connection hands to the capture over its life.
inline constexpr uint64_t kDefaultInflatedKeptPerConnection = uint64_t{64} << 20;
// Inflated bytes all live connections together have handed to the capture:
// well below the memory at which the desktop program pauses capture, beside
// the wire bytes of what is kept compressed.
inline constexpr uint64_t kDefaultInflatedKeptInAll = uint64_t{256} << 20;

class InflatedKeepAllowance {
public:
    // `all`: shared by every connection (null: only the per-connection bound).
    InflatedKeepAllowance(ByteBudget* all, uint64_t perConnection);
    InflatedKeepAllowance(const InflatedKeepAllowance&) = delete;
    InflatedKeepAllowance& operator=(const InflatedKeepAllowance&) = delete;

    // Counts `bytes` as kept, here and in all; false, with nothing counted,
    // when that would pass either bound.
    bool TryKeep(uint64_t bytes);
    uint64_t kept() const;
    uint64_t limit() const { return limit_; }

private:
    mutable std::mutex mutex_;
    const uint64_t limit_;
    uint64_t kept_ = 0;
    ByteBudget::Reservation share_;  // kept_ in the shared budget, given back when the connection ends
};

}  // namespace corvane::kit
