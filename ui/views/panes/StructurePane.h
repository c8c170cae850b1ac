#pragma once
// The structure pane: the transactions of one main grid's direction as a
// tree of hosts, URL folders and leaves, with counts and sizes summed up the
// tree and a total row pinned below the grid. A double-click on a leaf asks
// the frame to select its transaction; on a host or folder it opens or
// closes the node.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/listctrl.h>
#include <wx/weakref.h>

#include "ui/views/analysis/StructureTree.h"
#include "ui/views/core/PaneBase.h"

class wxPanel;

namespace corvane {

inline constexpr int kIdStructureGrid = 1003;
inline constexpr char kStructureSettingsSection[] = "Settings\\Structure";

// The tree rows, their texts made when a row is drawn.
class CGridStructure final : public wxListCtrl {
public:
    enum Column { kName, kCount, kSize, kColumnCount };
    CGridStructure(wxWindow* parent, int id, const std::vector<StructureRow>& rows,
                   const std::vector<bool>& expandable, const std::vector<bool>& expanded);
    std::string CellText(long item, int column) const;
    // Runs `after` once, at the end of the next idle pass: the header lays
    // a dragged column's width once more in its own idle, after the list's.
    void AfterHeaderIdle(std::function<void()> after) { afterIdle_ = std::move(after); }

private:
    wxString OnGetItemText(long item, long column) const override;
    bool SendIdleEvents(wxIdleEvent& event) override;

    const std::vector<StructureRow>& rows_;
    const std::vector<bool>& expandable_;
    const std::vector<bool>& expanded_;
    std::function<void()> afterIdle_;
};

class CStructureDlg final : public CPaneBase {
public:
    // Asked to select a transaction in the main grid (the frame resolves the id).
    using SelectTransaction = std::function<void(uint32_t id)>;
    // The transaction of a service id, or null once it is gone (tooltips).
    using FindTransaction = std::function<const TransactionRecord*(uint32_t id)>;
    explicit CStructureDlg(SelectTransaction select, FindTransaction find = nullptr);
    ~CStructureDlg() override;

    bool CreatePane(wxWindow* parent, const std::string& title, int id) override;
    void DestroyPane() override;
    // The tree follows the store, not the selection.
    void ShowTransactions(const std::vector<RowEntry*>*, int32_t outgoing) override { m_bOutgoing = outgoing; }
    void ShowTransaction(RowEntry*, int32_t outgoing) override { m_bOutgoing = outgoing; }
    const char* RegistrySection() const { return kStructureSettingsSection; }
    void ApplyTheme();

    // Every stored record in arrival order, for the direction shown.
    void RebuildTree(const std::vector<const TransactionRecord*>& records, bool outgoing);
    void AddRow(const TransactionRecord& record);
    void UpdateRow(const TransactionRecord& record);
    void RemoveTransactionRow(uint32_t transactionId);
    // Lists the rows afresh and keeps the top row where it was.
    void RepopulateKeepTop();
    // A double-click on a listed row.
    void OnRowActivated(long item);
    // A click on a column's header: sorted by it, ascending first, then
    // flipped on each further click.
    void SortByColumn(int column);
    const StructureSort& Sort() const { return sort_; }
    // The tooltip of a cell: a leaf's name invites the double-click, its
    // count and size give its sizes in five lines; nodes have none.
    std::string TooltipAt(long item, int column) const;

    const StructureTree& Tree() const { return tree_; }
    wxPanel* Window() const { return window_.get(); }
    CGridStructure* Grid() const { return grid_; }
    wxListCtrl* TotalRow() const { return total_; }

private:
    // Rows change in bursts; the grid is listed again once the burst is over.
    void ScheduleRepopulate();
    void Layout();
    // Fits the columns to the grid's width (and the total row's to them).
    void FitColumns();
    // A column's divider let go: its new width and the others' giving way
    // are the shares from now on.
    void OnColumnDragged(int column);
    void ForgetWindow();

    void OnMotion(wxMouseEvent& event);

    SelectTransaction select_;
    FindTransaction find_;
    long tooltipItem_ = -1;
    int tooltipColumn_ = -1;
    StructureTree tree_;
    StructureSort sort_;
    std::vector<StructureRow> rows_;
    std::vector<std::string> keys_;
    std::vector<bool> expandable_;
    std::vector<bool> expanded_;
    wxWeakRef<wxPanel> window_;
    CGridStructure* grid_ = nullptr;
    wxListCtrl* total_ = nullptr;
    bool repopulatePending_ = false;
    // What each column gets of the width, in proportion.
    std::vector<int> columnShares_;
};

std::unique_ptr<CStructureDlg> CreateStructurePane(CStructureDlg::SelectTransaction select,
                                                   CStructureDlg::FindTransaction find = nullptr);

}  // namespace corvane
