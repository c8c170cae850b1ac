#include "ui/views/gui/PropertyTableView.h"

#include <wx/sizer.h>

#include <optional>

#include "ui/grids/gui/PropertyGridControl.h"
#include "ui/toolkit/gui/EditWithIcon.h"

namespace corvane {

CPropertyTableView::CPropertyTableView(wxWindow* parent, int id, const std::string& nameCaption,
                                       const std::string& filterCue, gui::Prompts& prompts)
    : wxPanel(parent, id) {
    control_ = CPropertyGridControl::CreateControl(this, wxID_ANY, nameCaption, false, prompts);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    if (control_) {
        sizer->Add(control_, 1, wxEXPAND);
        control_->ShowFilterBox(filterCue);
    }
    SetSizer(sizer);
}

CPropertyTableView::~CPropertyTableView() = default;

void CPropertyTableView::SetTable(const PropertyTable& table) {
    if (!control_) return;
    control_->ClearRows();
    control_->SetTreeDisplay(table.TreeDisplay);
    // The rows' indexes become the control's records of this fill.
    std::vector<CPropertyGridControl::Record> added;
    added.reserve(table.Rows.Count());
    for (size_t i = 0; i < table.Rows.Count(); ++i) {
        const PropertyRow& row = table.Rows.Row(i);
        std::optional<CPropertyGridControl::Record> parent;
        if (row.parent && *row.parent < added.size()) parent = added[*row.parent];
        switch (row.kind) {
            case PropertyRowKind::Section: added.push_back(control_->AddSection(row.name, row.value)); break;
            case PropertyRowKind::Row: added.push_back(control_->AddRow(row.name, row.value, row.action)); break;
            case PropertyRowKind::Child:
                added.push_back(control_->AddChildRow(row.name, row.value, row.bold, parent));
                break;
            case PropertyRowKind::Number: added.push_back(control_->AddNumberRow(row.name, row.number, parent)); break;
        }
    }
    control_->Refresh();
}

void CPropertyTableView::SetFilterText(const std::string& text) {
    if (control_ && control_->GetFilterBox()) control_->GetFilterBox()->SetText(text);
}

std::vector<CPropertyTableView::ShownCells> CPropertyTableView::ShownRows() const {
    std::vector<ShownCells> shown;
    if (!control_) return shown;
    const PropertyGrid& table = control_->Table();
    for (const auto& section : table.Model().HeaderRecords())
        shown.push_back({section->Caption(kPropertyNameItem), section->Caption(kPropertyValueItem), 0});
    for (const ShownRow& row : table.Model().ShownRows()) {
        const int depth = table.IsTreeDisplay() ? static_cast<int>(row.Depth) : 0;
        shown.push_back({row.Record->Caption(kPropertyNameItem), row.Record->Caption(kPropertyValueItem), depth});
    }
    return shown;
}

void CPropertyTableView::ApplyTheme() {
    if (control_) control_->ApplyTheme();
}

}  // namespace corvane
