#pragma once
// Inflated bytes the capture is handed and keeps. The desktop side holds
// every decoded body and inflated WebSocket message it is sent, so a few
// kilobytes of deflate on the wire, repeated over many bodies, connections
// and servers, would fill its memory. A body or message is kept decoded only
// while it inflates at most kInflatedKeptRatio times its wire size: ordinary
// text and code compress 3 to 15-fold, a bomb about a thousandfold. One past
// it is captured as received (still compressed, marked not decoded) and the
// desktop side decodes it when it is opened. So what the desktop side is
// handed follows the bytes on the wire, whatever the life of a connection or
// a server, and nothing is inflated only to be thrown away: whoever decodes
// stops at the allowance.

#include <algorithm>
#include <cstdint>

namespace corvane::kit {

// The most a kept body or message may inflate, as a multiple of its wire
// size. Past the ordinary (minified JavaScript 3-4-fold, JSON and HTML
// 5-15-fold) with room to spare; a bomb spread over many bodies hands the
// desktop side at most this many times what came on the wire.
inline constexpr uint64_t kInflatedKeptRatio = 32;

// The inflated bytes a body or message of `wireBytes` compressed bytes may
// be kept as (kInflatedKeptRatio times them, saturating).
constexpr uint64_t InflatedKeepAllowance(uint64_t wireBytes) {
    return wireBytes > UINT64_MAX / kInflatedKeptRatio ? UINT64_MAX : wireBytes * kInflatedKeptRatio;
}

// The most a body or message of `wireBytes` is inflated to before it is kept
// as received: the allowance, or the road's own cap when that is smaller.
// Every road that decodes a whole body or message at once asks this.
constexpr uint64_t InflatedKeepLimit(uint64_t wireBytes, uint64_t cap) {
    return std::min(InflatedKeepAllowance(wireBytes), cap);
}

// The same door for a road that inflates as its bytes arrive (an event
// stream): told the wire bytes as they come and each run of inflated bytes
// before it is kept, it refuses for good the run that would take what was
// inflated past the allowance of what came.
class InflatedKeepMeter {
public:
    void AddWire(uint64_t n) { wire_ += n; }
    bool Take(uint64_t n) {
        if (passed_ || n > InflatedKeepAllowance(wire_) - std::min(inflated_, InflatedKeepAllowance(wire_)))
            return !(passed_ = true);
        inflated_ += n;
        return true;
    }
    bool passed() const { return passed_; }
    uint64_t wire() const { return wire_; }
    uint64_t inflated() const { return inflated_; }

private:
    uint64_t wire_ = 0;
    uint64_t inflated_ = 0;
    bool passed_ = false;
};

}  // namespace corvane::kit
