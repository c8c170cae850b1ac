// The frame's side of the application commands: the welcome wizard of the
// first start, what the commands call back when the catalog changed, the
// clicked cell that copy cell copies, the column header's menu and the rules
// profiles dialog.

// GridField before anything that brings the Status alias: g++ warns when an
// enumerator named Status comes after it.
#include "rules/GridField.h"
#include "ui/shell/MainFrame.h"

#include <wx/menu.h>

#include "ui/grids/gui/GridControl.h"
#include "ui/grids/gui/ReportView.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/shell/commands/GridHeaderMenu.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/shell/core/StartupProfile.h"
#include "ui/tools/rules/gui/RulesProfilesDlg.h"

namespace corvane {

void CMainFrame::RunFirstStartSteps() {
    if (!shellCommands_) {
        SetCapturePaused(false);
        return;
    }
    // Capture stays paused while the wizard is up: its certificate step is
    // what makes the first HTTPS rows readable. The bars wait for it too, so
    // none sits behind it; the update check, whose answer is a bar, starts
    // only then.
    shellCommands_->ShowFirstRunWizard([this] {
        if (shutDown_) return;
        // The newcomer has met the guide; the next start is an ordinary one.
        (void)StartupProfile(context_.user).MarkFirstRunDone();
        shellCommands_->ShowStartupBar(true);
        SetCapturePaused(false);
        shellCommands_->StartAutomaticUpdateCheck();
        Layout();
        Refresh();
    });
}

void CMainFrame::LendCatalogHooks(ShellCommandHooks& hooks) {
    hooks.resetInterface = [this] { ResetInterface(); };
    hooks.updateProfileMenu = [this] { UpdateRulesProfileMenu(); };
    hooks.afterCatalogAccepted = [this] { ShowCatalogInPlace(); };
}

void CMainFrame::ShowCatalogInPlace() {
    ClearRuleHits(store_);
    // The rule panes and the rows' colours follow the new catalog.
    OnRulesCatalogAccepted();
    UpdateStatusBar();
    // The menu checks the profile now active.
    UpdateRulesProfileMenu();
    Refresh();
}

void CMainFrame::OpenRulesProfilesDialog() {
    RulePaneHost* host = RuleWindowsHost();
    if (!host || shutDown_) return;
    auto* dialog = new CRulesProfilesDlg(context_.rules, *host);
    if (!dialog->Create(this)) {
        delete dialog;
        return;
    }
    (void)dialog->ShowModalDialog();
    dialog->DestroyDialog();
}

void CMainFrame::NoteClickedCell(const wxCommandEvent& event) {
    if (!shellCommands_) return;
    for (CGridControl* grid : grids_) {
        if (!grid || event.GetEventObject() != &grid->View()) continue;
        const int row = event.GetInt();
        const int col = static_cast<int>(event.GetExtraLong());
        if (row < 0 || row >= grid->View().GetNumberRows() || col < 0 || col >= grid->View().GetNumberCols()) return;
        shellCommands_->NoteClickedCell(grid->View().GetCellValue(row, col).utf8_string());
        return;
    }
}

namespace {

HeaderAlignment HeaderAlignmentOf(ReportAlignment alignment) {
    switch (alignment) {
        case ReportAlignment::Center: return HeaderAlignment::Center;
        case ReportAlignment::Right: return HeaderAlignment::Right;
        default: return HeaderAlignment::Left;
    }
}

ReportAlignment ReportAlignmentOf(HeaderAlignment alignment) {
    switch (alignment) {
        case HeaderAlignment::Center: return ReportAlignment::Center;
        case HeaderAlignment::Right: return ReportAlignment::Right;
        default: return ReportAlignment::Left;
    }
}

void AppendItems(wxMenu& menu, const std::vector<GridHeaderMenuItem>& items) {
    for (const GridHeaderMenuItem& item : items) {
        if (item.Id == 0) {
            menu.AppendSeparator();
            continue;
        }
        wxMenuItem* added = item.Checkable ? menu.AppendCheckItem(item.Id, wxString::FromUTF8(item.Text))
                                           : menu.Append(item.Id, wxString::FromUTF8(item.Text));
        if (item.Checkable) added->Check(item.Checked);
        added->Enable(item.Enabled);
    }
}

}  // namespace

void CMainFrame::OnGridHeaderRightClick(wxCommandEvent& event) {
    CGridControl* grid = nullptr;
    for (CGridControl* candidate : grids_)
        if (candidate && event.GetEventObject() == &candidate->View()) grid = candidate;
    if (!grid || shutDown_) {
        event.Skip();
        return;
    }
    CReportView& view = grid->View();
    ReportModel& model = view.Model();
    std::vector<GridHeaderColumn> columns;
    for (const ReportColumn& column : model.Columns())
        columns.push_back({column.ItemIndex, column.Caption, column.Visible, column.ShowInFieldChooser,
                           HeaderAlignmentOf(column.Alignment)});
    const int clicked = event.GetInt();
    const GridHeaderMenu built = BuildGridHeaderMenu(columns, clicked, grid->IsAutoColumnSizing());
    wxMenu menu;
    auto* columnMenu = new wxMenu;
    AppendItems(*columnMenu, built.Columns);
    menu.AppendSubMenu(columnMenu, "Columns");
    auto* alignMenu = new wxMenu;
    AppendItems(*alignMenu, built.Alignments);
    menu.AppendSubMenu(alignMenu, "Alignment");
    AppendItems(menu, built.Items);
    const int chosen = headerMenuPopup_ ? headerMenuPopup_(menu) : view.GetPopupMenuSelectionFromUser(menu);
    // The frame may have begun to close while the menu was up.
    if (shutDown_ || IsBeingDeleted()) return;
    const GridHeaderAction action = DecideGridHeaderChoice(columns, clicked, chosen);
    switch (action.What) {
        case GridHeaderAction::Kind::ShowColumn:
        case GridHeaderAction::Kind::HideColumn:
            view.SetColumnShown(action.ItemIndex, action.What == GridHeaderAction::Kind::ShowColumn);
            break;
        case GridHeaderAction::Kind::ToggleAutoWidths: grid->SetAutoColumnSizing(!grid->IsAutoColumnSizing()); break;
        case GridHeaderAction::Kind::Align:
            if (ReportColumn* column = model.FindColumn(action.ItemIndex))
                column->Alignment = ReportAlignmentOf(action.Alignment);
            break;
        case GridHeaderAction::Kind::ResetColumns: grid->ResetColumns(); break;
        case GridHeaderAction::Kind::None: break;
    }
    view.ForceRefresh();
}

}  // namespace corvane
