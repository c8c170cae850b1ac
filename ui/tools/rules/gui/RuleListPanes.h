#pragma once
// The five rule list panes: a top bar (search box, reset-hits and export
// buttons), the HTTP filter pane's two list tabs, and the rules grid, all
// over one RuleListPresenter. The frame creates each in its docking pane
// with CreateRuleListPane and calls the operations below.

#include <wx/bmpbuttn.h>
#include <wx/aui/auibook.h>

#include <map>
#include <memory>

#include "ui/toolkit/gui/EditWithIcon.h"
#include "ui/tools/rules/RuleListPresenter.h"
#include "ui/tools/rules/gui/PaneBaseDlg.h"
#include "ui/tools/rules/gui/RulesGrid.h"

namespace corvane {

class RulesStore;

class CPaneBaseGridDlg : public CPaneBaseDlg {
public:
    CPaneBaseGridDlg(RuleKind kind, RulesStore& store, RulePaneHost& host);

    // Creates the pane inside the pane host's window.
    bool Create(wxWindow* paneHost, int id);

    RuleListPresenter& Presenter() { return presenter_; }
    CRulesGrid* Grid() const { return grid_; }
    CEditWithIcon* SearchBox() const { return search_; }
    wxBitmapButton* ExportButton() const { return export_; }
    wxBitmapButton* ResetHitsButton() const { return resetHits_; }
    wxAuiNotebook* ModeTabs() const { return tabs_; }

    // What the frame calls.
    void SyncActiveProfile();
    void ReloadRules();
    void OnRulesChanged(int32_t ruleId);
    void SetRuleHitCounts(std::map<int32_t, int32_t> counts);
    int32_t GetHitCount(int32_t ruleId) const { return presenter_.GetHitCount(ruleId); }
    // The filter pane's two maps; the other panes take the first.
    void SetListHitCounts(FilterListMode mode, std::map<int32_t, int32_t> counts);

    void ShowRule(int rowIndex);
    void RefreshAndSend();
    // The host's forms of the two.
    bool ReloadAndSelect(int rowIndex) override {
        ShowRule(rowIndex);
        return true;
    }
    bool ReloadAndSend() override {
        RefreshAndSend();
        return true;
    }
    void ApplyTheme() override;
    std::string GetSettingsSection() const { return presenter_.Info().SettingsSection; }

    // The rows as the grid shows them, after an action.
    void ShowRows();
    // The docking pane came up again (its host, not this window, is what
    // the docking shows): the list chooses its mode and reloads.
    void OnPaneShown();

private:
    void BuildTopBar(wxSizer* sizer);
    void OnSearchChanged();
    void OnTabChanged(wxBookCtrlEvent& event);
    void FollowMode();

    RuleListPresenter presenter_;
    CRulesGrid* grid_ = nullptr;
    CEditWithIcon* search_ = nullptr;
    wxBitmapButton* export_ = nullptr;
    wxBitmapButton* resetHits_ = nullptr;
    wxAuiNotebook* tabs_ = nullptr;
    bool suppressSearch_ = false;
};

class CHttpFilterDlg : public CPaneBaseGridDlg {
public:
    CHttpFilterDlg(RulesStore& store, RulePaneHost& host) : CPaneBaseGridDlg(RuleKind::HttpFilter, store, host) {}
};
class CAutoResponderDlg : public CPaneBaseGridDlg {
public:
    CAutoResponderDlg(RulesStore& store, RulePaneHost& host)
        : CPaneBaseGridDlg(RuleKind::AutoResponder, store, host) {}
};
class CHighlightingDlg : public CPaneBaseGridDlg {
public:
    CHighlightingDlg(RulesStore& store, RulePaneHost& host)
        : CPaneBaseGridDlg(RuleKind::Highlighting, store, host) {}
};
class CHttpModifierDlg : public CPaneBaseGridDlg {
public:
    CHttpModifierDlg(RulesStore& store, RulePaneHost& host)
        : CPaneBaseGridDlg(RuleKind::HttpModifier, store, host) {}
};
class CTcpRedirectorDlg : public CPaneBaseGridDlg {
public:
    CTcpRedirectorDlg(RulesStore& store, RulePaneHost& host)
        : CPaneBaseGridDlg(RuleKind::TcpRedirector, store, host) {}
};

// The kind's pane, created in `paneHost` (wx owns it); null when creation failed.
CPaneBaseGridDlg* CreateRuleListPane(RuleKind kind, wxWindow* paneHost, int id, RulesStore& store,
                                     RulePaneHost& host);

}  // namespace corvane
