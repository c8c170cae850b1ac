#include "ui/shell/commands/GridHeaderMenu.h"

namespace corvane {
namespace {

const GridHeaderColumn* Find(const std::vector<GridHeaderColumn>& columns, int itemIndex) {
    for (const GridHeaderColumn& column : columns)
        if (column.ItemIndex == itemIndex) return &column;
    return nullptr;
}

}  // namespace

GridHeaderMenu BuildGridHeaderMenu(const std::vector<GridHeaderColumn>& columns, int clickedItem,
                                   bool autoColumnSizing) {
    GridHeaderMenu menu;
    for (const GridHeaderColumn& column : columns) {
        if (!column.Offered || column.Caption.empty()) continue;
        menu.Columns.push_back({kHeaderColumnBase + column.ItemIndex, column.Caption, column.Visible, true, true});
    }
    const GridHeaderColumn* clicked = Find(columns, clickedItem);
    const bool named = clicked && !clicked->Caption.empty();
    const HeaderAlignment alignment = clicked ? clicked->Alignment : HeaderAlignment::Left;
    menu.Alignments = {{kHeaderAlignLeft, "Left", clicked && alignment == HeaderAlignment::Left, clicked != nullptr, true},
                       {kHeaderAlignCenter, "Center", clicked && alignment == HeaderAlignment::Center,
                        clicked != nullptr, true},
                       {kHeaderAlignRight, "Right", clicked && alignment == HeaderAlignment::Right, clicked != nullptr,
                        true}};
    menu.Items = {{0, "", false, true, false},
                  {kHeaderRemoveColumn, "Remove Column", false, named, false},
                  {kHeaderAutoWidths, "Automatic Column Widths", autoColumnSizing, true, true},
                  {0, "", false, true, false},
                  {kHeaderResetColumns, "Reset Grid Settings", false, true, false}};
    return menu;
}

GridHeaderAction DecideGridHeaderChoice(const std::vector<GridHeaderColumn>& columns, int clickedItem, int chosenId) {
    GridHeaderAction action;
    const GridHeaderColumn* clicked = Find(columns, clickedItem);
    switch (chosenId) {
        case kHeaderRemoveColumn:
            if (clicked && !clicked->Caption.empty()) action = {GridHeaderAction::Kind::HideColumn, clickedItem};
            return action;
        case kHeaderAutoWidths: action.What = GridHeaderAction::Kind::ToggleAutoWidths; return action;
        case kHeaderAlignLeft:
        case kHeaderAlignCenter:
        case kHeaderAlignRight:
            if (!clicked) return action;
            action = {GridHeaderAction::Kind::Align, clickedItem,
                      chosenId == kHeaderAlignLeft     ? HeaderAlignment::Left
                      : chosenId == kHeaderAlignCenter ? HeaderAlignment::Center
                                                       : HeaderAlignment::Right};
            return action;
        case kHeaderResetColumns: action.What = GridHeaderAction::Kind::ResetColumns; return action;
        default: break;
    }
    if (chosenId < kHeaderColumnBase) return action;
    const GridHeaderColumn* column = Find(columns, chosenId - kHeaderColumnBase);
    // Only a column the menu offered can be toggled.
    if (!column || !column->Offered || column->Caption.empty()) return action;
    action.What = column->Visible ? GridHeaderAction::Kind::HideColumn : GridHeaderAction::Kind::ShowColumn;
    action.ItemIndex = column->ItemIndex;
    return action;
}

}  // namespace corvane
