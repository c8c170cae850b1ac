#pragma once
// What the views' filtered lists share: the theme's colours on a view and
// its parts, and the text a right-click on a row copies.

#include <initializer_list>
#include <string>

class wxTreeListCtrl;
class wxTreeListItem;
class wxWindow;

namespace corvane {

void PaintWithAppColours(std::initializer_list<wxWindow*> windows);
// The tree list does not say which column was clicked: the value (column 1)
// is the cell a reader copies, the name (column 0) when there is no value.
std::string RowCellText(const wxTreeListCtrl* list, const wxTreeListItem& item);

}  // namespace corvane
