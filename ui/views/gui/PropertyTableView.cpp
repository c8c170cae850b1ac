#include "ui/views/gui/PropertyTableView.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/dataview.h>

#include "platform/gui/Prompts.h"
#include "ui/views/gui/TreeRowsModel.h"
#include "ui/views/gui/ViewHelpers.h"

namespace corvane {

CPropertyTableView::CPropertyTableView(wxWindow* parent, int id, const std::string& nameCaption,
                                       const std::string& filterCue, gui::Prompts& prompts)
    : wxPanel(parent, id), prompts_(prompts) {
    filter_ = new wxTextCtrl(this, wxID_ANY);
    filter_->SetHint(wxString::FromUTF8(filterCue));
    // The control draws its own expander, so the table's narrow leading
    // column has no use here: the name and value columns only.
    const std::vector<PropertyColumn> columns = PropertyGridColumns(false, nameCaption);
    std::vector<std::pair<std::string, int>> shown;
    for (size_t i = columns.size() - 2; i < columns.size(); ++i)
        shown.emplace_back(columns[i].caption, columns[i].autoSize ? wxCOL_WIDTH_AUTOSIZE : columns[i].width);
    list_ = std::make_unique<TreeRowsView>(this, wxID_ANY, shown);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(filter_, 0, wxEXPAND | wxALL, 2);
    sizer->Add(list_->Control(), 1, wxEXPAND);
    SetSizer(sizer);
    filter_->Bind(wxEVT_TEXT, &CPropertyTableView::OnFilterChanged, this);
    list_->Control()->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &CPropertyTableView::OnContextMenu, this);
}

CPropertyTableView::~CPropertyTableView() = default;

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
    shown_.clear();
    std::vector<TreeRow> rows;
    for (const ShownPropertyRow& s : table_.Rows.Shown()) {
        const PropertyRow& row = table_.Rows.Row(s.row);
        const int depth = table_.TreeDisplay ? s.depth : 0;
        rows.push_back({{row.name, row.value}, depth, row.bold || row.kind == PropertyRowKind::Section});
    }
    list_->SetRows(std::move(rows));
    const TreeRowsModel& model = list_->Model();
    for (size_t i = 0; i < model.RowCount(); ++i)
        shown_.push_back({model.Row(i).Cells[0], model.Row(i).Cells[1], model.Row(i).Depth});
    // Every row is shown opened, as the table is for reading.
    list_->ExpandAll();
}

std::vector<CPropertyTableView::ShownCells> CPropertyTableView::ShownRows() const { return shown_; }

void CPropertyTableView::CopyCellText(const std::string& text) {
    if (!text.empty()) prompts_.CopyText(text);
}

void CPropertyTableView::OnContextMenu(wxDataViewEvent& event) {
    std::optional<std::string> cell;
    if (event.GetItem().IsOk()) cell = list_->CellText(event.GetItem());
    const CopyCellTextMenu menuState = GetCopyCellTextMenu(false, cell);
    if (!menuState.shown) return;
    wxMenu menu;
    menu.Append(kCopyCellTextCommand, "Copy Cell Text");
    menu.Enable(kCopyCellTextCommand, menuState.enabled);
    if (GetPopupMenuSelectionFromUser(menu) == kCopyCellTextCommand && cell) CopyCellText(*cell);
}

void CPropertyTableView::ApplyTheme() { PaintWithAppColours({this, filter_, list_->Control()}); }

}  // namespace corvane
