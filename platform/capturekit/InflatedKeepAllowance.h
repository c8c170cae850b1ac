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

}  // namespace corvane::kit
