#include "bridge/McpBridge.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "platform/base/Clock.h"
#include "platform/pipe/McpLineReader.h"
#include "platform/pipe/McpPipeClient.h"
#include "platform/pipe/McpSocketPath.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/registry/Registry.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpUiService.h"

namespace corvane {

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        return false;
    }
    return true;
}

std::string ErrorName(uint32_t error) {
    if (error == kMcpErrorPipeBusy) return "all connections busy";
    if (error == kMcpErrorAccessDenied) return "access denied";
    return std::strerror(static_cast<int>(error));
}

}  // namespace

ConnectFailure ClassifyConnectFailure(bool applicationRunning, bool mcpEnabled, uint32_t error) {
    if (!applicationRunning)
        return {"application_not_running", "Corvane is not running.", "Start Corvane, enable MCP if needed, and retry.",
                error};
    if (!mcpEnabled)
        return {"mcp_disabled", "Corvane is running, but MCP is turned off.", "Enable MCP in Corvane and retry.", error};
    if (error == kMcpErrorPipeBusy)
        return {"pipe_busy", "All Corvane MCP connections are in use.",
                "Close another MCP client or wait for a connection, then retry.", kMcpErrorPipeBusy};
    if (error == kMcpErrorAccessDenied)
        return {"pipe_unavailable", "The MCP bridge cannot access Corvane's local pipe.",
                "Run the MCP host under the same user account as Corvane, then retry.", kMcpErrorAccessDenied};
    return {"pipe_unavailable", "Corvane's local MCP pipe is unavailable.", "Restart MCP in Corvane, then retry.", error};
}

std::string FormatConnectFailure(const ConnectFailure& f) {
    return f.cause + "\nCategory: " + f.category + "\nSystem error: " + std::to_string(f.win32Error) + " (" +
           ErrorName(f.win32Error) + ")\nNext action: " + f.nextAction + "\n";
}

std::optional<std::string> AnswerWhileUnavailable(const std::string& line, const ConnectFailure& failure) {
    Result<Json::Value> parsed = ParseMcpJson(line);
    if (!parsed) return BuildJsonRpcError(Json::Value(), -32700, "Parse error");
    const Json::Value& root = parsed.value();
    if (!root.isObject() || !root["jsonrpc"].isString() || root["jsonrpc"].asString() != "2.0" ||
        !root["method"].isString())
        return BuildJsonRpcError(Json::Value(), -32600, "Invalid Request");
    if (!root.isMember("id")) return std::nullopt;
    const Json::Value& id = root["id"];
    if (!id.isString() && !id.isNumeric()) return BuildJsonRpcError(Json::Value(), -32600, "Invalid Request");
    Json::Value data(Json::objectValue);
    data["category"] = failure.category;
    data["cause"] = failure.cause;
    data["nextAction"] = failure.nextAction;
    data["win32Error"] = Json::UInt(failure.win32Error);
    return BuildJsonRpcError(McpId::FromRequest(line, id), -32000, "Corvane MCP server is unavailable", data);
}

std::optional<std::string> ReadFirstRequestLine(int fd, uint32_t waitMs) {
    struct stat st {};
    // MCP clients hand the bridge a pipe or, most of them, a socket pair.
    if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return std::nullopt;
    const int64_t deadline = PerformanceCounterMs() + waitMs;
    std::string line;
    char buffer[4096];
    for (;;) {
        int64_t left = deadline - PerformanceCounterMs();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return std::nullopt;
        int available = 0;
        if (::ioctl(fd, FIONREAD, &available) != 0) return std::nullopt;
        if (available <= 0) available = 1;  // end of input reads as 0 below
        ssize_t n = ::read(fd, buffer, std::min<size_t>(sizeof buffer, static_cast<size_t>(available)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        const char* end = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<size_t>(n)));
        size_t take = end ? static_cast<size_t>(end - buffer) : static_cast<size_t>(n);
        if (line.size() + take > kMcpMaxLineBytes) return std::nullopt;
        line.append(buffer, take);
        if (end) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
    }
}

