// The store's redraw request after a tick's updates: those rows changed and
// nothing else, so only they repaint; the rest of the page stands.
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/MainFrame.h"

namespace corvane {

void CMainFrame::RequestUpdatedRowsRedraw(uint32_t ms) {
    if (CGridControl* grid = Grid(ActiveGrid())) grid->RequestUpdatedRowsRefresh(ms);
}

}  // namespace corvane
