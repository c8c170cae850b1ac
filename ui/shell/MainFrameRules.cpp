// The rule lists and editors in the frame's docking panes: the frame is their
// host (boxes, catalog sends, the rule messages, the new-rule commands, the
// hit resets) and the quick rules' editor slot. Each pane is made on its
// first show; the frame finds it again through its pane host.

// The grid field names come before anything that declares a plain Status.
#include "rules/GridField.h"
#include "ui/shell/MainFrame.h"

#include <unistd.h>

#include <mutex>
#include <type_traits>
#include <variant>

#include "ipc/IpcController.h"
#include "platform/process/ProcessIdentity.h"
#include "ui/shell/PaneFactory.h"
#include "ui/shell/PaneHosts.h"
#include "ui/shell/commands/QuickRuleFactory.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/shell/core/EngineCommandSender.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"
#include "ui/model/HttpText.h"
#include "ui/tools/rules/gui/PromptsRulePaneHost.h"
#include "ui/tools/rules/gui/RuleEditorDlgs.h"
#include "ui/tools/rules/gui/RuleListPanes.h"

namespace corvane {
namespace {

struct RulePaneRoute {
    int editorId;
    int editorPane;
    int listPane;
    RuleKind kind;
};
// Capture-only rules are listed with the HTTP filter rules.
constexpr RulePaneRoute kRulePaneRoutes[] = {
    {kEditorHighlighting, kPaneHighlightingEditor, 1019, RuleKind::Highlighting},
    {kEditorHttpFilter, kPaneHttpFilterEditor, 1021, RuleKind::HttpFilter},
    {kEditorCaptureOnly, kPaneCaptureOnlyEditor, 1021, RuleKind::HttpFilter},
    {kEditorAutoResponder, kPaneAutoResponderEditor, 1025, RuleKind::AutoResponder},
    {kEditorHttpModifier, kPaneHttpModifierEditor, 1027, RuleKind::HttpModifier},
    {kEditorTcpRedirector, kPaneTcpRedirectorEditor, 1029, RuleKind::TcpRedirector},
};

const RulePaneRoute* RouteOfEditor(int editorId) {
    for (const RulePaneRoute& route : kRulePaneRoutes)
        if (route.editorId == editorId) return &route;
    return nullptr;
}
const RulePaneRoute* RouteOfPane(int paneId) {
    for (const RulePaneRoute& route : kRulePaneRoutes)
        if (route.editorPane == paneId || route.listPane == paneId) return &route;
    return nullptr;
}
int ListPaneOf(RuleKind kind) {
    for (const RulePaneRoute& route : kRulePaneRoutes)
        if (route.kind == kind) return route.listPane;
    return 0;
}

}  // namespace

class CMainFrame::RulePanes final : public PromptsRulePaneHost, public RuleEditorSlot {
public:
    explicit RulePanes(CMainFrame& frame) : PromptsRulePaneHost(frame.context_.prompts), frame_(frame) {}

    CPaneBaseDlg* MakeDialog(int paneId, wxWindow* host) {
        const RulePaneRoute* route = RouteOfPane(paneId);
        if (!route) return nullptr;
        RulesStore& store = frame_.context_.rules;
        if (route->listPane == paneId) {
            CPaneBaseGridDlg* list = CreateRuleListPane(route->kind, host, wxID_ANY, store, *this);
            if (list) PushHits(*list);
            return list;
        }
        gui::Prompts& prompts = frame_.context_.prompts;
        switch (paneId) {
            case kPaneHighlightingEditor: return Created(new CHighlightingRuleDlg(store, *this, prompts), host);
            case kPaneHttpFilterEditor: return Created(new CHttpFilterRuleDlg(store, *this, prompts), host);
            case kPaneCaptureOnlyEditor: return Created(new CCaptureOnlyRuleDlg(store, *this, prompts), host);
            case kPaneAutoResponderEditor: return Created(new CAutoResponderRuleDlg(store, *this, prompts), host);
            case kPaneHttpModifierEditor: return Created(new CHttpModifierRuleDlg(store, *this, prompts), host);
            case kPaneTcpRedirectorEditor: return Created(new CTcpRedirectorRuleDlg(store, *this, prompts), host);
            default: return nullptr;
        }
    }

