#include "ui/mcp/gui/McpFrameHost.h"

#include "platform/gui/Prompts.h"
#include "platform/pipe/McpSocketPath.h"
#include "ui/mcp/McpTools.h"
#include "ui/mcp/gui/McpServerDlg.h"
#include "ui/shell/core/StatusBarModel.h"

namespace corvane {

void AddFrameDiagnostics(McpCaptureDiagnostics& d, const RulesProfile* profile, const RuleHitCounts& filterHits,
                         const std::vector<UndecryptedHostSample>& undecrypted) {
    d.filterRuleCount = profile ? static_cast<uint32_t>(profile->HttpFilterRules.size()) : 0;
    for (const auto& [id, hits] : filterHits) {
        if (hits <= 0) continue;
        McpRuleHit hit;
        hit.ruleId = id;
        hit.count = hits;
        if (profile)
            for (const HttpFilterRule& rule : profile->HttpFilterRules)
                if (rule.Id == id) hit.ruleName = rule.Name;
        d.ruleHits.push_back(std::move(hit));
    }
    for (const UndecryptedHostSample& sample : undecrypted)
        d.undecryptedHosts.push_back({sample.application, sample.host, sample.qualifies});
    d.undecryptedDetectionUnavailable = false;
}

McpFrameHost::McpFrameHost(TransactionStore& store, UiDispatcher& ui, Registry& settings,
                           std::function<bool()> paused, std::function<void()> toolCalled,
                           std::function<void(McpCaptureDiagnostics&)> moreDiagnostics)
    : settings_(settings), session_(store, std::move(paused), std::move(toolCalled)) {
    session_.SetMoreDiagnostics(std::move(moreDiagnostics));
    service_ = std::make_unique<CMcpUiService>(session_, ui, settings_, McpSocketPath());
    if (IsMcpServerEnabled(settings_)) service_->Start();
}

McpFrameHost::~McpFrameHost() { Shutdown(); }

void McpFrameHost::Shutdown() {
    if (!service_) return;
    const std::string bodies = service_->BodyFolder();
    service_.reset();
    DeleteMcpTempFiles(bodies);
}

void McpFrameHost::Toggle() {
    if (service_) service_->SetEnabled(!IsMcpServerEnabled(settings_));
}

void McpFrameHost::ShowSettings(wxWindow* owner) {
    if (service_) CMcpServerDlg::RunModal(owner, *service_);
}

bool McpFrameHost::Enabled() const { return IsMcpServerEnabled(settings_); }

void McpFrameHost::FillStatus(StatusBarInput& input) const {
    input.mcpEnabled = Enabled();
    input.mcpCalls = service_ ? service_->ToolCalls() : 0;
}

void McpFrameHost::CopyAsCurl(const std::vector<TransactionRecord*>& records, gui::Prompts& prompts) {
    const std::string text = BuildCurlCommandLines(records);
    if (!text.empty()) prompts.CopyText(text);
}

}  // namespace corvane
