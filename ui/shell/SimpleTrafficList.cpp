#include "ui/shell/SimpleTrafficList.h"

namespace corvane {

SimpleTrafficList::SimpleTrafficList(wxWindow* parent, int id)
    : wxListView(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL) {
    static const struct {
        const char* title;
        int width;
    } kColumns[kColumnCount] = {{"#", 50},     {"Method", 70}, {"Host", 180},        {"URL", 360},
                                {"Status", 60}, {"Size", 80},  {"Application", 140}};
    for (int c = 0; c < kColumnCount; ++c) AppendColumn(kColumns[c].title, wxLIST_FORMAT_LEFT, FromDIP(kColumns[c].width));
}

void SimpleTrafficList::Commit() {
    if (GetItemCount() == static_cast<long>(rows_.size())) return;
    SetItemCount(static_cast<long>(rows_.size()));
    Refresh();
}

void SimpleTrafficList::Reset() {
    rows_.clear();
    SetItemCount(0);
    Refresh();
}

void SimpleTrafficList::RemoveRecords(const std::set<const TransactionRecord*>& records) {
    const long shown = GetItemCount();
    std::vector<TransactionRecord*> kept;
    long keptShown = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (records.count(rows_[i])) continue;
        kept.push_back(rows_[i]);
        if (static_cast<long>(i) < shown) ++keptShown;
    }
    if (kept.size() == rows_.size()) return;
    for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item)) Select(item, false);
    rows_ = std::move(kept);
    // Rows still queued stay queued for the next commit.
    SetItemCount(keptShown);
    Refresh();
}

void SimpleTrafficList::Repopulate(std::vector<TransactionRecord*> rows) {
    rows_ = std::move(rows);
    // Selection and focus name rows by position; they no longer mean the same.
    for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item)) Select(item, false);
    SetItemCount(static_cast<long>(rows_.size()));
    Refresh();
}

TransactionRecord* SimpleTrafficList::RecordAt(int row) const {
    if (row < 0 || row >= GetItemCount() || row >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[static_cast<size_t>(row)];
}

int SimpleTrafficList::FindRecord(const TransactionRecord* record) const {
    for (size_t i = 0; i < rows_.size() && static_cast<long>(i) < GetItemCount(); ++i)
        if (rows_[i] == record) return static_cast<int>(i);
    return -1;
}

std::vector<TransactionRecord*> SimpleTrafficList::SelectedRecords() const {
    std::vector<TransactionRecord*> out;
    for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item))
        if (TransactionRecord* r = RecordAt(static_cast<int>(item))) out.push_back(r);
    return out;
}

void SimpleTrafficList::FocusRow(int row) {
    if (row < 0 || row >= GetItemCount()) return;
    for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item))
        if (item != row) Select(item, false);
    Focus(row);
    Select(row, true);
    EnsureVisible(row);
}

wxString SimpleTrafficList::CellText(const TransactionRecord& r, int column) {
    switch (column) {
        case kNumber:
            // The bookmark mark goes with the number until the grids draw their marker cell.
            return wxString::Format(r.IsBookmarked ? "* %u" : "%u", r.IsClient ? r.ClientId : r.ServerId);
        case kMethod: return wxString::FromUTF8(r.Method);
        case kHost: return wxString::FromUTF8(r.ServerName);
        case kUrl: return wxString::FromUTF8(r.Url);
        case kStatus: return wxString::FromUTF8(r.StatusCode);
        case kSize: return wxString::Format("%d", r.Response.ContentSizeUnzip);
        case kApplication: return wxString::FromUTF8(r.App);
        default: return wxString();
    }
}

wxString SimpleTrafficList::OnGetItemText(long item, long column) const {
    const TransactionRecord* r = RecordAt(static_cast<int>(item));
    return r ? CellText(*r, static_cast<int>(column)) : wxString();
}

}  // namespace corvane
