#pragma once
// CGridControl: one of the main window's traffic grids. The quick-filter bar
// on the band above the header, the report view under it, the grid's rows
// and filters (TrafficGrid), the find dialog, the field picker and the Ctrl
// freeze. The frame hands records in as they arrive and reads the selection
// back; rows reach the table once per refresh tick.

#include <wx/panel.h>
#include <wx/timer.h>

#include <functional>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/grids/GridInterfaces.h"
#include "ui/grids/gui/ReportView.h"

namespace corvane {

namespace gui {
class Prompts;
}
class Registry;
class TrafficGrid;
struct TransactionRecord;
enum class TrafficGridKind : uint8_t;
enum class FindScope : int;
class CFiltersDlg;
class CFindGridContentDlg;
struct SessionTrafficWindow;

// A command the grid asks its owner to run; the int is the command number.
wxDECLARE_EVENT(EVT_GRID_COMMAND, wxCommandEvent);

// The command the Delete key sends.
inline constexpr int kGridDeleteCommand = 33366;
// Holding Ctrl this long in the grid freezes it.
inline constexpr int kFreezeHoldMs = 300;

class CGridControl final : public wxPanel, public ReportCellSource, private GridRefreshTimer {
public:
    CGridControl(wxWindow* parent, int id, TrafficGridKind kind, gui::Prompts& prompts);
    ~CGridControl() override;

    TrafficGrid& Traffic() { return *traffic_; }
    const TrafficGrid& Traffic() const { return *traffic_; }
    CReportView& View() { return *view_; }
    CFiltersDlg& FilterBar() { return *bar_; }

    // Rows. A record added shows at the next Commit, coloured by the
    // highlighting rules.
    void AddRecord(TransactionRecord& record, const SessionTrafficWindow& window);
    void UpdateRecord(const TransactionRecord& record);
    void ApplyHighlighting(const TransactionRecord& record);
    // Every rule-driven colour again (after a rule or theme change).
    void ReapplyHighlighting();
    // The rows added or changed since the last commit reach the table, in one
    // notification; a frozen grid only counts them.
    void Commit();
    // Forgets every record (before the store frees them).
    void Reset();
    // Drops these records' rows wherever they are (shown, filtered out or
    // under a collapsed parent).
    void RemoveRecords(const std::set<const TransactionRecord*>& records);
    void RedrawRows();
    // Repaints the rows on screen whose records changed since the last commit.
    void RedrawChangedRows();
    // Once within `ms`, files changed rows into the sort and the filters (a
    // hidden grid only notes that it has to) and repaints the rows on screen;
    // 0 repaints them now. Capture asks for this with every body part, so the
    // page is painted once a tick, not once a message.
    void RequestRefresh(uint32_t ms);
    // The same when only rows whose records were updated changed: only those
    // of them on screen repaint now.
    void RequestUpdatedRowsRefresh(uint32_t ms);

    // Shown rows and selection, by shown index.
    int RowCount() const;
    int ShownRowCount() const;
    // The transaction of a shown row; null for a connection row or out of range.
    TransactionRecord* RecordAt(int row) const;
    int FindRecord(const TransactionRecord* record) const;
    // The shown row of the newest record with this id; -1 when none. Reads
    // no record, so it is safe to ask after records were freed.
    int FindRecordById(uint32_t id) const;
    std::vector<TransactionRecord*> SelectedRecords() const;
    bool HasSelectedRow() const { return SelectedRowCount() > 0; }
    int SelectedRowCount() const;
    bool IsRowSelected(int row) const;
    // Whether the record's row is selected, without looking for its place.
    bool IsRecordSelected(const TransactionRecord& record) const;
    int FirstSelectedRow() const;
    int FocusedRow() const;
    // Makes the row the focused and only selected one and scrolls to it.
    void FocusRow(int row);
    void SelectRow(int row, bool addToSelection);

    // Connection tree mode: rows are rebuilt under their connections.
    void SetConnectionTreeMode(bool on);
    bool ConnectionTreeMode() const;

    // The freeze: rows that arrive meanwhile are held back and counted.
    void SetFrozen(bool frozen);
    bool IsFrozen() const;
    int NewRowsWhileFrozen() const { return frozenNewRows_; }
    // A Ctrl press waits out the hold time before it freezes the grid.
    bool FreezePending() const { return freezeTimer_.IsRunning(); }
    // Refresh ticks run so far, and whether one is still owed.
    uint64_t RefreshTicks() const { return refreshTicks_; }
    bool RefreshPending() const { return refreshTimer_.IsRunning(); }

