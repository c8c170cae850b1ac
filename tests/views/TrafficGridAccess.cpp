#include "views/TrafficGridAccess.h"

#include "ui/grids/gui/GridControl.h"
#include "ui/shell/MainFrame.h"

namespace corvane::e2e {

int GridRowOf(CMainFrame& frame, const std::string& url) {
    CGridControl& grid = *frame.Grid(kOutgoingGrid);
    for (int row = 0; row < grid.ShownRowCount(); ++row)
        if (grid.RecordAt(row)->Url == url) return row;
    return -1;
}

TransactionRecord* GridRecordAt(CMainFrame& frame, int row) { return frame.Grid(kOutgoingGrid)->RecordAt(row); }

void GridFocusRow(CMainFrame& frame, int row) { frame.Grid(kOutgoingGrid)->FocusRow(row); }

void GridAddToSelection(CMainFrame& frame, int row) { frame.Grid(kOutgoingGrid)->SelectRow(row, true); }

std::vector<TransactionRecord*> GridSelectedRecords(CMainFrame& frame) {
    return frame.Grid(kOutgoingGrid)->SelectedRecords();
}

}  // namespace corvane::e2e
