#include "ui/views/gui/TreeRowsModel.h"
#include "platform/gui/WindowText.h"

#include <algorithm>

namespace corvane {

std::string LeftOutRowsNotice(size_t count) {
    return std::to_string(count) +
           " more rows are not shown; filter the rows, or save the content to a file and open it in an external "
           "viewer.";
}

void TreeRowsModel::SetRows(std::vector<TreeRow> rows) {
    rows_ = std::move(rows);
    leftOut_ = 0;
    if (rows_.size() > kMaxShownTreeRows) {
        leftOut_ = rows_.size() - kMaxShownTreeRows;
        rows_.resize(kMaxShownTreeRows);
        TreeRow notice;
        notice.Cells.assign(columns_, std::string());
        if (!notice.Cells.empty()) notice.Cells[0] = LeftOutRowsNotice(leftOut_);
        notice.Bold = true;
        rows_.push_back(std::move(notice));
    }
    parent_.assign(rows_.size(), 0);
    children_.assign(rows_.size(), {});
    top_.clear();
    // The open parents form a stack as the rows are depth first.
    std::vector<uint32_t> open;
    for (size_t i = 0; i < rows_.size(); ++i) {
        TreeRow& row = rows_[i];
        row.Depth = std::clamp(row.Depth, 0, static_cast<int>(open.size()));
        open.resize(static_cast<size_t>(row.Depth));
        const uint32_t id = static_cast<uint32_t>(i + 1);
        if (open.empty()) {
            top_.push_back(id);
        } else {
            parent_[i] = open.back();
            children_[open.back() - 1].push_back(id);
        }
        open.push_back(id);
    }
    Cleared();
}

wxDataViewItem TreeRowsModel::ItemOf(size_t index) const {
    return index < rows_.size() ? wxDataViewItem(reinterpret_cast<void*>(static_cast<uintptr_t>(index + 1)))
                                : wxDataViewItem();
}

size_t TreeRowsModel::IndexOf(const wxDataViewItem& item) const {
    const uintptr_t id = reinterpret_cast<uintptr_t>(item.GetID());
    return id == 0 || id > rows_.size() ? SIZE_MAX : static_cast<size_t>(id - 1);
}

void TreeRowsModel::GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int column) const {
    const size_t index = IndexOf(item);
    if (index == SIZE_MAX || column >= rows_[index].Cells.size()) {
        value = wxString();
        return;
    }
    value = gui::WindowText(rows_[index].Cells[column]);
}

bool TreeRowsModel::GetAttr(const wxDataViewItem& item, unsigned int, wxDataViewItemAttr& attr) const {
    const size_t index = IndexOf(item);
    if (index == SIZE_MAX || !rows_[index].Bold) return false;
    attr.SetBold(true);
    return true;
}

wxDataViewItem TreeRowsModel::GetParent(const wxDataViewItem& item) const {
    const size_t index = IndexOf(item);
    if (index == SIZE_MAX || parent_[index] == 0) return wxDataViewItem();
    return ItemOf(parent_[index] - 1);
}

bool TreeRowsModel::IsContainer(const wxDataViewItem& item) const {
    const size_t index = IndexOf(item);
    return index == SIZE_MAX ? true : !children_[index].empty();
}

unsigned int TreeRowsModel::GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const {
    const size_t index = IndexOf(item);
    const std::vector<uint32_t>& ids = index == SIZE_MAX ? top_ : children_[index];
    children.reserve(children.size() + ids.size());
    for (uint32_t id : ids) children.push_back(ItemOf(id - 1));
    return static_cast<unsigned int>(ids.size());
}

TreeRowsView::TreeRowsView(wxWindow* parent, int id, const std::vector<std::pair<std::string, int>>& columns)
    : control_(new wxDataViewCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxDV_SINGLE | wxDV_ROW_LINES)),
      model_(new TreeRowsModel(static_cast<unsigned>(columns.size()))) {
    control_->AssociateModel(model_.get());
    for (size_t i = 0; i < columns.size(); ++i) {
        const wxString caption = wxString::FromUTF8(columns[i].first);
        const unsigned column = static_cast<unsigned>(i);
        if (i == 0)
            control_->AppendColumn(new wxDataViewColumn(caption, new wxDataViewTextRenderer(), column, columns[i].second,
                                                        wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE));
        else
            control_->AppendTextColumn(caption, column, wxDATAVIEW_CELL_INERT, columns[i].second, wxALIGN_LEFT,
                                       wxDATAVIEW_COL_RESIZABLE);
    }
    control_->SetExpanderColumn(control_->GetColumn(0));
}

void TreeRowsView::SetRows(std::vector<TreeRow> rows) { model_->SetRows(std::move(rows)); }

void TreeRowsView::ExpandAll() {
    for (size_t i = 0; i < model_->RowCount(); ++i)
        if (model_->HasChildren(i)) control_->Expand(model_->ItemOf(i));
}

void TreeRowsView::CollapseAll() {
    // The deepest first, so no row is opened again by its child.
    for (size_t i = model_->RowCount(); i-- > 0;)
        if (model_->HasChildren(i)) control_->Collapse(model_->ItemOf(i));
}

std::string TreeRowsView::CellText(const wxDataViewItem& item) const {
    const size_t index = model_->IndexOf(item);
    if (index == SIZE_MAX) return {};
    const std::vector<std::string>& cells = model_->Row(index).Cells;
    if (cells.size() > 1 && !cells[1].empty()) return cells[1];
    return cells.empty() ? std::string() : cells[0];
}

}  // namespace corvane
