#include "ui/views/streams/MessagesPanePresenter.h"

#include "ui/model/ContentClassification.h"
#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/streams/StreamViews.h"

namespace corvane {

void MessagesPanePresenter::ShowStream(TransactionRecord* record) {
    if (!record) {
        ClearView();
        return;
    }
    const char* kind = record->IsWebsocket ? kKindWebSocket
                       : record->IsSse     ? kKindSse
                       : IsGrpcTransaction(record) ? kKindGrpc
                                                   : nullptr;
    if (!kind) {
        ClearView();
        return;
    }
    if (record != shown_ || view_.Kind != kind) {
        LoadView(record);
        return;
    }
    const size_t oldCount = view_.Rows.size();
    if (view_.Kind == kKindWebSocket) {
        const int update = UpdateWebSocketView(record, view_);
        if (update == kViewUnchanged) return;
        if (update == kViewRebuildNeeded) {
            if (dropDownOpen_) {
                view_ = BuildWebSocketView(record);
                detailed_ = 0;
                deferred_ = true;
            } else {
                LoadView(record);
            }
            return;
        }
        AfterGrowth(oldCount, true);
        return;
    }
    // SSE and gRPC views are refreshed in place; unchanged rows keep their details.
    if (view_.Kind == kKindSse)
        RefreshSseView(record, view_);
    else
        RefreshGrpcView(record, view_);
    if (view_.Rows.size() < oldCount) {
        LoadView(record);
        return;
    }
    if (view_.Rows.size() > oldCount) {
        AfterGrowth(oldCount, view_.Kind == kKindGrpc);
        return;
    }
    if (!dropDownOpen_)
        ShowSelectedDetails();
    else
        deferred_ = true;
}

void MessagesPanePresenter::AfterGrowth(size_t oldCount, bool showDetails) {
    if (dropDownOpen_) {
        deferred_ = true;
        return;
    }
    AppendRows(oldCount);
    if (showDetails) ShowSelectedDetails();
}

void MessagesPanePresenter::LoadView(TransactionRecord* record) {
    const bool kindChanged = kind_ != (record->IsWebsocket ? kKindWebSocket : record->IsSse ? kKindSse : kKindGrpc);
    shown_ = record;
    if (record->IsWebsocket)
        view_ = BuildWebSocketView(record);
    else if (record->IsSse)
        view_ = BuildSseView(record);
    else
        view_ = BuildGrpcView(record);
    detailed_ = 0;
    kind_ = view_.Kind;
    selected_ = 0;
    deferred_ = false;
    if (kindChanged) userChoseTab_ = false;
    types_.Refresh(view_, true);
    filter_.Type = types_.Selected();
    RefillGrid();
    SelectFirstRow();
}

void MessagesPanePresenter::ClearView() {
    shown_ = nullptr;
    view_ = StreamView();
    detailed_ = 0;
    kind_.clear();
    selected_ = 0;
    deferred_ = false;
    userChoseTab_ = false;
    types_.Refresh(view_, true);
    filter_.Type = types_.Selected();
    RefillGrid();
    ShowSelectedDetails();
}

void MessagesPanePresenter::SetFilter(const StreamFilter& filter) {
    filter_ = filter;
    types_.Select(filter.Type);
    deferred_ = false;
    RefillAndReselect();
}

void MessagesPanePresenter::SetDropDownOpen(bool open) {
    dropDownOpen_ = open;
    if (open || !deferred_) return;
    deferred_ = false;
    types_.Refresh(view_, false);
    filter_.Type = types_.Selected();
    RefillAndReselect();
}

void MessagesPanePresenter::SelectRow(int number) {
    SelectRowByNumber(number);
}

void MessagesPanePresenter::ChooseTab(int tab) {
    userChoseTab_ = true;
    tab_ = tab;
}

bool MessagesPanePresenter::FilterActive() const {
    return !filter_.Type.empty() || filter_.Direction != 0 || !modeltext::TrimView(filter_.Search).empty();
}

void MessagesPanePresenter::RefillGrid() {
    ++refills_;
    grid_.clear();
    for (const StreamRow& row : view_.Rows)
        if (RowPassesFilter(shown_, view_.Kind, row, filter_)) grid_.push_back(row.Number);
}

// The grid filled again, with the selected message kept when it is still listed.
void MessagesPanePresenter::RefillAndReselect() {
    const int keep = selected_;
    RefillGrid();
    if (keep > 0)
        SelectRowByNumber(keep);
    else
        SelectFirstRow();
}

void MessagesPanePresenter::AppendRows(size_t from) {
    if (types_.Refresh(view_, false).SelectionLost) {
        filter_.Type.clear();
        RefillAndReselect();
        return;
    }
    // Rows are added at the end without filling the grid again, so the
    // focused row and the scroll position stay.
    const bool filtering = FilterActive();
    for (size_t i = from; i < view_.Rows.size(); ++i) {
        const StreamRow& row = view_.Rows[i];
        if (!filtering || RowPassesFilter(shown_, view_.Kind, row, filter_)) grid_.push_back(row.Number);
    }
    if (selected_ == 0 && from == 0) SelectFirstRow();
}

void MessagesPanePresenter::SelectFirstRow() {
    selected_ = grid_.empty() ? 0 : grid_.front();
    ShowSelectedDetails();
}

void MessagesPanePresenter::SelectRowByNumber(int number) {
    for (int n : grid_) {
        if (n == number) {
            selected_ = number;
            ShowSelectedDetails();
            return;
        }
    }
    SelectFirstRow();
}

const StreamRow* MessagesPanePresenter::FindRow(int number) const {
    if (number <= 0) return nullptr;
    const size_t at = static_cast<size_t>(number) - 1;
    if (at < view_.Rows.size() && view_.Rows[at].Number == number) return &view_.Rows[at];
    for (const StreamRow& row : view_.Rows)
        if (row.Number == number) return &row;
    return nullptr;
}

StreamRow* MessagesPanePresenter::FindRow(int number) {
    return const_cast<StreamRow*>(static_cast<const MessagesPanePresenter*>(this)->FindRow(number));
}

void MessagesPanePresenter::ShowSelectedDetails() {
    StreamRow* row = FindRow(selected_);
    // Only the selected WebSocket row holds its texts; the decoder keeps
    // those of the rows shown last, within its bound, for a row shown again.
    if (detailed_ != 0 && detailed_ != selected_) {
        if (StreamRow* previous = FindRow(detailed_); previous && view_.Kind == kKindWebSocket)
            ReleaseWebSocketRowDetails(*previous);
        detailed_ = 0;
    }
    if (!row) {
        selected_ = 0;
        return;
    }
    if (EnsureRowDetails(shown_, view_.Kind, *row)) ++row->DetailsGeneration;
    if (view_.Kind == kKindWebSocket && row->Details) detailed_ = selected_;
    tab_ = corvane::ChooseTab(tab_, userChoseTab_, *row);
}

std::vector<DetailsCategory> MessagesPanePresenter::Details() const {
    return BuildDetailsGrid(view_, FindRow(selected_));
}

MessageEditorText MessagesPanePresenter::Text() const {
    return ChooseEditorText(view_, FindRow(selected_), tab_, grid_.size());
}

}  // namespace corvane
