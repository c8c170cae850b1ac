#pragma once
// The messages and events pane's decisions, without windows: which rows pass
// the filters, what the type filter lists, how the details grid and the
// editor are filled, whether a new view is appended or loaded, where the
// children go, and when the coalesced refresh runs.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/views/streams/StreamView.h"

namespace corvane {

struct TransactionRecord;

// The type filter lists at most this many types besides "All types".
inline constexpr size_t kMaxTypeFilterEntries = 64;
// Repeated refreshes of the shown record are coalesced to one per this period.
inline constexpr int kPaneRefreshDelayMs = 150;
inline constexpr int kPaneRefreshTimerId = 4310;

inline constexpr char kAllTypes[] = "All types";

struct StreamFilter {
    std::string Type{};  // empty: "All types"
    int Direction = 0;  // 0 all, 1 sent, 2 received
    std::string Search{};
};

// The search looks at the preview, type, formatted and raw texts and the
// detail values, ignoring case; SSE and gRPC rows are searched with the
// texts their details would show (made without keeping them).
bool RowPassesFilter(const TransactionRecord* record, const std::string& kind, const StreamRow& row,
                     const StreamFilter& filter);

// `known` (cut to `limit`), then each new non-empty text not yet present
// while fewer than `limit` entries exist.
std::vector<std::string> MergeUniqueStrings(const std::vector<std::string>& known,
                                            const std::vector<std::string>& incoming, size_t limit);

class TypeFilterModel {
public:
    struct Outcome {
        bool Refilled = false;       // the combo's items changed
        bool SelectionLost = false;  // a chosen type is no longer listed
    };
    // Collects the type texts of the rows not seen yet; `restart` starts a
    // newly loaded view from no types.
    Outcome Refresh(const StreamView& view, bool restart);
    void Select(std::string type) { selected_ = std::move(type); }
    const std::string& Selected() const { return selected_; }
    // "All types" and the known types, in combo order.
    std::vector<std::string> Items() const;
    const std::vector<std::string>& Known() const { return known_; }

private:
    std::vector<std::string> known_;
    size_t collected_ = 0;
    std::string selected_;
};

std::string GetPlaceholderText(const StreamView& view, size_t visibleRows);
const char* CategoryCaption(const std::string& kind, int category);

struct DetailsCategory {
    std::string Caption;
    std::vector<PropertyLine> Lines;
};
// The details grid of a row (or of none): the stream's lines and the row's,
// grouped by category in the order 0 to 3.
std::vector<DetailsCategory> BuildDetailsGrid(const StreamView& view, const StreamRow* row);

struct MessageEditorText {
    bool Clear = false;  // nothing to show: the editor is emptied
    std::string Text;
    bool Json = false;
    bool Content = false;  // a message's text, not a placeholder
};
MessageEditorText ChooseEditorText(const StreamView& view, const StreamRow* row, int tab, size_t visibleRows);

// The tab to show for a selected row: its preferred one unless the user chose.
int ChooseTab(int currentTab, bool userChoseTab, const StreamRow& row);

enum class ApplyViewAction {
    Load,         // another record, kind, or fewer rows: load it whole
    Append,       // more rows: append from the shown count
    ReplaceRows,  // as many rows: take the new rows, keep the grid
    Keep,         // nothing changed for the selected, built WebSocket row
};
ApplyViewAction DecideApplyView(bool sameRecord, const StreamView& shown, const StreamView& fresh,
                                bool selectedRowBuilt);

struct PaneRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const PaneRect&) const = default;
};
struct PaneLayoutInput {
    int ClientWidth = 0;
    int ClientHeight = 0;
    // The width each filter combo needs to show its longest choice whole
    // (text, field padding and drop-down button), in pixels.
    int TypeComboWidth = 0;
    int DirectionComboWidth = 0;
    bool ScrollBarVisible = false;
    int SystemScrollBarWidth = 17;  // SM_CXVSCROLL
};
struct PaneLayout {
    bool Valid = false;
    bool PlaceBody = false;  // room left below the filter row for the grid and tabs
    PaneRect TypeCombo, DirectionCombo, Search, Grid, ScrollBar, Tabs;
};
PaneLayout ComputePaneLayout(const PaneLayoutInput& in);

// The selection's coalesced refresh: a new stream record shows at once, the
// shown record again within the delay refreshes once when the timer fires.
class PaneRefreshCoalescer {
public:
    enum class Action { None, ShowNow, ArmTimer, Clear };
    Action OnSelected(TransactionRecord* record, bool isStream, TransactionRecord* shown, bool windowExists);
    // The record to show when the timer fires, or null.
    TransactionRecord* OnTimer(TransactionRecord* shown);
    void Cancel();
    bool TimerArmed() const { return timerArmed_; }
    // The record the armed timer will show, or null.
    TransactionRecord* Pending() const { return pendingSet_ ? pending_ : nullptr; }

private:
    TransactionRecord* pending_ = nullptr;
    bool pendingSet_ = false;
    bool timerArmed_ = false;
};

}  // namespace corvane
