// The rule panes at size: reloading a list pane of 10,000 rules (as after
// any change elsewhere), one keystroke in its search box, a check-box click
// up to the catalog's send, and the regex tester with a pattern that
// backtracks without end over 1 MiB of typed text. Runs on a display
// (scripts/bench starts it on a virtual one).

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/base/ProcessHeap.h"
#include "bench/support/BenchPrompts.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/Smoke.h"
#include "platform/gui/GuiApp.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/rules/gui/PromptsRulePaneHost.h"
#include "ui/tools/rules/gui/RegexTesterDlg.h"
#include "ui/tools/rules/gui/RuleListPanes.h"
#include "ui/tools/rules/gui/TextEditors.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kRules = corvane::bench::SmokeOr(10000, 200);
constexpr double kReloadLimitMs = 250;
constexpr double kKeystrokeLimitMs = 50;
constexpr double kToggleLimitMs = 150;
constexpr double kTesterLimitMs = 1000;
const int kRounds = corvane::bench::SmokeOr(7, 2);
const size_t kTesterText = corvane::bench::SmokeOr(size_t{1} << 20, size_t{16} << 10);

// Takes every send at once and notes when the last one came.
class QuietHost final : public corvane::PromptsRulePaneHost {
public:
    using PromptsRulePaneHost::PromptsRulePaneHost;
    bool SendCatalog() override {
        ++sends;
        lastSend = Clock::now();
        return true;
    }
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

    int sends = 0;
    Clock::time_point lastSend;
};

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The median, and the worst last.
double Median(std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

const char* Aim(double figure, double limit) { return figure <= limit ? "met" : "missed"; }

// The click the grid gets from the toolkit on a row's check box.
void ClickCheckBox(corvane::CRulesGrid* grid, int row) {
    wxGridEvent click(grid->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, grid, row, corvane::CRulesGrid::kCheckColumn);
    grid->GetEventHandler()->ProcessEvent(click);
}

// The tester over 1 MiB of "a" ending in "!", so that "(a+)+$" backtracks
// until the search budget stops it; the label must turn to not found.
bool RunTester(std::vector<double>& times) {
    for (int round = 0; round < 3; ++round) {
        auto* tester = new corvane::CRegexTesterDlg();
        tester->SourceIndex = static_cast<int>(corvane::TesterSource::CustomText);
        if (!tester->Create(nullptr)) return false;
        tester->ShowDialog();
        std::string text(kTesterText, 'a');
        text.back() = '!';
        corvane::SetRuleEditorText(tester->InputEditor(), text);
        tester->PatternBox()->SetValue("(a+)+$");
        tester->ReplacementBox()->SetValue("x");
        const auto start = Clock::now();
        tester->RunPendingSearch();
        times.push_back(Ms(start, Clock::now()));
        const bool answered = !tester->Found() && tester->ResultLabel()->GetLabel() == "Search Result: Not Found";
        tester->DestroyDialog();
        corvane::gui::ProcessPendingEvents();
        if (!answered) return false;
    }
    return true;
}

}  // namespace

int main(int, char** argv) {
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    // The rule editors keep their view settings (wrap, margins) in the
    // user's settings: the run's own, never those of whoever runs it.
    const corvane::bench::RunFolders runFolders("rule-panes-bench");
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
        times.push_back(Ms(start, Clock::now()));
        corvane::gui::ProcessPendingEvents();
    }
    const double reload = Median(times);
    const double reloadWorst = times.back();
    bool ok = pane->Grid()->GetNumberRows() == kRules + 1;
    // The rows a "9" typed into the search leaves: the names holding one.
    const int withNine = static_cast<int>(std::count_if(
        rules.begin(), rules.end(), [](const corvane::AutoResponderRule& r) { return r.Name.find('9') != std::string::npos; }));

    // A keystroke narrows the list to the names holding a "9", its backspace
    // brings every row back: both are one keystroke for the user, and the
    // figure is the slower of the two.
    std::vector<double> narrows;
    std::vector<double> widens;
    wxTextCtrl* search = pane->SearchBox()->GetTextControl();
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        search->AppendText("9");
        pane->Grid()->Update();
        narrows.push_back(Ms(start, Clock::now()));
        ok = ok && pane->Grid()->GetNumberRows() == withNine + 1;
        corvane::gui::ProcessPendingEvents();
        start = Clock::now();
        search->Remove(search->GetLastPosition() - 1, search->GetLastPosition());
        pane->Grid()->Update();
        widens.push_back(Ms(start, Clock::now()));
        ok = ok && pane->Grid()->GetNumberRows() == kRules + 1;
        corvane::gui::ProcessPendingEvents();
    }
    const double narrow = Median(narrows);
    const double widen = Median(widens);
    const double keystroke = std::max(narrow, widen);
    const double keystrokeWorst = std::max(narrows.back(), widens.back());

    // A click on a check box far down the list, until the catalog is sent.
    std::vector<double> toggles;
    for (int round = 0; round < kRounds; ++round) {
        const int row = kRules - round;
        const int sendsBefore = host.sends;
        // The command may give the profile new storage: read it afresh.
        const auto enabled = [&] {
            return store.Catalog.ActiveProfile()->AutoResponderRules[size_t(row - 1)].Enabled != 0;
        };
        const bool enabledBefore = enabled();
        const auto start = Clock::now();
        ClickCheckBox(pane->Grid(), row);
        toggles.push_back(Ms(start, host.lastSend));
        ok = ok && host.sends == sendsBefore + 1 && enabled() != enabledBefore;
        corvane::gui::ProcessPendingEvents();
    }
    const double toggle = Median(toggles);
    frame->Destroy();
    corvane::gui::ProcessPendingEvents();

    std::vector<double> tester;
    ok = RunTester(tester) && ok;
    const double testerMs = Median(tester);

    std::printf("rule_panes_bench rules=%d list_reload_10k_ms=%.1f list_reload_worst_ms=%.1f list_reload_limit_ms=%.0f "
                "search_keystroke_10k_ms=%.1f search_narrow_ms=%.1f search_widen_ms=%.1f search_keystroke_worst_ms=%.1f "
                "search_keystroke_limit_ms=%.0f "
                "toggle_10k_ms=%.1f toggle_worst_ms=%.1f toggle_limit_ms=%.0f "
                "regex_tester_1mib_ms=%.1f regex_tester_worst_ms=%.1f regex_tester_limit_ms=%.0f "
                "aim_list_reload=%s aim_search_keystroke=%s aim_toggle=%s aim_regex_tester=%s results=%s\n",
                kRules, reload, reloadWorst, kReloadLimitMs, keystroke, narrow, widen, keystrokeWorst, kKeystrokeLimitMs, toggle,
                toggles.back(), kToggleLimitMs, testerMs, tester.empty() ? 0.0 : tester.back(), kTesterLimitMs,
                Aim(reload, kReloadLimitMs), Aim(keystroke, kKeystrokeLimitMs), Aim(toggle, kToggleLimitMs),
                Aim(testerMs, kTesterLimitMs), ok ? "ok" : "WRONG");
    return ok ? 0 : 1;
}
