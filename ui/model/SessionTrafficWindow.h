#pragma once
// First send start and last receive end of the client-side transactions since
// the last clear, with the bytes sent and received; the grids and the exports
// compute each transaction's offset from it.

#include <cstdint>

namespace corvane {

struct SessionTrafficWindow {
    int64_t BytesSent = 0;
    int64_t BytesReceived = 0;
    int64_t WindowStart = 0;
    int64_t WindowEnd = 0;
};

}  // namespace corvane
