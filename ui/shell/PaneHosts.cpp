#include "ui/shell/PaneHosts.h"

#include <utility>

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/gui/WindowKit.h"
#include "ui/shell/PaneFactory.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/views/panes/ChartPanes.h"
#include "ui/views/panes/DataConverterDialog.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include "ui/views/panes/StructurePane.h"
#include "ui/views/panes/SummaryPane.h"
#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ThemeColors.h"
#include "ui/tools/composer/gui/HttpSubmitterDlg.h"
#include "ui/views/gui/PaneHttpView.h"

namespace corvane {
namespace {

constexpr char kComingText[] = "This pane comes with a later version of Corvane.";

}  // namespace

wxColour ThemedPaneBackColour() { return gui::ToColour(GetThemeBackColorFor(WindowPlacement::Child, GetAppTheme())); }
wxColour ThemedPaneTextColour() { return gui::ToColour(GetThemeDialogTextColor(GetAppTheme())); }

// --- dialogs --------------------------------------------------------------------

bool CPanePlaceholderDlgBase::CreateInPane(wxWindow* host, int id) {
    if (!CPaneBaseDlg::CreateInPane(host, id)) return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(this, wxID_ANY, kComingText);
    text->Wrap(FromDIP(240));
    sizer->Add(text, 0, wxALL, FromDIP(12));
    SetSizer(sizer);
    ApplyTheme();
    return true;
}

// --- the host ---------------------------------------------------------------------

bool CPaneToolsHost::CreatePane(wxWindow* parent, const std::string& title, int id) {
    if (GetHandle()) return true;
    if (!wxPanel::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxTAB_TRAVERSAL,
                         wxString::FromUTF8(title)))
        return false;
    CPaneBaseDlg* dialog = CreateHostedDialog();
    if (!dialog) return true;  // an empty host is still a pane
    dialog_ = dialog;
    dialog_->SetSize(GetClientSize());
    dialog_->Show();
    Bind(wxEVT_SIZE, &CPaneToolsHost::OnHostSize, this);
    return true;
}

CPaneBaseDlg* CPaneToolsHost::CreateHostedDialog() {
    CPaneBaseDlg* dialog = MakeDialog();
    if (dialog && !CreateDialog(*dialog)) {
        delete dialog;
        return nullptr;
    }
    return dialog;
}

void CPaneToolsHost::OnHostSize(wxSizeEvent& event) {
    event.Skip();
    if (dialog_) dialog_->SetSize(GetClientSize());
}

void CPaneToolsHost::DestroyPane() {
    dialog_ = nullptr;
    Destroy();
}

void CPaneToolsHost::ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) {
    m_bOutgoing = outgoing;
    if (dialog_) dialog_->ShowTransactions(rows, outgoing);
}

void CPaneToolsHost::ReleaseRecords(const RecordRelease& release) {
    if (dialog_) dialog_->ReleaseRecords(release);
}

void CPaneToolsHost::ShowTransaction(RowEntry* row, int32_t outgoing) {
    m_bOutgoing = outgoing;
    if (dialog_) dialog_->ShowTransaction(row, outgoing);
}

bool CPaneToolsHost::NeedsRefresh(const std::vector<RowEntry*>* rows, int32_t outgoing) {
    return dialog_ ? dialog_->NeedsRefresh(rows, outgoing) : false;
}

void CPaneToolsHost::ApplyTheme() {
    if (!GetHandle()) return;
    SetBackgroundColour(ThemedPaneBackColour());
    if (dialog_) dialog_->ApplyTheme();
    Refresh();
}

// --- the factory -----------------------------------------------------------------------

