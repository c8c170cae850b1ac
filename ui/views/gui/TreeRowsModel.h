#pragma once
// The rows of the views' tables and trees as a model the list control asks
// for what it shows. Rows are given at once, in depth-first order with their
// depth, and the control is told once: filling a list row by row costs time
// that grows with the square of the rows, which a 2 MiB body turns into
// minutes.

#include <wx/dataview.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The list control places each row by searching its siblings, so its cost
// grows with the square of a parent's rows: a 2 MiB array of small numbers
// would hold the window for minutes. Past this many rows the rest is left
// out and one row says how many; the filter box still finds them.
inline constexpr size_t kMaxShownTreeRows = 25000;

struct TreeRow {
    std::vector<std::string> Cells;  // UTF-8
    int Depth = 0;                   // 0 at the top; at most one more than the row before
    bool Bold = false;
};

class TreeRowsModel final : public wxDataViewModel {
public:
    explicit TreeRowsModel(unsigned columns) : columns_(columns) {}

    // Replaces every row; a row deeper than one below the row before is put
    // one below it. Rows past kMaxShownTreeRows become one notice row.
    void SetRows(std::vector<TreeRow> rows);
    size_t RowCount() const { return rows_.size(); }
    // The rows given but not shown.
    size_t LeftOut() const { return leftOut_; }
    const TreeRow& Row(size_t index) const { return rows_.at(index); }
    wxDataViewItem ItemOf(size_t index) const;
    // The row of an item; SIZE_MAX for none.
    size_t IndexOf(const wxDataViewItem& item) const;
    bool HasChildren(size_t index) const { return !children_.at(index).empty(); }
    const std::vector<uint32_t>& TopRows() const { return top_; }

    unsigned int GetColumnCount() const override { return columns_; }
    wxString GetColumnType(unsigned int) const override { return "string"; }
    void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int column) const override;
    bool SetValue(const wxVariant&, const wxDataViewItem&, unsigned int) override { return false; }
    bool GetAttr(const wxDataViewItem& item, unsigned int column, wxDataViewItemAttr& attr) const override;
    wxDataViewItem GetParent(const wxDataViewItem& item) const override;
    bool IsContainer(const wxDataViewItem& item) const override;
    bool HasContainerColumns(const wxDataViewItem&) const override { return true; }
    unsigned int GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const override;

private:
    unsigned columns_;
    std::vector<TreeRow> rows_;
    std::vector<uint32_t> parent_;  // index + 1; 0 for the top
    std::vector<std::vector<uint32_t>> children_;
    std::vector<uint32_t> top_;
    size_t leftOut_ = 0;
};

// The notice row's text for `count` rows left out.
std::string LeftOutRowsNotice(size_t count);

// A read-only tree list over a TreeRowsModel: the columns, one call to show
// new rows, every row opened or closed.
class TreeRowsView {
public:
    TreeRowsView(wxWindow* parent, int id, const std::vector<std::pair<std::string, int>>& columns);

    wxDataViewCtrl* Control() const { return control_; }
    TreeRowsModel& Model() const { return *model_; }
    void SetRows(std::vector<TreeRow> rows);
    void ExpandAll();
    void CollapseAll();
    bool IsExpanded(size_t index) const { return control_->IsExpanded(model_->ItemOf(index)); }
    // The text a right-click on the item copies: the value (column 1), else
    // the name (column 0).
    std::string CellText(const wxDataViewItem& item) const;

private:
    wxDataViewCtrl* control_;
    wxObjectDataPtr<TreeRowsModel> model_;
};

}  // namespace corvane
