#pragma once
// The client end of the MCP socket, as the bridge opens it: the socket must
// be this user's (by its file owner and by the peer's credentials), and the
// server's greeting byte must arrive within the wait, else every instance is
// busy.

#include <cstdint>
#include <string>

#include "platform/base/UniqueFd.h"

namespace corvane {

// Error numbers the bridge reports under the names clients already know.
constexpr uint32_t kMcpErrorAccessDenied = 5;
constexpr uint32_t kMcpErrorPipeBusy = 231;

struct McpConnectResult {
    UniqueFd fd;         // connected and greeted, or invalid
    uint32_t error = 0;  // 0, kMcpErrorPipeBusy, kMcpErrorAccessDenied, else errno
};

McpConnectResult ConnectMcpSocket(const std::string& path, uint32_t greetingWaitMs);

}  // namespace corvane