namespace {

template <int... kIds>
CPaneToolsHost* MakeToolHost(int id, std::integer_sequence<int, kIds...>) {
    CPaneToolsHost* host = nullptr;
    ((id == kIds ? (host = new CPaneToolsBase<CPanePlaceholderDlg<kIds>>(), 0) : 0), ...);
    return host;
}

// The rule panes: without the frame's maker each hosts a placeholder.
using ToolPaneIds =
    std::integer_sequence<int, 1019, 1020, 1021, 1022, 1033, 1025, 1026, 1027, 1028, 1029, 1030>;

template <int... kIds>
constexpr bool IsOneOf(int id, std::integer_sequence<int, kIds...>) {
    return ((id == kIds) || ...);
}

// The analysis panes and the converter that exist as panes of their own.
std::unique_ptr<CPaneBase> MakeViewPane(int id, const PaneServices& services) {
    ChartHost charts;
    charts.FindTransactionById = services.findTransaction;
    charts.SelectTransaction = services.selectTransaction;
    charts.RefreshPane = [services, id] {
        if (services.refreshPane) services.refreshPane(id);
    };
    charts.Highlight = services.highlight;
    switch (id) {
        case kSummaryPaneId: return CreateSummaryPane();
        case kMessagesPaneId: return CreateMessagesPane();
        case kStructurePaneId:
            return CreateStructurePane(services.selectTransaction,
                                       [find = services.findTransaction](uint32_t transaction) -> const TransactionRecord* {
                                           return find ? find(transaction) : nullptr;
                                       });
        case kTimelinePaneId: return CreateTimelinePane(std::move(charts));
        case 1015: return CreateChartPane(ChartKind::Sizes, std::move(charts));
        case 1016: return CreateChartPane(ChartKind::Durations, std::move(charts));
        case 1017: return CreateChartPane(ChartKind::Types, std::move(charts));
        case 1018: return CreateChartPane(ChartKind::Domains, std::move(charts));
        case 1024:
            if (!services.prompts) return nullptr;
            return CreateDataConverterPane(*services.prompts);
        case kRequestPaneId:
        case kResponsePaneId:
            if (!services.prompts) return nullptr;
            return CreateHttpViewPane(id == kRequestPaneId ? 1 : 2, *services.prompts,
                                      HttpViewPaneOptions{services.commandTarget});
        case kComposerPaneId: return services.makeComposer ? services.makeComposer() : nullptr;
        default: return nullptr;
    }
}

bool IsRulePaneId(int id) { return IsOneOf(id, ToolPaneIds{}); }

}  // namespace

CreatedPane CreateDockPane(int id, wxWindow* parent, const std::string& title, const PaneServices& services) {
    CreatedPane created;
    if (std::unique_ptr<CPaneBase> view = MakeViewPane(id, services)) {
        // The pane makes its window inside a holder the docking manager shows.
        auto* holder = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                                   wxString::FromUTF8(title));
        if (!view->CreatePane(holder, title, id)) {
            holder->Destroy();
            return {};
        }
        wxWindow* window = holder->FindWindow(id);
        if (!window && !holder->GetChildren().empty()) window = holder->GetChildren().front();
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        if (window) sizer->Add(window, 1, wxEXPAND);
        holder->SetSizer(sizer);
        ApplyPaneTheme(*view);
        ApplyPaneLayout(*view);
        created.pane = view.get();
        created.window = holder;
        created.owned = std::move(view);
        return created;
    }
    auto take = [&](auto* object) {
        created.pane = object;
        created.window = object;
    };
    if (IsRulePaneId(id) && services.makeRuleDialog) {
        take(new CPaneToolsMadeHost([make = services.makeRuleDialog, id](wxWindow* host) { return make(id, host); }));
    } else if (CPaneToolsHost* host = MakeToolHost(id, ToolPaneIds{})) {
        take(host);
    } else {
        return {};
    }
    if (!created.pane->CreatePane(parent, title, id)) {
        delete created.window;
        return {};
    }
    return created;
}

void ApplyPaneTheme(CPaneBase& pane) {
    if (auto* summary = dynamic_cast<CPaneSummary*>(&pane)) summary->ApplyTheme();
    if (auto* messages = dynamic_cast<CPaneMessagesEvents*>(&pane)) messages->ApplyTheme();
    if (auto* structure = dynamic_cast<CStructureDlg*>(&pane)) structure->ApplyTheme();
    if (auto* chart = dynamic_cast<CChartsBaseDlg*>(&pane)) chart->ApplyTheme();
    if (auto* converter = dynamic_cast<CURLConvertDlg*>(&pane)) converter->ApplyTheme();
    if (auto* host = dynamic_cast<CPaneToolsHost*>(&pane)) host->ApplyTheme();
    if (auto* view = dynamic_cast<CPaneHttpView*>(&pane)) view->ApplyTheme();
    if (auto* composer = dynamic_cast<CPaneHttpSubmitter*>(&pane))
        if (CHttpSubmitterDlg* dialog = composer->Dialog()) dialog->ApplyTheme();
}

void ApplyPaneLayout(CPaneBase& pane) {
    if (auto* view = dynamic_cast<CPaneHttpView*>(&pane)) view->ApplyTabLayout();
}

}  // namespace corvane
