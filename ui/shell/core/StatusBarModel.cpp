#include "ui/shell/core/StatusBarModel.h"

#include <algorithm>
#include <charconv>

#include "rules/RuleRecords.h"

namespace corvane {

std::string FormatCount(int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string FormatOneDecimal(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

StatusBarTexts BuildStatusBarTexts(const StatusBarInput& input) {
    StatusBarTexts texts;
    if (input.autoResponderOn) texts.autoResponder = kAutoResponderOnText;
    if (input.httpModifierOn) texts.httpModifier = kHttpModifierOnText;
    if (input.tcpRedirectorOn) texts.tcpRedirector = kTcpRedirectorOnText;
    if (input.mcpEnabled) texts.mcp = "MCP: " + (input.mcpCalls == 0 ? std::string("ON") : FormatCount(input.mcpCalls, "Call"));
    if (input.records != 0 || input.refusedRequests != 0) texts.requests = FormatCount(input.records, "Request");
    if (input.refusedRequests != 0) texts.requests += " (" + std::to_string(input.refusedRequests) + " refused)";
    const int64_t bytes = input.bytesSent + input.bytesReceived;
    if (bytes != 0) texts.size = FormatOneDecimal(static_cast<double>(bytes) / 1024.0) + " Kb";
    const int64_t span = input.windowEndMs - input.windowStartMs;
    if (span != 0) texts.duration = FormatOneDecimal(static_cast<double>(span) / 1000.0) + " sec";
    return texts;
}

std::string McpBodyWriteText(uint32_t running, uint64_t bytes) {
    if (running == 0) return {};
    const std::string what =
        running == 1 ? std::string("a body to a file") : std::to_string(running) + " bodies to files";
    return "MCP: writing " + what + ", " + FormatOneDecimal(static_cast<double>(bytes) / (1024.0 * 1024.0)) +
           " MB written...";
}

}  // namespace corvane

namespace corvane {
namespace {

template <class Rules>
bool AnyEnabled(const Rules& rules) {
    return std::any_of(rules.begin(), rules.end(), [](const auto& rule) { return rule.Enabled != 0; });
}

}  // namespace

void SetRuleStates(StatusBarInput& input, const RulesProfile* active) {
    input.autoResponderOn = active && AnyEnabled(active->AutoResponderRules);
    input.httpModifierOn = active && AnyEnabled(active->HttpModifierRules);
    input.tcpRedirectorOn = active && AnyEnabled(active->TcpRedirectorRules);
    input.httpFilterOn = active && AnyEnabled(active->HttpFilterRules);
}

}  // namespace corvane