int RunMcpBridgeRelay(int socketFd, int inFd, int outFd, uint32_t drainIdleMs) {
    // Non-blocking toward the server, so a reply arriving while a long
    // request is still being sent is read and neither side stalls.
    int flags = ::fcntl(socketFd, F_GETFL);
    if (flags >= 0) ::fcntl(socketFd, F_SETFL, flags | O_NONBLOCK);
    std::vector<char> up(kBridgeRelayBufferBytes);
    std::vector<char> down(kBridgeRelayBufferBytes);
    size_t upBegin = 0;
    size_t upEnd = 0;
    // Once the client has closed its side, the requests it sent before are
    // still answered: the rest of its bytes go out, the socket is half-closed
    // so the server sees the end after the last request, and its replies are
    // relayed until it closes too (or stays silent for drainIdleMs).
    bool inputEnded = false;
    bool halfClosed = false;
    for (;;) {
        const bool upPending = upBegin < upEnd;
        if (inputEnded && !upPending && !halfClosed) {
            ::shutdown(socketFd, SHUT_WR);
            halfClosed = true;
        }
        const bool readInput = !upPending && !inputEnded;
        pollfd fds[2] = {{socketFd, static_cast<short>(POLLIN | (upPending ? POLLOUT : 0)), 0},
                         {readInput ? inFd : -1, POLLIN, 0}};
        int rc = ::poll(fds, 2, halfClosed ? static_cast<int>(drainIdleMs) : -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return inputEnded ? 0 : 1;
        }
        if (rc == 0) return 0;  // half-closed and the server stayed silent
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(socketFd, down.data(), down.size(), 0);
            if (n > 0) {
                // A client gone while its replies drain ends the run as cleanly.
                if (!WriteAll(outFd, down.data(), static_cast<size_t>(n))) return inputEnded ? 0 : 1;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                // The server closing after the client's end is the clean end;
                // before it, the desktop program went away first.
                return inputEnded ? 0 : 1;
            }
        }
        if (upPending && (fds[0].revents & POLLOUT)) {
            ssize_t n = ::send(socketFd, up.data() + upBegin, upEnd - upBegin, MSG_NOSIGNAL);
            if (n > 0)
                upBegin += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return inputEnded ? 0 : 1;
        }
        if (readInput && fds[1].revents != 0) {
            ssize_t n = ::read(inFd, up.data(), up.size());
            if (n > 0) {
                upBegin = 0;
                upEnd = static_cast<size_t>(n);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                inputEnded = true;  // the client closed its side
            }
        }
    }
}

int RunMcpBridge() {
    ::signal(SIGPIPE, SIG_IGN);
    IgnoreFileSizeLimitSignal();
    McpConnectResult connected = ConnectMcpSocket(McpSocketPath(), kBridgeBusyWaitMs);
    if (connected.fd.valid()) {
        int code = RunMcpBridgeRelay(connected.fd.get(), STDIN_FILENO, STDOUT_FILENO);
        if (code != 0) {
            static const char kEnded[] = "The Corvane MCP relay ended unexpectedly.\n";
            (void)WriteAll(STDERR_FILENO, kEnded, sizeof kEnded - 1);
        }
        return code;
    }

    // A socket this user may not open (another user's folder or socket)
    // hides whether Corvane runs there; the access itself is the cause.
    const bool denied = connected.error == kMcpErrorAccessDenied;
    // Busy is the answer of the desktop program's own MCP server: it runs
    // and serves MCP, whatever the lock and settings this environment points
    // at say (an MCP host may start the bridge with other ones).
    const bool busy = connected.error == kMcpErrorPipeBusy;
    const bool running = denied || busy || SingleInstanceLock::IsRunning(SingleInstanceLock::DesktopPlace());
    const bool enabled = denied || busy || (running && IsMcpServerEnabled(Registry::ForHive(Hive::CurrentUser)));
    ConnectFailure failure = ClassifyConnectFailure(running, enabled, connected.error);
    std::string text = FormatConnectFailure(failure);
    (void)WriteAll(STDERR_FILENO, text.data(), text.size());
    if (auto line = ReadFirstRequestLine(STDIN_FILENO, kBridgeFirstLineWaitMs)) {
        if (auto reply = AnswerWhileUnavailable(*line, failure)) {
            reply->push_back('\n');
            (void)WriteAll(STDOUT_FILENO, reply->data(), reply->size());
        }
    }
    return 1;
}

}  // namespace corvane
