#pragma once
// The captured rows of one side of the session in a plain virtual list, until
// the traffic grids take its place: the text of a row is made from its record
// when the row is painted, and new rows are told to the list once per flush.

#include <wx/listctrl.h>  // wxListView

#include <set>
#include <vector>

#include "ui/model/TransactionRecord.h"

namespace corvane {

class SimpleTrafficList final : public wxListView {
public:
    enum Column { kNumber, kMethod, kHost, kUrl, kStatus, kSize, kApplication, kColumnCount };

    SimpleTrafficList(wxWindow* parent, int id);

    // Queued; shown at the next Commit.
    void AddRecord(TransactionRecord* record) { rows_.push_back(record); }
    // Tells the list about every row added since the last commit.
    void Commit();
    // Forgets every record (before the store frees them).
    void Reset();
    // Drops these records, shown or still queued, keeping the order of the rest.
    void RemoveRecords(const std::set<const TransactionRecord*>& records);
    // Shows these records in this order (after a removal or a load).
    void Repopulate(std::vector<TransactionRecord*> rows);

    int RowCount() const { return static_cast<int>(rows_.size()); }
    int ShownRowCount() const { return GetItemCount(); }
    TransactionRecord* RecordAt(int row) const;
    int FindRecord(const TransactionRecord* record) const;
    std::vector<TransactionRecord*> SelectedRecords() const;
    bool HasSelectedRow() const { return GetSelectedItemCount() > 0; }
    int FocusedRow() const { return static_cast<int>(GetFocusedItem()); }
    // Makes the row the focused and only selected one and scrolls to it.
    void FocusRow(int row);
    void RedrawRows() { if (GetItemCount() > 0) RefreshItems(0, GetItemCount() - 1); }

    static wxString CellText(const TransactionRecord& record, int column);

protected:
    wxString OnGetItemText(long item, long column) const override;

private:
    std::vector<TransactionRecord*> rows_;
};

}  // namespace corvane
