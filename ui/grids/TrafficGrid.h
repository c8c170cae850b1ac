#pragma once
// The outgoing and incoming transaction grids without a window: their column
// tables, the rows built from transaction records, the id map, the updatable
// cells and the highlighting of a row. The exports and their check tool read
// the column list and each cell's kind and value from here; the wx view
// draws from the same rows.
//
// A row keeps a compact snapshot of the cells that never change after the
// row is added (number, offset, method, user, application, domain, IP
// address): numbers as values, and one pointer to the interned combination
// of its texts, which few rows in a session do not share. The other cells,
// the "Url" text among them, are made from the record whenever they are
// read; a change of the record's URL reaches the grid through
// UpdateTransactionRow like any other change of its cells.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rules/GridField.h"
#include "ui/grids/Grid.h"
#include "ui/grids/GridCells.h"
#include "ui/grids/GridInterfaces.h"
#include "ui/grids/Highlighting.h"
#include "ui/grids/ReportModel.h"

namespace corvane {

struct RulesProfile;
struct TransactionRecord;
struct HttpTransaction;

enum class TrafficGridKind : uint8_t { Outgoing, Incoming };


enum class TrafficCell : uint8_t { Plain, Number, Text, TrafficChip, Application };

struct TrafficColumnSpec {
    int item = 0;
    GridField field = GridField::Marker;
    const char* caption = "";
    const char* headerTooltip = "";
    int width = 0;
    ReportAlignment alignment = ReportAlignment::Left;
    TrafficCell cell = TrafficCell::Text;
    int decimals = 0;  // number cells: "%.0f" or "%.3f"
    bool hidden = false;
};

// The grid's columns in creation order; a column's item index is its place.
std::span<const TrafficColumnSpec> TrafficColumns(TrafficGridKind kind);

// The traffic type key of a body kind index; empty past the table's end.
std::string_view TrafficTypeTable(int index);

// Request and response raw body sizes and WebSocket wire bytes, in 64 bits:
// long WebSocket sessions and large downloads pass 2 GiB.
int64_t TransferredSize(const HttpTransaction& transaction);

// The texts a row freezes when it is added.
struct FrozenTexts {
    const std::string* method = nullptr;
    const std::string* user = nullptr;
    const ApplicationLabel* application = nullptr;
    const std::string* domain = nullptr;
    const std::string* ipAddress = nullptr;
    bool operator==(const FrozenTexts&) const = default;
};

// Pointers to texts that stay put while the pool lives; many rows share the
// few distinct methods, users, applications, domains and addresses, and
// their few combinations.
class InternPool {
public:
    const std::string* Intern(std::string_view text);
    const ApplicationLabel* InternApplication(std::string_view text);
    const FrozenTexts* InternFrozen(const TransactionRecord& record);
    void Clear();

private:
    struct FrozenHash {
        size_t operator()(const FrozenTexts& t) const;
    };
    // Found by view: a text already pooled, as nearly every one is, costs
    // no copy.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, TextHash, std::equal_to<>> texts_;
    std::unordered_map<std::string, ApplicationLabel, TextHash, std::equal_to<>> applications_;
    std::unordered_set<FrozenTexts, FrozenHash> combinations_;
};

// The column of that kind's table with that item index, or null.
const TrafficColumnSpec* FindTrafficColumn(TrafficGridKind kind, int itemIndex);

class TrafficGrid;

class TransactionRow : public ReportRecord {
public:
    TransactionRow(const TrafficGrid& grid, TransactionRecord& record, int64_t timeOrigin, bool inConnection,
                   InternPool& pool);

    CellKind CellKindAt(int itemIndex) const override;
    std::string Caption(int itemIndex) const override;
    std::string_view CaptionView(int itemIndex, std::string& scratch) const override;
    bool PrefetchCell(int itemIndex, int step) const override;
    double Number(int itemIndex) const override;
    // The cell's value: the application cell answers the whole application
    // text where its caption shows the name without the bitness suffix.
    std::string ValueText(int itemIndex) const;
    // The same text without a copy where the row keeps it; else in `scratch`.
    std::string_view ValueTextView(int itemIndex, std::string& scratch) const;
    std::string Badge(int itemIndex) const;
    // The number a number cell's caption reads as in the C locale (its
    // floor for a speed shown with a "+"), where that is known without
    // making the caption; nothing for other cells.
    std::optional<double> CaptionNumber(int itemIndex) const;

