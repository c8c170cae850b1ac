#include "ui/views/panes/StructurePane.h"

#include <algorithm>
#include <cinttypes>
#include <iterator>
#include <cstdio>

#include <wx/panel.h>

#include "ui/grids/ReportModel.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/analysis/ChartData.h"
#include "ui/views/panes/PaneWidgets.h"

namespace corvane {

namespace {

std::string FormatKb(double kb) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", kb);
    return text;
}

// The columns' widths before they are fitted to the pane; they give the
// shares each column keeps of the width. Size takes enough of a docked
// pane's default width (about 320 px) for a size of thousands of KB.
constexpr int kStructureColumnWidths[] = {300, 80, 120};
// No fitted column narrower than this.
constexpr int kStructureMinColumnWidth = 20;

void AddStructureColumns(wxListCtrl* list) {
    list->AppendColumn("Domain", wxLIST_FORMAT_LEFT, kStructureColumnWidths[0]);
    list->AppendColumn("Count", wxLIST_FORMAT_RIGHT, kStructureColumnWidths[1]);
    list->AppendColumn("Size", wxLIST_FORMAT_RIGHT, kStructureColumnWidths[2]);
}

}  // namespace

CGridStructure::CGridStructure(wxWindow* parent, int id, const std::vector<StructureRow>& rows,
                               const std::vector<bool>& expandable, const std::vector<bool>& expanded)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL),
      rows_(rows),
      expandable_(expandable),
      expanded_(expanded) {
    AddStructureColumns(this);
}

std::string CGridStructure::CellText(long item, int column) const {
    if (item < 0 || static_cast<size_t>(item) >= rows_.size()) return {};
    const size_t at = static_cast<size_t>(item);
    const StructureRow& row = rows_[at];
    switch (column) {
        case kName: {
            // Indented by depth, nodes with their open or closed glyph.
            std::string text(static_cast<size_t>(row.Depth) * 4, ' ');
            if (expandable_[at]) text += expanded_[at] ? "\xE2\x96\xBE " : "\xE2\x96\xB8 ";
            return text + row.Name;
        }
        case kCount: return std::to_string(row.Count);
        case kSize: return FormatKb(row.SizeKb);
        default: return {};
    }
}

wxString CGridStructure::OnGetItemText(long item, long column) const {
    return gui::WindowText(CellText(item, static_cast<int>(column)));
}

bool CGridStructure::SendIdleEvents(wxIdleEvent& event) {
    bool more = wxListCtrl::SendIdleEvents(event);
    if (afterIdle_) {
        const std::function<void()> after = std::move(afterIdle_);
        afterIdle_ = nullptr;
        after();
        // What it changed is laid out and drawn in the next pass.
        more = true;
    }
    return more;
}

CStructureDlg::CStructureDlg(SelectTransaction select, FindTransaction find)
    : select_(std::move(select)),
      find_(std::move(find)),
      columnShares_(std::begin(kStructureColumnWidths), std::end(kStructureColumnWidths)) {}

CStructureDlg::~CStructureDlg() { DestroyPane(); }

bool CStructureDlg::CreatePane(wxWindow* parent, const std::string& title, int id) {
    if (window_) return true;
    wxPanel* window = panes::CreatePaneWindow(parent, id, title);
    if (!window) return false;
    window_ = window;
    panes::OnWindowGone(window, [this] { ForgetWindow(); });
    grid_ = new CGridStructure(window, kIdStructureGrid, rows_, expandable_, expanded_);
    total_ = new wxListCtrl(window, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
    AddStructureColumns(total_);
    grid_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { OnRowActivated(e.GetIndex()); });
    grid_->Bind(wxEVT_MOTION, &CStructureDlg::OnMotion, this);
    grid_->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { SortByColumn(e.GetColumn()); });
    if (sort_.column != StructureSort::kNone) grid_->ShowSortIndicator(sort_.column, sort_.ascending);
    grid_->Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& e) {
        e.Skip();
        OnColumnDragged(e.GetColumn());
    });
    window->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Layout();
        e.Skip();
    });
    ApplyTheme();
    RepopulateKeepTop();
    Layout();
    return true;
}

