#pragma once
// The one interface through which the main frame drives every docking pane
// whose content follows the grid selection. The frame owns the pane objects,
// creates a pane's window the first time its docking pane is shown, and on
// its refresh tick hands it the one selected row or the whole selection
// (PaneDeliveryGate decides which). Panes never free rows or records.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ui/grids/GridInterfaces.h"

class wxWindow;

namespace corvane {

// The records the frame is about to free: the whole session, or a set. The
// frame frees records in one place and tells every holder through this
// first; a holder that keeps a record past a call either drops it here or
// keeps only the transaction id and looks it up when it needs it.
class RecordRelease {
public:
    static RecordRelease Everything() { return RecordRelease(nullptr); }
    // The set is borrowed for the call.
    explicit RecordRelease(const std::set<const TransactionRecord*>& records) : records_(&records) {}
    bool Contains(const TransactionRecord* record) const {
        return record && (!records_ || records_->count(record) != 0);
    }

private:
    explicit RecordRelease(const std::set<const TransactionRecord*>* records) : records_(records) {}
    const std::set<const TransactionRecord*>* records_;
};

class CPaneBase {
public:
    virtual ~CPaneBase() = default;

    // Creates the pane's own window as a child of `parent`; the frame passes
    // itself and the docking pane's id (1011 request view, 1012 response
    // view, 1013 summary, 1032 messages and events, the tool panes theirs).
    virtual bool CreatePane(wxWindow* parent, const std::string& title, int id) = 0;
    // Destroys the pane's child windows and forgets what it shows.
    virtual void DestroyPane() = 0;
    // Zero or several rows are selected (an empty selection comes here).
    virtual void ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) = 0;
    // Exactly one row is selected, or null to empty the pane. The row entry
    // is the grid's and lives only for the call: the grid rebuilds its rows
    // (a sort, the connection tree) while the records stay.
    virtual void ShowTransaction(RowEntry* row, int32_t outgoing) = 0;
    // Before any record is freed; a pane still holding one of them lets go
    // (and shows nothing in its place). Panes that keep no record pointer
    // past a call need not answer.
    virtual void ReleaseRecords(const RecordRelease& /*release*/) {}
    // Asked before ShowTransactions; only the tool-pane host looks at the list.
    virtual bool NeedsRefresh(const std::vector<RowEntry*>* /*rows*/, int32_t /*outgoing*/) { return true; }
    virtual void Reserved(int32_t /*a*/, int32_t /*b*/) {}

    // 1 request view, 2 response view, 0 every other pane.
    int32_t m_nSide = 0;
    // 1 when the last rows came from the outgoing grid, 0 from the incoming
    // one; implementers store the argument of every Show call here so the
    // pane can repeat the last call by itself.
    int32_t m_bOutgoing = 1;
};

// Marks the panes bound to the grid selection; no data, no operations.
class CPaneGridHelper {};

}  // namespace corvane
