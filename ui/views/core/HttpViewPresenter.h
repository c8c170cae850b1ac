#pragma once
// The request or response view's decisions for one delivery, without
// windows: which tabs to show, which tab stays selected, and for each view
// whether to fill it, empty it or leave it as it is. The window carries the
// plan out with the table, tree, picture and editor builders.

#include <optional>
#include <vector>

#include "ui/model/TransactionRecord.h"
#include "ui/views/core/HttpViewLogic.h"
#include "ui/views/core/HttpViewTables.h"
#include "ui/views/core/ViewSide.h"

namespace corvane {

// The pause between a tab change and the refill of the newly shown view.
inline constexpr int kTabRefillDelayMs = 150;

enum class ViewAction {
    Fill,   // build the view from the record (or empty it without one)
    Clear,  // empty the view
    Skip,   // it already shows what it would be filled with
};

struct ViewStep {
    int Tab;
    ViewAction Action;
    bool operator==(const ViewStep&) const = default;
};

struct HttpViewPlan {
    std::vector<TabEdit> TabEdits;
    std::vector<int> Tabs;  // after the edits
    int SelectedTab = kTabHeaders;
    std::vector<ViewStep> Steps;  // in the order the views are filled
    bool StillStreaming = false;
    bool SelectionSummary = false;  // the header table shows the summary of several rows
};

class HttpViewPresenter {
public:
    explicit HttpViewPresenter(ViewSide side) : side_(side) {}

    ViewSide Side() const { return side_; }
    int Outgoing() const { return outgoing_; }
    int SelectedTab() const { return selected_; }
    const std::vector<int>& Tabs() const { return tabs_; }
    bool SeveralRows() const { return severalRows_; }

    // One row (or none): rebuild the tabs and fill the selected tab's view.
    HttpViewPlan ShowTransaction(const TransactionRecord* record, int outgoing, bool contentHexView);
    // Zero or several rows: only the header tab, with the selection summary.
    HttpViewPlan ShowTransactions(int outgoing);
    // The user picked a tab; true when the refill timer is to be (re)started.
    bool OnTabSelected(int tab);
    // The refill timer fired; true when the stored row is to be shown again.
    bool OnRefillTimer() const { return !severalRows_; }
    // What the window does after creation and when it is destroyed.
    void Forget();

private:
    void ForgetShown();
    ViewAction CachedStep(int tab, const TransactionRecord* record, int extra);

    ViewSide side_;
    int outgoing_ = 1;
    std::vector<int> tabs_;
    int selected_ = kTabHeaders;
    uint32_t shownId_ = 0;
    std::optional<HeaderTableKey> headerKey_;
    ViewKeyCache keys_;
    bool severalRows_ = false;
};

}  // namespace corvane
