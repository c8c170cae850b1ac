#pragma once
// The bridge program run as an MCP client runs it, for the bridge self-test:
// a child in a process group of its own (which stands in for a job that
// kills on close) whose standard input, output and error are pipes, whose
// environment is the parent's without CORVANE_MCP_TEST_ENDPOINT in any
// letter case (plus the endpoint when one is given), started in the bridge's
// folder. One thread uses a record; it owns every descriptor and the child.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace corvane {

inline constexpr char kMcpTestEndpointVariable[] = "CORVANE_MCP_TEST_ENDPOINT";
// Exit code and error reported for a child that had to be killed.
inline constexpr uint32_t kBridgeKilledCode = 995;
// Exit code meaning "no exit code yet".
inline constexpr uint32_t kBridgeStillActive = 259;

enum class BridgeReadResult : int { Line = 0, TimedOut = 1, Cancelled = 2, Ended = 3, TooLong = 4, ReadFailed = 5 };

struct McpBridgeStopResult {
    // 0 exited with 0; 1 exited with another code; 2 had to be killed;
    // 3 its end (or its group's) not confirmed in time; 4 a system call failed.
    uint32_t status = 0;
    uint32_t exitCode = kBridgeStillActive;
    uint32_t error = 0;  // errno value, or kBridgeKilledCode
};

// The child's environment: `parent` without the test variable in any letter
// case, plus the variable with `endpoint` when that is not empty.
std::vector<std::string> BuildBridgeEnvironment(const std::string& endpoint, char** parent);

class McpBridgeProcess {
public:
    McpBridgeProcess() = default;
    ~McpBridgeProcess();
    McpBridgeProcess(const McpBridgeProcess&) = delete;
    McpBridgeProcess& operator=(const McpBridgeProcess&) = delete;

    // True when the bridge runs; else `error` holds the errno value.
    bool Launch(const std::string& path, const std::string& endpoint, uint32_t& error);
    // Writes all of `text` in pieces of at most `chunk` bytes (0: no limit).
    bool WriteInput(std::string_view text, size_t chunk, uint32_t& error);
    // One line of standard output within `waitMs`, standard error drained meanwhile.
    BridgeReadResult ReadLine(uint32_t waitMs, const std::atomic<bool>* cancel, std::string& line, uint32_t& error);
    McpBridgeStopResult Stop(uint32_t waitMs);
    uint32_t exitCode() const { return exitCode_; }
    pid_t pid() const { return pid_; }

private:
    bool Drain(bool& readSomething, uint32_t& error);
    // Reaps the child without waiting; true once it has ended.
    bool Reaped();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int waitStatus_ = 0;
    UniqueFd input_;
    UniqueFd output_;
    UniqueFd errors_;
    uint32_t exitCode_ = kBridgeStillActive;
    std::string outputBuffer_;
    std::string errorBuffer_;
};

}  // namespace corvane