void CStructureDlg::DestroyPane() {
    if (window_) window_->Destroy();
    ForgetWindow();
}

void CStructureDlg::ForgetWindow() {
    // A listing asked for goes with the window's queue.
    repopulatePending_ = false;
    window_ = nullptr;
    grid_ = nullptr;
    total_ = nullptr;
}

void CStructureDlg::ApplyTheme() {
    for (wxWindow* w : std::initializer_list<wxWindow*>{window_.get(), grid_, total_}) panes::ApplyPaneTheme(w);
}

void CStructureDlg::Layout() {
    if (!window_ || !grid_) return;
    const wxSize client = window_->GetClientSize();
    const int totalHeight = total_->GetCharHeight() + 10;
    grid_->SetSize(0, 0, client.x, std::max(client.y - totalHeight, 1));
    total_->SetSize(0, std::max(client.y - totalHeight, 0), client.x, totalHeight);
    FitColumns();
}

void CStructureDlg::FitColumns() {
    if (!grid_ || !total_) return;
    // Automatic column sizing: the columns share the grid's width in their
    // proportions (a dragged column keeps its new share), so Size is always
    // in view and no sideways scrolling is needed. The shares are kept
    // apart from the fitted widths, which rounding would wear down.
    const int span = grid_->GetClientSize().x;
    const std::vector<int> fitted = FitWidthsToSpan(columnShares_, span, grid_->FromDIP(kStructureMinColumnWidth));
    for (int c = 0; c < CGridStructure::kColumnCount; ++c) {
        const int width = fitted[static_cast<size_t>(c)];
        if (grid_->GetColumnWidth(c) != width) grid_->SetColumnWidth(c, width);
        if (total_->GetColumnWidth(c) != width) total_->SetColumnWidth(c, width);
    }
}

void CStructureDlg::OnColumnDragged(int column) {
    if (!grid_ || column < 0 || column >= CGridStructure::kColumnCount) return;
    // The dragged column holds the width it was let go at; the others are
    // as last fitted, filling the grid.
    std::vector<int> widths;
    for (int c = 0; c < CGridStructure::kColumnCount; ++c) widths.push_back(grid_->GetColumnWidth(c));
    const std::vector<int> resized =
        ResizeColumnWithinSpan(widths, static_cast<size_t>(column), widths[static_cast<size_t>(column)],
                               grid_->GetClientSize().x, grid_->FromDIP(kStructureMinColumnWidth));
    for (size_t c = 0; c < resized.size(); ++c) columnShares_[c] = std::max(resized[c], 1);
    FitColumns();
    // The header sets the width it was let go at once more in its next idle,
    // past the room the columns after it keep when it went that far: fitted
    // again after it.
    grid_->AfterHeaderIdle([this] { FitColumns(); });
}

void CStructureDlg::RebuildTree(const std::vector<const TransactionRecord*>& records, bool outgoing) {
    tree_.Rebuild(records, outgoing ? 1 : 0);
    RepopulateKeepTop();
}

void CStructureDlg::AddRow(const TransactionRecord& record) {
    tree_.Add(record);
    ScheduleRepopulate();
}

void CStructureDlg::UpdateRow(const TransactionRecord& record) {
    tree_.Update(record);
    ScheduleRepopulate();
}

void CStructureDlg::RemoveTransactionRow(uint32_t transactionId) {
    tree_.Remove(transactionId);
    ScheduleRepopulate();
}

void CStructureDlg::ScheduleRepopulate() {
    if (!window_ || repopulatePending_) return;
    repopulatePending_ = true;
    window_->CallAfter([this] {
        repopulatePending_ = false;
        RepopulateKeepTop();
    });
}

