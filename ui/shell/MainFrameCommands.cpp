// The frame's side of the application commands: the welcome wizard of the
// first start, what the commands call back when the catalog changed, and the
// clicked cell that copy cell copies.

// GridField before anything that brings the Status alias: g++ warns when an
// enumerator named Status comes after it.
#include "rules/GridField.h"
#include "ui/shell/MainFrame.h"

#include "ui/grids/gui/GridControl.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/shell/commands/gui/ShellCommands.h"

namespace corvane {

void CMainFrame::RunFirstStartSteps() {
    if (!shellCommands_) {
        SetCapturePaused(false);
        return;
    }
    // Capture stays paused while the wizard is up: its certificate step is
    // what makes the first HTTPS rows readable. The bars wait for it too, so
    // none sits behind it.
    shellCommands_->ShowFirstRunWizard([this] {
        if (shutDown_) return;
        shellCommands_->ShowStartupBar(true);
        SetCapturePaused(false);
        Layout();
        Refresh();
    });
}

void CMainFrame::LendCatalogHooks(ShellCommandHooks& hooks) {
    hooks.resetInterface = [this] { ResetInterface(); };
    hooks.updateProfileMenu = [this] { UpdateRulesProfileMenu(); };
    hooks.afterCatalogAccepted = [this] {
        ClearRuleHits(store_);
        UpdateStatusBar();
        // Another profile's rules colour the rows now, and the menu checks it.
        ReapplyHighlighting();
        UpdateRulesProfileMenu();
        Refresh();
    };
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

}  // namespace corvane