    // The dialog a created pane hosts, of that type; null before its first show.
    template <class T>
    T* Dialog(int paneId) const {
        auto* host = dynamic_cast<CPaneToolsHost*>(frame_.GetPane(paneId));
        return host ? dynamic_cast<T*>(host->Dialog()) : nullptr;
    }
    CPaneBaseGridDlg* List(RuleKind kind) const { return Dialog<CPaneBaseGridDlg>(ListPaneOf(kind)); }

    // The pane shown and in front (made now on its first show), then its dialog.
    template <class T>
    T* Open(int paneId) {
        frame_.ActivatePane(paneId);
        return Dialog<T>(paneId);
    }

    // The hit maps of the frame, as the pane's list shows them.
    void PushHits(CPaneBaseGridDlg& list) const {
        const TransactionStore& store = frame_.store_;
        switch (list.Presenter().Kind()) {
            case RuleKind::HttpFilter:
                list.SetListHitCounts(FilterListMode::FilterOut, store.FilteredOutHits);
                list.SetListHitCounts(FilterListMode::CaptureOnly, store.HttpFilterHits);
                break;
            case RuleKind::AutoResponder: list.SetRuleHitCounts(store.AutoResponderHits); break;
            case RuleKind::HttpModifier: list.SetRuleHitCounts(store.HttpModifierHits); break;
            default: break;
        }
    }
    // A list pane shown again by the docking.
    void PaneShown(int paneId) {
        const RulePaneRoute* route = RouteOfPane(paneId);
        if (!route || route->listPane != paneId) return;
        if (CPaneBaseGridDlg* list = List(route->kind)) list->OnPaneShown();
    }
    void PushHits(RuleKind kind) const {
        if (CPaneBaseGridDlg* list = List(kind)) PushHits(*list);
    }

    // Every list made so far shows the active profile of the new catalog.
    void CatalogReplaced() {
        for (RuleKind kind : {RuleKind::Highlighting, RuleKind::HttpFilter, RuleKind::AutoResponder,
                              RuleKind::HttpModifier, RuleKind::TcpRedirector})
            if (CPaneBaseGridDlg* list = List(kind)) {
                list->OnRulesChanged(0);
                PushHits(*list);
            }
    }

