#pragma once
// The messages and events pane without its windows: which record and view it
// shows, the rows its grid lists, the selected message, the tab, and what
// happens when the stream grows, a filter changes or a drop-down list is
// open. The window layer draws what this says and forwards its events.

#include <cstddef>
#include <vector>

#include "ui/views/streams/MessagesPaneLogic.h"
#include "ui/views/streams/StreamView.h"

namespace corvane {

struct TransactionRecord;

class MessagesPanePresenter {
public:
    // Shows the record now (a stream record), or nothing.
    void ShowStream(TransactionRecord* record);
    void ClearView();
    void SetFilter(const StreamFilter& filter);
    // While a filter's drop-down list is open arriving rows wait; they are
    // shown when it closes.
    void SetDropDownOpen(bool open);
    void SelectRow(int number);
    void ChooseTab(int tab);

    TransactionRecord* ShownRecord() const { return shown_; }
    const StreamView& View() const { return view_; }
    const StreamFilter& Filter() const { return filter_; }
    // Numbers of the rows the grid lists, in order.
    const std::vector<int>& GridRows() const { return grid_; }
    int SelectedNumber() const { return selected_; }
    int CurrentTab() const { return tab_; }
    bool UserChoseTab() const { return userChoseTab_; }
    bool DeferredRefresh() const { return deferred_; }
    const TypeFilterModel& Types() const { return types_; }
    std::vector<DetailsCategory> Details() const;
    MessageEditorText Text() const;
    // How often the grid was filled from scratch (appends do not count).
    int Refills() const { return refills_; }
    // The view's row with this message number, or null.
    const StreamRow* FindRow(int number) const;

private:
    void LoadView(TransactionRecord* record);
    void AfterGrowth(size_t oldCount, bool reselect);
    void RefillGrid();
    void RefillAndReselect();
    void AppendRows(size_t from);
    void SelectFirstRow();
    void SelectRowByNumber(int number);
    void ShowSelectedDetails();
    StreamRow* FindRow(int number);
    bool FilterActive() const;

    TransactionRecord* shown_ = nullptr;
    StreamView view_;
    std::string kind_;
    TypeFilterModel types_;
    StreamFilter filter_;
    std::vector<int> grid_;
    int selected_ = 0;
    int detailed_ = 0;  // the WebSocket row holding its details, or 0
    int tab_ = kTabPretty;
    bool userChoseTab_ = false;
    bool deferred_ = false;
    bool dropDownOpen_ = false;
    int refills_ = 0;
};

}  // namespace corvane