void CStructureDlg::RepopulateKeepTop() {
    rows_ = tree_.Rows(sort_);
    // Each row's path key from its ancestors' names, for opening and closing nodes.
    keys_.assign(rows_.size(), {});
    expandable_.assign(rows_.size(), false);
    expanded_.assign(rows_.size(), false);
    std::vector<std::string> path;
    for (size_t i = 0; i < rows_.size(); ++i) {
        path.resize(static_cast<size_t>(rows_[i].Depth));
        path.push_back(rows_[i].Name);
        std::string key = path.front();
        for (size_t p = 1; p < path.size(); ++p) key.append(1, '/').append(path[p]);
        if (rows_[i].TransactionId == 0) {
            if (const StructureNode* node = tree_.FindNode(key); node && !node->Leaf) {
                expandable_[i] = true;
                expanded_[i] = node->Expanded;
            }
        }
        keys_[i] = std::move(key);
    }
    if (!grid_) return;
    const long top = grid_->GetTopItem();
    grid_->SetItemCount(static_cast<long>(rows_.size()));
    if (!rows_.empty()) grid_->RefreshItems(0, static_cast<long>(rows_.size()) - 1);
    if (top > 0 && top < static_cast<long>(rows_.size())) {
        // Scrolled to the last row the old top fits, then back to it.
        grid_->EnsureVisible(static_cast<long>(rows_.size()) - 1);
        grid_->EnsureVisible(top);
    }
    total_->DeleteAllItems();
    if (tree_.HasTotal()) {
        const long item = total_->InsertItem(0, "Total");
        total_->SetItem(item, CGridStructure::kCount, std::to_string(tree_.TotalCount()));
        total_->SetItem(item, CGridStructure::kSize, FormatKb(static_cast<double>(tree_.TotalBytes()) / 1024.0));
    }
}

void CStructureDlg::SortByColumn(int column) {
    if (column < 0 || column >= CGridStructure::kColumnCount) return;
    if (sort_.column == column) {
        sort_.ascending = !sort_.ascending;
    } else {
        sort_.column = column;
        sort_.ascending = true;
    }
    if (grid_) grid_->ShowSortIndicator(column, sort_.ascending);
    RepopulateKeepTop();
}

void CStructureDlg::OnRowActivated(long item) {
    if (item < 0 || static_cast<size_t>(item) >= rows_.size()) return;
    const size_t at = static_cast<size_t>(item);
    const uint32_t id = tree_.Activate(keys_[at], rows_[at].TransactionId);
    if (id != 0) {
        if (select_) select_(id);
        return;
    }
    RepopulateKeepTop();
}

std::string CStructureDlg::TooltipAt(long item, int column) const {
    if (item < 0 || static_cast<size_t>(item) >= rows_.size()) return {};
    const uint32_t id = rows_[static_cast<size_t>(item)].TransactionId;
    if (id == 0) return {};
    if (column == CGridStructure::kName) return kSelectTransactionTip;
    const TransactionRecord* record = find_ ? find_(id) : nullptr;
    return record ? FormatSizeTooltip(*record) : std::string();
}

void CStructureDlg::OnMotion(wxMouseEvent& event) {
    int flags = 0;
    long column = -1;
    const long item = grid_->HitTest(event.GetPosition(), flags, &column);
    if (item != tooltipItem_ || column != tooltipColumn_) {
        tooltipItem_ = item;
        tooltipColumn_ = static_cast<int>(column);
        const std::string tip = TooltipAt(item, static_cast<int>(column));
        if (tip.empty())
            grid_->UnsetToolTip();
        else
            grid_->SetToolTip(gui::WindowText(tip));
    }
    event.Skip();
}

std::unique_ptr<CStructureDlg> CreateStructurePane(CStructureDlg::SelectTransaction select,
                                                   CStructureDlg::FindTransaction find) {
    return std::make_unique<CStructureDlg>(std::move(select), std::move(find));
}

}  // namespace corvane