    // RulePaneHost.
    bool SendCatalog() override { return frame_.SendRulesCatalog(); }
    // A send the frame held back for a service that came back says why
    // itself, in one box: the pane's failure box would be a second.
    void ShowMessage(std::string_view text, MessageIcon icon) override {
        if (frame_.sendWithheldUntold_ && icon == MessageIcon::Error) return;
        PromptsRulePaneHost::ShowMessage(text, icon);
    }
    void ResetBrowserConnections() override { frame_.ResetBrowserConnections(); }
    void RulesChanged(int notifyCode, RuleKind, int32_t ruleId) override {
        if (notifyCode == kNotifyHighlightingChanged) {
            frame_.ReapplyHighlighting();
            return;
        }
        if (notifyCode != kNotifyFilterRuleChanged) return;
        const RulesProfile* active = frame_.context_.rules.Catalog.ActiveProfile();
        if (!active) return;
        for (const HttpFilterRule& rule : active->HttpFilterRules)
            if (rule.Id == ruleId && rule.Enabled) {
                // A copy: pruning the session must not hold on to the catalog.
                const HttpFilterRule chosen = rule;
                // Rows leave the session for good: the user says so first.
                if (frame_.ConfirmFilterRuleRemoval(chosen))
                    frame_.ApplyFilterRuleToSession(chosen);
                else
                    frame_.UpdateStatusBar();
                return;
            }
        // A rule switched off: the filtered-out indicator may have to go.
        frame_.UpdateStatusBar();
    }
    void EditRule(int editorId, const RuleEditRequest& request) override {
        switch (editorId) {
            case kEditorHighlighting: Edit<CHighlightingRuleDlg>(kPaneHighlightingEditor, request); break;
            case kEditorHttpFilter: Edit<CHttpFilterRuleDlg>(kPaneHttpFilterEditor, request); break;
            case kEditorCaptureOnly: Edit<CCaptureOnlyRuleDlg>(kPaneCaptureOnlyEditor, request); break;
            case kEditorAutoResponder: Edit<CAutoResponderRuleDlg>(kPaneAutoResponderEditor, request); break;
            case kEditorHttpModifier: Edit<CHttpModifierRuleDlg>(kPaneHttpModifierEditor, request); break;
            case kEditorTcpRedirector: Edit<CTcpRedirectorRuleDlg>(kPaneTcpRedirectorEditor, request); break;
            default: break;
        }
    }
    void RuleEditDone(int editorId, const RuleEditRequest& request) override {
        const RulePaneRoute* route = RouteOfEditor(editorId);
        if (!route) return;
        // The editor's own button handler is still running: its pane goes
        // once that handler is done.
        frame_.CallAfter([&frame = frame_, route, ruleId = request.RuleId] {
            if (frame.shutDown_) return;
            frame.layout_.Close(route->editorPane);
            frame.ShowDockLayout();
            if (auto* list = frame.rulePanes_->Open<CPaneBaseGridDlg>(route->listPane)) list->OnRulesChanged(ruleId);
            frame.RelayoutAndRedraw();
        });
    }
    void RunCommand(int commandId) override { frame_.RunCommand(commandId); }
    void ResetHits(int resetRequest) override {
        TransactionStore& store = frame_.store_;
        switch (resetRequest) {
            case kResetFilterHits:
                store.FilteredOutHits.clear();
                store.HttpFilterHits.clear();
                store.FilteredOutClient = 0;
                store.FilteredOutServer = 0;
                store.Deferred.FilterHits = false;
                frame_.ShowEmptyGridNotes();
                frame_.RequestRedraw(0);
                PushHits(RuleKind::HttpFilter);
                frame_.UpdateStatusBar();
                break;
            case kResetAutoResponderHits:
                store.AutoResponderHits.clear();
                store.Deferred.AutoResponderHits = false;
                PushHits(RuleKind::AutoResponder);
                break;
            case kResetModifierHits:
                store.HttpModifierHits.clear();
                store.Deferred.HttpModifierHits = false;
                PushHits(RuleKind::HttpModifier);
                break;
            default: break;
        }
    }
    void RestartStatusTimer(std::chrono::milliseconds delay) override {
        frame_.StartTimerOnce(kTimerStatusBar, static_cast<uint32_t>(delay.count()));
    }
    std::vector<std::string> SessionApplicationNames() override { return CollectApplicationNames(frame_.store_); }
    bool PublishBusy() override {
        RulesStore& rules = frame_.context_.rules;
        std::lock_guard lock(rules.Lock);
        return rules.PublishBusy;
    }
    void RulesProfilesChanged() override { frame_.UpdateRulesProfileMenu(); }
    std::optional<TesterTransactionTexts> SelectedTransactionTexts() override {
        const TransactionRecord* record = frame_.GetSelectedTransaction();
        if (!record) return std::nullopt;
        TesterTransactionTexts texts;
        texts.RequestHeaders = record->Request.HeaderText;
        texts.RequestBody = GetMessageText(ReadableBody(*record, false).Message());
        texts.ResponseHeaders = record->Response.HeaderText;
        texts.ResponseBody = GetMessageText(ReadableBody(*record, true).Message());
        return texts;
    }

