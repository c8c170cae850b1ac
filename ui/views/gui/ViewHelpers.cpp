#include "ui/views/gui/ViewHelpers.h"

#include <wx/treelist.h>

#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {

void PaintWithAppColours(std::initializer_list<wxWindow*> windows) {
    const wxColour back = gui::ToColour(GetAppBackColor());
    const wxColour text = gui::ToColour(GetAppTextColor());
    for (wxWindow* w : windows) {
        w->SetBackgroundColour(back);
        w->SetForegroundColour(text);
        w->Refresh();
    }
}

std::string RowCellText(const wxTreeListCtrl* list, const wxTreeListItem& item) {
    if (!item.IsOk()) return {};
    std::string value = list->GetItemText(item, 1).utf8_string();
    return value.empty() ? list->GetItemText(item, 0).utf8_string() : value;
}

}  // namespace corvane
