#include "ui/views/gui/PropertyTableView.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/treelist.h>

#include <map>

#include "platform/gui/Prompts.h"
#include "ui/views/gui/ViewHelpers.h"

namespace corvane {

CPropertyTableView::CPropertyTableView(wxWindow* parent, int id, const std::string& nameCaption,
                                       const std::string& filterCue, gui::Prompts& prompts)
    : wxPanel(parent, id), prompts_(prompts) {
    filter_ = new wxTextCtrl(this, wxID_ANY);
    filter_->SetHint(wxString::FromUTF8(filterCue));
    list_ = new wxTreeListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTL_SINGLE);
    // The tree list draws its own expander, so the table's narrow leading
    // column has no use here: the name and value columns only.
    const std::vector<PropertyColumn> columns = PropertyGridColumns(false, nameCaption);
    for (size_t i = columns.size() - 2; i < columns.size(); ++i)
        list_->AppendColumn(wxString::FromUTF8(columns[i].caption),
                            columns[i].autoSize ? wxCOL_WIDTH_AUTOSIZE : columns[i].width);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(filter_, 0, wxEXPAND | wxALL, 2);
    sizer->Add(list_, 1, wxEXPAND);
    SetSizer(sizer);
    filter_->Bind(wxEVT_TEXT, &CPropertyTableView::OnFilterChanged, this);
    list_->Bind(wxEVT_TREELIST_ITEM_CONTEXT_MENU, &CPropertyTableView::OnContextMenu, this);
}

void CPropertyTableView::SetTable(PropertyTable table) {
    table_ = std::move(table);
    table_.Rows.ApplyFilter(filter_->GetValue().utf8_string());
    Repopulate();
}

void CPropertyTableView::SetFilterText(const std::string& text) { filter_->SetValue(wxString::FromUTF8(text)); }

void CPropertyTableView::OnFilterChanged(wxCommandEvent&) {
    table_.Rows.ApplyFilter(filter_->GetValue().utf8_string());
    Repopulate();
}

void CPropertyTableView::Repopulate() {
    list_->Freeze();
    list_->DeleteAllItems();
    shown_.clear();
    std::map<size_t, wxTreeListItem> items;
    for (const ShownRow& s : table_.Rows.Shown()) {
        const PropertyRow& row = table_.Rows.Row(s.row);
        const int depth = table_.TreeDisplay ? s.depth : 0;
        wxTreeListItem parent = list_->GetRootItem();
        if (table_.TreeDisplay && row.parent) {
            auto it = items.find(*row.parent);
            if (it != items.end()) parent = it->second;
        }
        wxTreeListItem item = list_->AppendItem(parent, wxString::FromUTF8(row.name));
        list_->SetItemText(item, 1, wxString::FromUTF8(row.value));
        items[s.row] = item;
        shown_.push_back({row.name, row.value, depth});
    }
    // Every row is shown opened, as the table is for reading.
    for (auto& [index, item] : items)
        if (list_->GetFirstChild(item).IsOk()) list_->Expand(item);
    list_->Thaw();
}

std::vector<CPropertyTableView::ShownCells> CPropertyTableView::ShownRows() const { return shown_; }

void CPropertyTableView::CopyCellText(const std::string& text) {
    if (!text.empty()) prompts_.CopyText(text);
}

void CPropertyTableView::OnContextMenu(wxTreeListEvent& event) {
    std::optional<std::string> cell;
    if (event.GetItem().IsOk()) cell = RowCellText(list_, event.GetItem());
    const CopyCellTextMenu menuState = GetCopyCellTextMenu(false, cell);
    if (!menuState.shown) return;
    wxMenu menu;
    menu.Append(kCopyCellTextCommand, "Copy Cell Text");
    menu.Enable(kCopyCellTextCommand, menuState.enabled);
    if (GetPopupMenuSelectionFromUser(menu) == kCopyCellTextCommand && cell) CopyCellText(*cell);
}

void CPropertyTableView::ApplyTheme() { PaintWithAppColours({this, filter_, list_->GetView()}); }

}  // namespace corvane
