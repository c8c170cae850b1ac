#pragma once
// The local bridge test: starts the installed bridge as an MCP client would,
// negotiates, lists the tools (which must equal the local catalogue), calls
// diagnose_capture and checks how the bridge ended. Runs on a worker thread:
// the user-interface thread serves what the bridge relays.

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace corvane {

struct McpBridgeTestOptions {
    std::string bridgePath;
    std::string protocolVersion = "2026-07-28";
    std::string testEndpoint;
    uint32_t replyWaitMs = 3000;
    uint32_t testDeadlineMs = 8000;
    uint32_t cleanupWaitMs = 1000;
    const std::atomic<bool>* cancel = nullptr;
    uint32_t writeChunkBytes = 0;
};

struct McpBridgeTestReport {
    bool passed = false;
    bool canceled = false;
    std::string phase;
    std::string category;
    std::string cause;
    std::string nextAction;
    uint32_t win32Error = 0;
    uint32_t exitCode = 259;
    Json::Value details;
    int number = 0;  // which of the report rows this is (1 to 20)
};

McpBridgeTestReport RunMcpBridgeSelfTest(const McpBridgeTestOptions& options);

}  // namespace corvane
