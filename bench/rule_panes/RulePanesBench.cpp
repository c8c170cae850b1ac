// Reloading a rule list pane of 10,000 rules: the presenter reads the
// catalog and the grid shows every row, as after any change elsewhere.
// Runs on a display (scripts/bench starts it on a virtual one).

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/support/BenchPrompts.h"
#include "platform/gui/GuiApp.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/rules/gui/PromptsRulePaneHost.h"
#include "ui/tools/rules/gui/RuleListPanes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRules = 10000;
constexpr double kReloadLimitMs = 250;
constexpr int kRounds = 7;

class QuietHost final : public corvane::PromptsRulePaneHost {
public:
    using PromptsRulePaneHost::PromptsRulePaneHost;
    bool SendCatalog() override { return true; }
    void ResetBrowserConnections() override {}
    void RulesChanged(int, corvane::RuleKind, int32_t) override {}
    void EditRule(int, const corvane::RuleEditRequest&) override {}
    void RuleEditDone(int, const corvane::RuleEditRequest&) override {}
    void RunCommand(int) override {}
    void ResetHits(int) override {}
    void RestartStatusTimer(std::chrono::milliseconds) override {}
    std::vector<std::string> SessionApplicationNames() override { return {}; }
    bool PublishBusy() override { return false; }
    void RulesProfilesChanged() override {}
};

}  // namespace

int main() {
    corvane::gui::ToolkitSession session;
    if (!session.started()) {
        std::printf("rule_panes_bench needs a display; none was found\n");
        return 1;
    }
    corvane::RulesStore store;
    store.Catalog.Profiles.clear();
    store.Catalog.ResetToSingleProfile("Bench");
    auto& rules = store.Catalog.ActiveProfile()->AutoResponderRules;
    for (int i = 1; i <= kRules; ++i) {
        corvane::AutoResponderRule rule;
        rule.Id = i;
        rule.Name = "rule " + std::to_string(i);
        rule.Url = "/r" + std::to_string(i);
        rules.push_back(rule);
    }
    store.Catalog.RecomputeNextRuleIds();
    corvane::bench::UnattendedPrompts prompts{corvane::gui::BoxAnswer::Ok};
    QuietHost host(prompts);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(420, 600));
    auto* paneHost = new wxPanel(frame);
    corvane::CPaneBaseGridDlg* pane =
        corvane::CreateRuleListPane(corvane::RuleKind::AutoResponder, paneHost, 1144, store, host);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(pane, 1, wxEXPAND);
    paneHost->SetSizer(sizer);
    frame->Show();
    corvane::gui::ProcessPendingEvents();

    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        // Every round starts from another catalog state, as a reload does.
        rules[static_cast<size_t>(round)].Name += "*";
        const auto start = Clock::now();
        pane->ReloadRules();
        pane->Grid()->Update();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        corvane::gui::ProcessPendingEvents();
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const bool ok = pane->Grid()->GetNumberRows() == kRules + 1;
    std::printf("rule_panes_bench rules=%d list_reload_10k_ms=%.1f list_reload_worst_ms=%.1f list_reload_limit_ms=%.0f "
                "aim_list_reload=%s results=%s\n",
                kRules, median, times.back(), kReloadLimitMs, median <= kReloadLimitMs ? "met" : "missed",
                ok ? "ok" : "WRONG");
    frame->Destroy();
    corvane::gui::ProcessPendingEvents();
    return ok ? 0 : 1;
}