    const RowEntry& Entry() const { return entry_; }
    TransactionRecord& Record() const { return *entry_.record; }
    bool InConnection() const { return inConnection_; }
    uint32_t StyleIndex() const { return styleIndex_; }
    void SetStyleIndex(uint32_t index) { styleIndex_ = index; }
    // Marker icon: 0 bookmarked, 3 modified, -1 none; and its tooltip.
    int MarkerIcon() const;
    std::string MarkerTooltip() const;

private:
    const TrafficColumnSpec* Spec(int itemIndex) const;
    // The value a number cell shows; `floor` tells a speed too high to
    // measure, shown as the least it was with a "+".
    double ShownNumber(const TrafficColumnSpec& spec, bool& floor) const;

    // The two bytes first: they fill the word the base class's flags began.
    TrafficGridKind kind_;
    bool inConnection_ = false;
    uint32_t number_ = 0;
    uint32_t styleIndex_ = 0;
    RowEntry entry_;
    double offset_ = 0;
    const FrozenTexts* frozen_ = nullptr;
};

// The parent row of one connection in connection tree mode: its cells come
// from the connection's first exchange, its duration from the span of its
// children's timings.
class ConnectionRow : public ReportRecord {
public:
    ConnectionRow(const TrafficGrid& grid, uint32_t connectionId) : grid_(grid), connectionId_(connectionId) {}

    CellKind CellKindAt(int itemIndex) const override;
    std::string Caption(int itemIndex) const override;
    double Number(int itemIndex) const override;

    uint32_t ConnectionId() const { return connectionId_; }
    const TransactionRecord* First() const { return first_; }
    // Duration in seconds: latest receive end less earliest send start.
    double SpanSeconds() const;

    // The aggregate: the first exchange seen and the children's time span.
    void ResetAggregate();
    void Widen(const TransactionRecord& record);

private:
    const TrafficColumnSpec* Spec(int itemIndex) const;

    const TrafficGrid& grid_;
    uint32_t connectionId_ = 0;
    const TransactionRecord* first_ = nullptr;
    int64_t earliestStart_ = 0;
    int64_t latestEnd_ = 0;
    bool hasTimes_ = false;
};


class TrafficGrid : private LayoutObserver {
public:
    explicit TrafficGrid(TrafficGridKind kind);
    TrafficGrid(const TrafficGrid&) = delete;
    TrafficGrid& operator=(const TrafficGrid&) = delete;

    TrafficGridKind Kind() const { return kind_; }
    int ControlId() const { return kind_ == TrafficGridKind::Outgoing ? kOutgoingGridId : kIncomingGridId; }
    CGrid& Grid() { return grid_; }
    const CGrid& Grid() const { return grid_; }
    std::span<const TrafficColumnSpec> Columns() const { return TrafficColumns(kind_); }
    // The column with that item index, or null.
    const TrafficColumnSpec* ColumnSpec(int itemIndex) const;
    // Item index of the grid's column of the field, -1 when it has none.
    int ColumnByField(GridField field) const;

    // Widths, alignments and visibility of the tables. The outgoing grid puts
    // its columns back in table order only for detail layouts 0 and 1.
    void ApplyDefaultColumnLayout(int layoutIndex);

    // HTTP/2 exchanges hang under one parent row per connection.
    void SetConnectionTreeMode(bool on) { connectionTreeMode_ = on; }
    bool ConnectionTreeMode() const { return connectionTreeMode_; }
    ConnectionRow* FindConnectionRow(uint32_t connectionId) const;
    size_t ConnectionCount() const { return connections_.size(); }

    // Adds the record's row when it belongs to this grid's side; the row
    // shows at the next populate. False for the other side's records and for
    // a record that already has a row.
    bool AddTransactionRow(TransactionRecord& record, int64_t timeOrigin);
    // The updatable cells are read from the record; the row is filtered and
    // placed in the sort again at the next populate. False when the record
    // has no row here.
    bool UpdateTransactionRow(const TransactionRecord& record);
    // Removes the row by the transaction's id whether it is shown, filtered
    // out or under a collapsed parent; no map entry is left behind.
    bool RemoveTransactionRow(const TransactionRecord& record);
    void ClearRows();

