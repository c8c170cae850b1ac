#pragma once
// The bridge between an MCP client's standard input and output and the
// desktop program's MCP socket. It relays bytes unchanged; only when the
// socket cannot be reached does it look at the client's first request, to
// answer it with an error that names the cause and the next step.

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// How long the bridge waits for a free connection slot.
constexpr uint32_t kBridgeBusyWaitMs = 2000;
// How long it waits for the client's first request when it cannot connect.
constexpr uint32_t kBridgeFirstLineWaitMs = 250;
constexpr size_t kBridgeRelayBufferBytes = 16384;

struct ConnectFailure {
    std::string category;
    std::string cause;
    std::string nextAction;
    uint32_t win32Error = 0;  // the name clients read; here the errno or 5/231
};

ConnectFailure ClassifyConnectFailure(bool applicationRunning, bool mcpEnabled, uint32_t error);
// The standard-error text of the unavailable case.
std::string FormatConnectFailure(const ConnectFailure& failure);
// The reply to the first request line, or none (notification).
std::optional<std::string> AnswerWhileUnavailable(const std::string& line, const ConnectFailure& failure);
// Reads one line from `fd` when it is a FIFO or a socket, within `waitMs`.
std::optional<std::string> ReadFirstRequestLine(int fd, uint32_t waitMs);

// How long the bridge, once its input has ended, waits for the next reply
// byte before it gives up on the rest: above the desktop program's own
// 30 s limit for one request.
constexpr uint32_t kBridgeDrainIdleMs = 35000;

// Relays between (inFd, outFd) and the connected socket; 0 when the client
// closed its input first (the replies to what it sent are still delivered),
// 1 when the server went away first.
int RunMcpBridgeRelay(int socketFd, int inFd, int outFd, uint32_t drainIdleMs = kBridgeDrainIdleMs);

// The whole program: exit code 0 after a clean relay, 1 in every other case.
int RunMcpBridge();

}  // namespace corvane
