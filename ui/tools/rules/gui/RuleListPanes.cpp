#include "ui/tools/rules/gui/RuleListPanes.h"

#include <wx/panel.h>
#include <wx/sizer.h>

#include <string>

#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/ThemedTabArt.h"
#include "ui/tools/rules/RuleRowLook.h"
#include "ui/tools/rules/gui/RuleIcons.h"

namespace corvane {

CPaneBaseGridDlg::CPaneBaseGridDlg(RuleKind kind, RulesStore& store, RulePaneHost& host)
    : presenter_(kind, store, host) {}

bool CPaneBaseGridDlg::Create(wxWindow* paneHost, int id) {
    if (!CreateInPane(paneHost, id)) return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    BuildTopBar(sizer);
    if (presenter_.Kind() == RuleKind::HttpFilter) {
        // The strip alone: the rules grid below is the list of either tab.
        tabs_ = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxAUI_NB_TOP);
        tabs_->AddPage(new wxPanel(tabs_), "Filter out");
        tabs_->AddPage(new wxPanel(tabs_), "Capture only");
        tabs_->GetPage(0)->SetToolTip("Requests matching these rules are not captured.");
        tabs_->GetPage(1)->SetToolTip(
            "Only requests from the listed applications are captured; all others are dropped.");
        tabs_->SetMinSize(wxSize(-1, tabs_->GetTabCtrlHeight()));
        tabs_->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CPaneBaseGridDlg::OnTabChanged, this);
        sizer->Add(tabs_, 0, wxEXPAND);
    }
    grid_ = new CRulesGrid(this, presenter_.Info().HasHits);
    // A stable name by the kind ("AutoResponderRules"): a test that drives
    // the program from outside finds the list on the screen so.
    const std::string section = presenter_.Info().SettingsSection;
    grid_->SetName(section.substr(section.rfind('\\') + 1) + "Rules");
    sizer->Add(grid_, 1, wxEXPAND);
    SetSizer(sizer);
    grid_->onButton = [this](RuleRowCommand command, int32_t ruleId) {
        presenter_.OnRowButton(command, ruleId);
        ShowRows();
    };
    grid_->onToggle = [this](int32_t ruleId, bool enabled) {
        presenter_.SetRuleEnabled(ruleId, enabled);
        ShowRows();
    };
    grid_->onEdit = [this](int32_t ruleId) {
        presenter_.EditRule(ruleId);
        ShowRows();
    };
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown()) OnPaneShown();
    });
    presenter_.ResyncAndReload();
    FollowMode();
    ShowRows();
    ApplyTheme();
    return true;
}

void CPaneBaseGridDlg::OnPaneShown() {
    if (!grid_) return;
    presenter_.OnShown();
    FollowMode();
    ShowRows();
}

void CPaneBaseGridDlg::BuildTopBar(wxSizer* sizer) {
    const int button = FromDIP(kTopBarButtonSize);
    const int margin = FromDIP(kTopBarMargin);
    auto* bar = new wxBoxSizer(wxHORIZONTAL);
    search_ = new CEditWithIcon();
    search_->Create(this, wxID_ANY, wxDefaultPosition, wxSize(-1, button));
    search_->SetCueBanner("Filter rules");
    search_->SetToolTipText("Shows only the rules whose name contains this text.");
    // The box tells its parent of every change with its own id.
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnSearchChanged(); }, search_->GetId());
    bar->Add(search_, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, margin);
    if (presenter_.Info().HasHits) {
        resetHits_ = new wxBitmapButton(this, wxID_ANY, wxBitmap(), wxDefaultPosition, wxSize(button, button));
        resetHits_->SetToolTip("Reset the hit counters");
        resetHits_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_.ResetHits(); });
        bar->Add(resetHits_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, margin);
    }
    export_ = new wxBitmapButton(this, wxID_ANY, wxBitmap(), wxDefaultPosition, wxSize(button, button));
    export_->SetToolTip(wxString::Format("The %s are part of the application settings. Click to export the settings.",
                                         presenter_.Info().Title));
    export_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_.ExportSettings(); });
    bar->Add(export_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, margin);
    sizer->Add(bar, 0, wxEXPAND | wxTOP | wxBOTTOM, margin / 2);
}

void CPaneBaseGridDlg::ShowRows() {
    if (!grid_) return;
    grid_->ShowRows(presenter_.VisibleRows());
}

