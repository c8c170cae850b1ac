#pragma once
// The menu a right click on a main grid's column header opens: the columns to
// show or hide, the clicked column's alignment, remove column, automatic
// widths and the reset of the grid's columns. Built and decided here without
// a toolkit; the frame shows it and applies the decision to the grid.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

enum class HeaderAlignment : uint8_t { Left, Center, Right };

// What the menu needs of one column of the grid.
struct GridHeaderColumn {
    int ItemIndex = 0;
    std::string Caption;
    bool Visible = true;
    bool Offered = true;  // may be shown through the column chooser
    HeaderAlignment Alignment = HeaderAlignment::Left;
};

enum GridHeaderMenuId : int {
    kHeaderRemoveColumn = 1,
    kHeaderAutoWidths = 2,
    kHeaderAlignLeft = 10,
    kHeaderAlignCenter = 11,
    kHeaderAlignRight = 12,
    kHeaderResetColumns = 15,
    kHeaderColumnBase = 20,  // plus the column's item index
};

struct GridHeaderMenuItem {
    int Id = 0;  // 0: a separator
    std::string Text;
    bool Checked = false;
    bool Enabled = true;
    bool Checkable = false;
};

struct GridHeaderMenu {
    std::vector<GridHeaderMenuItem> Columns;     // the "Columns" submenu
    std::vector<GridHeaderMenuItem> Alignments;  // the "Alignment" submenu
    std::vector<GridHeaderMenuItem> Items;       // the rest, separators included
};

// `clickedItem` is the item index of the clicked column, -1 when the click
// was beside every column.
GridHeaderMenu BuildGridHeaderMenu(const std::vector<GridHeaderColumn>& columns, int clickedItem,
                                   bool autoColumnSizing);

// What a chosen id does to the grid.
struct GridHeaderAction {
    enum class Kind { None, ShowColumn, HideColumn, ToggleAutoWidths, Align, ResetColumns } What = Kind::None;
    int ItemIndex = -1;
    HeaderAlignment Alignment = HeaderAlignment::Left;
};
GridHeaderAction DecideGridHeaderChoice(const std::vector<GridHeaderColumn>& columns, int clickedItem, int chosenId);

}  // namespace corvane