    // RuleEditorSlot.
    void BeginNewRule(const QuickRuleBuild& build, const RuleEditRequest& request) override {
        std::visit(
            [&](const auto& rule) {
                using Rule = std::decay_t<decltype(rule)>;
                if constexpr (std::is_same_v<Rule, HttpFilterRule>) Begin<CHttpFilterRuleDlg>(build, rule, request);
                if constexpr (std::is_same_v<Rule, HighlightingRule>) Begin<CHighlightingRuleDlg>(build, rule, request);
                if constexpr (std::is_same_v<Rule, AutoResponderRule>) Begin<CAutoResponderRuleDlg>(build, rule, request);
                if constexpr (std::is_same_v<Rule, TcpRedirectorRule>) Begin<CTcpRedirectorRuleDlg>(build, rule, request);
                if constexpr (std::is_same_v<Rule, HttpModifierRule>) Begin<CHttpModifierRuleDlg>(build, rule, request);
            },
            build.Rule);
    }
    void OpenCaptureOnlyRuleEditor(const HttpFilterRule& rule, const RuleEditRequest& request) override {
        if (auto* editor = Open<CCaptureOnlyRuleDlg>(kPaneCaptureOnlyEditor))
            editor->BeginNewRule(request, rule.Name, rule.App);
    }
    std::optional<RuleListPaneState> ListPaneState(RuleKind kind) const override {
        CPaneBaseGridDlg* list = List(kind);
        if (!list) return std::nullopt;
        return RuleListPaneState{list->Presenter().ProfileId(), list->Presenter().CatalogRevision()};
    }

private:
    template <class Editor>
    static CPaneBaseDlg* Created(Editor* editor, wxWindow* host) {
        if (editor->Create(host, wxID_ANY)) return editor;
        delete editor;
        return nullptr;
    }
    template <class Editor>
    void Edit(int paneId, const RuleEditRequest& request) {
        if (auto* editor = Open<Editor>(paneId)) editor->BeginEditRule(request);
    }
    template <class Editor, class Rule>
    void Begin(const QuickRuleBuild& build, const Rule& rule, const RuleEditRequest& request) {
        if (auto* editor = Open<Editor>(build.EditorPane)) editor->BeginNewRule(rule, request);
    }

    CMainFrame& frame_;
};

void CMainFrame::CreateRulePanes() { rulePanes_.reset(new RulePanes(*this)); }

void CMainFrame::RulePanesDeleter::operator()(RulePanes* panes) const { delete panes; }

CPaneBaseDlg* CMainFrame::MakeRuleDialog(int paneId, wxWindow* host) {
    return rulePanes_ ? rulePanes_->MakeDialog(paneId, host) : nullptr;
}

RuleEditorSlot* CMainFrame::RuleEditors() const { return rulePanes_.get(); }
RulePaneHost* CMainFrame::RuleWindowsHost() const { return rulePanes_.get(); }

bool CMainFrame::SendRulesCatalog() {
    // A service started again since the last look runs what its settings.xml
    // held at that start, maybe an administrator's edit under the very
    // numbers on screen: it could not tell rules built on the run before
    // from a fair save and would put them over that edit. The return is
    // followed first (the rules it runs are asked for and shown) and nothing
    // is sent; the user is told once, in a box of the frame's that comes
    // after this call, and the rule panes leave their own failure box out.
    if (serviceWatch_.ReturnPending()) {
        WatchService();
        if (!sendWithheldUntold_) {
            sendWithheldUntold_ = true;
            CallAfter([this] {
                sendWithheldUntold_ = false;
                context_.prompts.ShowError(RulesExchange::ServiceRulesShownText());
            });
        }
        return false;
    }
    IpcSettingsDocumentQueue queue(context_.client);
    return SendRulesCatalogToService(context_.rules, queue);
}

void CMainFrame::ResetBrowserConnections() {
    std::string name = AccountName(::getuid()).value_or("");
    if (name.size() > kMaxEngineUserNameBytes) name.resize(kMaxEngineUserNameBytes);
    SendEngineCommand(kEngineResetBrowserConnections, name);
}

void CMainFrame::SetRuleHitCounts(RuleHitKind kind, const RuleHitCounts&) { PushRuleHits(kind); }

void CMainFrame::OnRulesCatalogAccepted() {
    if (rulePanes_) rulePanes_->CatalogReplaced();
    // The rows take the colours of the new catalog's highlighting rules.
    ReapplyHighlighting();
}

void CMainFrame::OnRulePaneShown(int paneId) {
    if (rulePanes_ && !shutDown_) rulePanes_->PaneShown(paneId);
}

void CMainFrame::PushRuleHits(RuleHitKind kind) {
    if (!rulePanes_) return;
    switch (kind) {
        case RuleHitKind::FilteredOut:
        case RuleHitKind::HttpFilter: rulePanes_->PushHits(RuleKind::HttpFilter); break;
        case RuleHitKind::AutoResponder: rulePanes_->PushHits(RuleKind::AutoResponder); break;
        case RuleHitKind::HttpModifier: rulePanes_->PushHits(RuleKind::HttpModifier); break;
    }
}

}  // namespace corvane
