#pragma once
// The main grids' slot of the frame: the one place they are made, and what
// the frame asks of their filters.

#include "ui/grids/GridInterfaces.h"
#include "ui/model/capture/CaptureShell.h"

class wxWindow;

namespace corvane {

class CGridControl;
namespace gui { class Prompts; }

CGridControl* CreateMainGrid(wxWindow* parent, GridIndex grid, gui::Prompts& prompts);

// What a removal would lose by emptying and refilling the grid.
struct GridFilterState {
    bool filterText = false;
    bool columnFilter = false;
};
GridFilterState FiltersOf(CGridControl& grid);

}  // namespace corvane
