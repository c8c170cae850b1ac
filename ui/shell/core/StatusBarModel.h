#pragma once
// The texts of the main window's status bar, made from the session's numbers.
// An empty text hides its pane. Numbers are written without the locale, so a
// decimal-comma user sees the same bar as everybody else.

#include <cstdint>
#include <string>

namespace corvane {

// "%d %s%s": the count, the noun and "s" unless the count is 1.
std::string FormatCount(int64_t count, const std::string& noun);
// One decimal, "." as the mark.
std::string FormatOneDecimal(double value);

// The words of the rule-state panes.
inline constexpr char kAutoResponderOnText[] = "Auto Responder: ON";
inline constexpr char kHttpModifierOnText[] = "HTTP Modifier: ON";
inline constexpr char kTcpRedirectorOnText[] = "TCP/IP Redirector: ON";

struct RulesProfile;

struct StatusBarInput {
    // Any enabled rule of the kind in the active profile.
    bool autoResponderOn = false;
    bool httpModifierOn = false;
    bool tcpRedirectorOn = false;
    // Any enabled HTTP filter rule: the quick-filter bar's filtered-out
    // indicator shows only then (it has no pane of its own here).
    bool httpFilterOn = false;
    int64_t records = 0;
    // Live request heads the session window refused (they began before it).
    int64_t refusedRequests = 0;
    int64_t bytesSent = 0;      // 64-bit: a long session passes 4 GiB
    int64_t bytesReceived = 0;
    int64_t windowStartMs = 0;
    int64_t windowEndMs = 0;
    bool mcpEnabled = false;
    int64_t mcpCalls = 0;  // tool calls since the MCP server was created (a clear keeps them)
};

struct StatusBarTexts {
    std::string autoResponder;
    std::string httpModifier;
    std::string mcp;       // "MCP: ON", "MCP: 1 Call", ...
    std::string tcpRedirector;
    std::string requests;  // "3 Requests", "3 Requests (1 refused)"
    std::string size;      // "12.5 Kb"
    std::string duration;  // "1.5 sec"
    bool operator==(const StatusBarTexts&) const = default;
};

StatusBarTexts BuildStatusBarTexts(const StatusBarInput& input);
// What the free field says while MCP clients' bodies are written to files
// off the window's thread: "MCP: writing a body to a file, 12.5 MB
// written..."; empty when none runs.
std::string McpBodyWriteText(uint32_t running, uint64_t bytes);
// The rule states of a profile (none: all off).
void SetRuleStates(StatusBarInput& input, const RulesProfile* active);

}  // namespace corvane