    // Column filters and the search box. Every change of a column filter
    // calls the owner's hook (the rules catalog goes to the service).
    void SetColumnFilter(int itemIndex, const std::string& value);
    std::string ColumnFilter(int itemIndex) const;
    void SetSearchText(const std::string& text);
    void SetColumnFiltersChanged(std::function<void()> hook) { filtersChanged_ = std::move(hook); }
    int FilteredOutCount() const;

    // Find (Ctrl+F opens the dialog, F3 repeats the last search).
    void ShowFindDialog();
    CFindGridContentDlg* FindDialog() const { return findDialog_; }
    // Searches from the row after the last hit; false when nothing was found
    // (the user was told when the search began at the top). Through a large
    // session the search is the owner's long work, given with SetLongWork.
    bool FindNext(const std::string& text, FindScope scope, bool matchCase, bool wholeWord);
    void SetLongWork(GridLongWork* work) { longWork_ = work; }
    bool RepeatFind();

    // The selected rows as text, onto the clipboard through the prompts.
    bool CopySelectedRows();

    // The saved layout under the grid's own key.
    bool SaveLayout(Registry& registry) const;
    bool RestoreLayout(const Registry& registry);

    void ApplyTheme();

    // The column header menu's entries: the default columns again (marker
    // first, no sort, the default layout), and the header's automatic column
    // sizing, which keeps the visible columns filling the grid's width.
    void ResetColumns();
    void SetAutoColumnSizing(bool on);
    bool IsAutoColumnSizing() const { return autoColumnSizing_; }

    // The key handlers; tests send real key events that reach them.
    void OnGridKeyDown(wxKeyEvent& event);
    void OnGridKeyUp(wxKeyEvent& event);

    // What each cell shows beyond its caption (the view draws from it).
    CellStyle Look(const ReportRecord& record, int itemIndex) const override;
    std::string Tooltip(const ReportRecord& record, int itemIndex) const override;
    std::string Badge(const ReportRecord& record, int itemIndex) const override;
    std::string ButtonLabel(const ReportRecord& record, int itemIndex) const override;
    int Marker(const ReportRecord& record, int itemIndex) const override;

private:
    // GridRefreshTimer.
    void Start(uint32_t ms) override;

    void Populate(const std::vector<uint32_t>* keepSelected = nullptr);
    void AfterRowsChanged();
    void RebuildRows();
    void UpdateBar();
    void OnFreezeTimer(wxTimerEvent& event);
    void OnFindDialogDestroyed(wxWindowDestroyEvent& event);
    void OnGridFocusLost(wxFocusEvent& event);
    void OnRefreshTimer(wxTimerEvent& event);
    void OnSelectionChanged(wxCommandEvent& event);
    void SendCommand(int command);
    void FitColumnsToWidth();

    std::unique_ptr<TrafficGrid> traffic_;
    gui::Prompts& prompts_;
    CFiltersDlg* bar_ = nullptr;
    CReportView* view_ = nullptr;
    CFindGridContentDlg* findDialog_ = nullptr;  // owned by wx while open
    wxTimer freezeTimer_;
    wxTimer refreshTimer_;
    std::function<void()> filtersChanged_;
    // Every record the grid holds, in arrival order, for rebuilds.
    // In the order added. A deque, so that growing past a power of two never
    // copies a million pointers within one capture tick.
    std::deque<TransactionRecord*> records_;
    int64_t timeOrigin_ = 0;
    bool timeOriginSet_ = false;
    int frozenNewRows_ = 0;
    uint64_t refreshTicks_ = 0;
    bool pageRepaintOwed_ = false;  // to the next refresh tick
    bool ctrlHeld_ = false;  // from the grid's own key events
    size_t rowsAtFreeze_ = 0;
    // Find: where the next search starts and what it looks for.
    int findNextRow_ = 0;
    std::string findText_;
    FindScope findScope_{};
    bool findMatchCase_ = false;
    bool findWholeWord_ = false;
    GridLongWork* longWork_ = nullptr;
    bool autoColumnSizing_ = false;
};

// The two main grids.
CGridControl* CreateOutgoingGrid(wxWindow* parent, int id, gui::Prompts& prompts);
CGridControl* CreateIncomingGrid(wxWindow* parent, int id, gui::Prompts& prompts);

}  // namespace corvane
