#include "ui/shell/GridSlot.h"

#include "ui/grids/TrafficGrid.h"
#include "ui/grids/gui/GridControl.h"

namespace corvane {

CGridControl* CreateMainGrid(wxWindow* parent, GridIndex grid, gui::Prompts& prompts) {
    return grid == kOutgoingGrid ? CreateOutgoingGrid(parent, kOutgoingGridId, prompts)
                                 : CreateIncomingGrid(parent, kIncomingGridId, prompts);
}

GridFilterState FiltersOf(CGridControl& grid) {
    GridFilterState state;
    state.filterText = !grid.Traffic().Grid().Model().FilterText().empty();
    state.columnFilter = !grid.Traffic().Grid().ColumnFilterMap.empty();
    return state;
}

}  // namespace corvane