void CPaneBaseGridDlg::SyncActiveProfile() { presenter_.SyncActiveProfile(); }

void CPaneBaseGridDlg::ReloadRules() {
    presenter_.ReloadRules();
    ShowRows();
}

void CPaneBaseGridDlg::OnRulesChanged(int32_t ruleId) {
    const int32_t select = presenter_.OnRulesChanged(ruleId);
    FollowMode();
    ShowRows();
    if (grid_ && select != 0) {
        grid_->SelectRuleRow(grid_->RowOfRule(select));
        grid_->SetFocus();
    }
}

void CPaneBaseGridDlg::SetRuleHitCounts(std::map<int32_t, int32_t> counts) {
    presenter_.SetRuleHitCounts(std::move(counts));
    ShowRows();
}

void CPaneBaseGridDlg::SetListHitCounts(FilterListMode mode, std::map<int32_t, int32_t> counts) {
    presenter_.SetListHitCounts(mode, std::move(counts));
    ShowRows();
}

void CPaneBaseGridDlg::ShowRule(int rowIndex) {
    RefreshAndSend();
    const std::vector<const RuleRow*> rows = presenter_.VisibleRows();
    if (grid_ && rowIndex >= 0 && rowIndex < static_cast<int>(rows.size())) {
        grid_->SelectRuleRow(rowIndex + 1);
        grid_->SetFocus();
    }
}

void CPaneBaseGridDlg::RefreshAndSend() {
    presenter_.RefreshAndSend();
    FollowMode();
    ShowRows();
}

void CPaneBaseGridDlg::OnSearchChanged() {
    if (suppressSearch_) return;
    presenter_.SetSearchText(search_->GetText());
    ShowRows();
}

void CPaneBaseGridDlg::OnTabChanged(wxBookCtrlEvent& event) {
    event.Skip();
    if (suppressSearch_) return;
    presenter_.SwitchMode(event.GetSelection() == 1 ? FilterListMode::CaptureOnly : FilterListMode::FilterOut, true);
    FollowMode();
    ShowRows();
}

// The search box, the tab and the hit column follow the presenter's list.
void CPaneBaseGridDlg::FollowMode() {
    if (!search_) return;
    suppressSearch_ = true;
    if (search_->GetText() != presenter_.SearchText()) search_->SetText(presenter_.SearchText());
    if (tabs_) {
        const int page = presenter_.Mode() == FilterListMode::CaptureOnly ? 1 : 0;
        if (tabs_->GetSelection() != page) tabs_->ChangeSelection(page);
        grid_->SetHitCaption(presenter_.HitColumnCaption());
    }
    suppressSearch_ = false;
}

void CPaneBaseGridDlg::ApplyTheme() {
    if (!grid_) return;
    UpdateThemeColors();
    const int theme = GetAppTheme();
    grid_->ApplyColours(TextColor(), BackColor(), theme);
    const int icon = FromDIP(kRuleButtonSize);
    export_->SetBitmap(RuleIconBitmap(RuleIcon::Export, TextColor(), icon));
    if (resetHits_) resetHits_->SetBitmap(RuleIconBitmap(RuleIcon::ResetHits, TextColor(), icon));
    if (tabs_) {
        ApplyThemedTabPaintManager(tabs_, theme);
        tabs_->SetBackgroundColour(gui::ToColour(BackColor()));
    }
    search_->SetFont(grid_->GetDefaultCellFont());
    search_->ApplyTheme();
    Layout();
    Refresh();
}

CPaneBaseGridDlg* CreateRuleListPane(RuleKind kind, wxWindow* paneHost, int id, RulesStore& store,
                                     RulePaneHost& host) {
    CPaneBaseGridDlg* pane = nullptr;
    switch (kind) {
        case RuleKind::HttpFilter: pane = new CHttpFilterDlg(store, host); break;
        case RuleKind::AutoResponder: pane = new CAutoResponderDlg(store, host); break;
        case RuleKind::Highlighting: pane = new CHighlightingDlg(store, host); break;
        case RuleKind::HttpModifier: pane = new CHttpModifierDlg(store, host); break;
        case RuleKind::TcpRedirector: pane = new CTcpRedirectorDlg(store, host); break;
        default: return nullptr;
    }
    if (!pane->Create(paneHost, id)) {
        delete pane;
        return nullptr;
    }
    return pane;
}

}  // namespace corvane