    TransactionRow* FindRecord(uint32_t id) const;
    const RowEntry* FindTransactionByRecord(const ReportRecord* row) const;
    size_t RowCount() const { return rows_.size(); }

    // The value text of a text cell, else the caption (a number's formatted
    // value); empty when the grid has no such column or the row no cell.
    std::string GetCellText(const ReportRecord* row, GridField field) const;
    CellKind GetCellKind(const ReportRecord* row, GridField field) const;

    // Colours the record's row by the profile's rules (none: default styles).
    void ApplyHighlighting(const TransactionRecord& record, const RulesProfile* activeProfile, bool dark);
    // The same with the active profile of the program's rules store, read on
    // the UI thread without its lock, in the current theme.
    void ApplyHighlighting(const TransactionRecord& record);
    void ClearRegexCache() { highlight_.ClearRegexCache(); }
    const HighlightEngine& Highlighter() const { return highlight_; }
    CellStyle GetCellStyle(const ReportRecord* row, GridField field) const;
    // The status cell's tooltip: the transaction's problem text.
    std::string GetCellTooltip(const ReportRecord* row, GridField field) const;

    // Selection and shown transactions. Entries come in display order; a
    // connection row gives its children's entries, and no entry comes twice.
    void CollectRowEntries(const ReportRecord* row, std::vector<const RowEntry*>& list,
                           std::unordered_set<const RowEntry*>& seen) const;
    // The selected rows' entries, else the focused row's own entry.
    std::vector<const RowEntry*> GetSelectedTransactions() const;
    std::vector<const RowEntry*> GetAllTransactions() const;
    // The row to move to when the selected rows go: the last unselected row
    // before the selection, else the first after it. False when there is no
    // selection or no such row.
    bool GetTransactionNextToSelection(uint32_t& id) const;
    // Selects exactly the shown rows of these transactions (none found: no change).
    void SelectTransactions(const std::vector<uint32_t>& ids);
    // Expands the row's ancestors, then focuses and selects it alone.
    void FocusRow(ReportRecord* row);
    // The focused row's entry; it also becomes the anchor the next refresh
    // scrolls to the top.
    const RowEntry* GetFocusedTransaction();
    // Rebuilds the shown rows keeping the given transactions (null: the
    // current selection) selected and the top row index.
    void Repopulate(const std::vector<uint32_t>* ids = nullptr);

    // Lazy refresh: the timer is armed once, a hidden grid only notes that a
    // refresh is pending, and a frozen grid neither re-sorts nor re-populates.
    void SetRefreshTimer(GridRefreshTimer* timer) { timer_ = timer; }
    void StartRefreshTimer(uint32_t ms);
    void OnRefreshTimer();
    void SetVisible(bool visible);
    bool IsVisible() const { return visible_; }
    bool IsRefreshPending() const { return refreshPending_; }
    void RefreshIfVisible();
    void RefreshRows(bool forced);
    void SetFrozen(bool frozen);
    bool IsFrozen() const { return frozen_; }

private:
    void OnGridLayoutChanged() override {}
    bool BelongsHere(const TransactionRecord& record) const;
    bool PlacedInConnection(const TransactionRecord& record) const;
    void AddToConnectionAggregate(const TransactionRecord& record, bool makeFirst);

    TrafficGridKind kind_;
    // Item index by GridField number, -1 for none: rows are highlighted by
    // field, many times each.
    std::array<int8_t, kLastGridField + 1> itemOfField_;
    CGrid grid_;
    InternPool pool_;
    RowStyleTable styles_;
    HighlightEngine highlight_;
    // By id; ids arrive in increasing order, so adding appends and finding
    // is a binary search (8 bytes a row, against a hash map's 40 or more). A
    // deque, so that growing past a power of two never copies a million
    // pointers within one capture tick.
    using RowList = std::deque<TransactionRow*>;
    RowList rows_;
    RowList::const_iterator FindRow(uint32_t id) const;
    std::unordered_map<uint32_t, ConnectionRow*> connections_;
    bool connectionTreeMode_ = false;
    GridRefreshTimer* timer_ = nullptr;
    bool timerArmed_ = false;
    bool visible_ = true;
    bool refreshPending_ = false;
    bool frozen_ = false;
    uint32_t anchor_ = 0;
};

}  // namespace corvane
