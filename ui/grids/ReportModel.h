#pragma once
// The report control's data without any window: columns, a tree of records
// with pinned header and footer rows, the filter text with a record-filter
// hook, the sort, the shown-row vector that Populate rebuilds, and the
// selection, focus and top row, all kept by record identity. The view draws
// from it; tests drive it without a display.
//
// Rows are thin: a record answers its cells when asked (no object per cell),
// and a shown row is a record pointer and a depth.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane {

enum class ReportAlignment : uint8_t { Left, Center, Right };

struct ReportColumn {
    int ItemIndex = 0;  // which cell of a record the column shows; stays when columns move
    std::string Caption;
    std::string HeaderTooltip;
    int Width = 0;
    ReportAlignment Alignment = ReportAlignment::Left;
    ReportAlignment HeaderAlignment = ReportAlignment::Left;
    bool Visible = true;
    bool Sortable = true;
    bool Filterable = true;
    bool ShowInFieldChooser = true;
    bool AutoSize = true;
};

enum class CellKind : uint8_t { None, Text, Number };

class ReportRecord {
public:
    ReportRecord() = default;
    virtual ~ReportRecord() = default;
    ReportRecord(const ReportRecord&) = delete;
    ReportRecord& operator=(const ReportRecord&) = delete;

    // None when the record has no cell for that item index.
    virtual CellKind CellKindAt(int itemIndex) const = 0;
    // The text the cell shows (a number cell's value formatted by
    // gridtext::FormatFixed).
    virtual std::string Caption(int itemIndex) const = 0;
    // The same text without a copy where the record holds it: the view stays
    // valid until `scratch` or the record changes. Filtering and sorting a
    // million rows read their captions through it.
    virtual std::string_view CaptionView(int itemIndex, std::string& scratch) const {
        scratch = Caption(itemIndex);
        return scratch;
    }
    // A number cell's value; 0 for other cells.
    virtual double Number(int itemIndex) const {
        (void)itemIndex;
        return 0;
    }
    // Asks for the memory that reading the cell touches to be fetched ahead,
    // one level at a time: step 0 reads only the record itself, each later
    // step what the step before asked for. False when nothing further is
    // left to ask for. The sort's binary searches run side by side and ask
    // for all their next cells at once.
    virtual bool PrefetchCell(int itemIndex, int step) const {
        (void)itemIndex;
        (void)step;
        return false;
    }
    // A record may hide itself whatever the filters say; plain records never do.
    virtual bool IsFiltered() const { return false; }

    ReportRecord* Parent() const { return parent_; }
    // How many ancestors the record has: 0 at the top level.
    uint32_t Depth() const;
    const std::vector<std::unique_ptr<ReportRecord>>& Children() const;
    bool HasChildren() const { return children_ && !children_->empty(); }
    bool IsExpanded() const { return expanded_; }
    void SetExpanded(bool expanded) { expanded_ = expanded; }

private:
    friend class ReportModel;
    ReportRecord* parent_ = nullptr;
    // Most records have no children; they pay one pointer, not a vector.
    std::unique_ptr<std::vector<std::unique_ptr<ReportRecord>>> children_;
    std::vector<std::unique_ptr<ReportRecord>>& ChildList();
    uint64_t sequence_ = 0;    // insertion order: equal sort keys keep it
    int32_t shownIndex_ = -1;  // position among the shown rows when that row is this record's
    // One byte of flags: a derived row's own small members fill the rest of
    // the word, which counts at a million rows.
    bool expanded_ : 1 = true;
    bool hidden_ : 1 = false;  // the filters' last verdict on the record itself
    bool dirty_ : 1 = false;   // added or changed since the last populate
    bool inSortedOrder_ : 1 = false;
    bool repaint_ : 1 = false;  // its cells changed since a view last took the changed records
};

// A record holding its cells as values: for small tables (property grids,
// summaries) and tests. The traffic grids make their cells from their rows.
class ValueRecord : public ReportRecord {
public:
    struct Cell {
        CellKind Kind = CellKind::None;
        std::string Text;
        double Value = 0;
        int Decimals = 0;
    };
    ValueRecord() = default;
    explicit ValueRecord(std::vector<std::string> texts);

    void SetText(int itemIndex, std::string text);
    void SetNumber(int itemIndex, double value, int decimals);
    void SetFiltered(bool filtered) { filtered_ = filtered; }

    CellKind CellKindAt(int itemIndex) const override;
    std::string Caption(int itemIndex) const override;
    double Number(int itemIndex) const override;
    bool IsFiltered() const override { return filtered_; }

private:
    Cell& At(int itemIndex);
    std::vector<Cell> cells_;
    bool filtered_ = false;
};

// Decides, while rows are populated, whether a record is hidden. Without a
// hook the model hides a record that reports itself filtered or that fails
// the filter-text test.
class ReportRecordFilter {
public:
    virtual ~ReportRecordFilter() = default;
    virtual bool IsRecordHidden(const ReportRecord& record, std::string_view filterText) const = 0;
    // Changes whenever the hook's own settings change, so that cached
    // verdicts are thrown away.
    virtual uint64_t FilterRevision() const = 0;
};

struct ReportSortKey {
    int ItemIndex = 0;
    bool Ascending = true;
    bool operator==(const ReportSortKey&) const = default;
};

struct ShownRow {
    ReportRecord* Record = nullptr;
    uint32_t Depth = 0;
};

// The shown rows as (record, depth) pairs. Only the record pointers are
// kept, one word a row at a million rows; a row's depth is its record's.
class ShownRowList {
public:
    class Iterator {
    public:
        explicit Iterator(const std::vector<ReportRecord*>::const_iterator at) : at_(at) {}
        ShownRow operator*() const { return {*at_, (*at_)->Depth()}; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator&) const = default;

    private:
        std::vector<ReportRecord*>::const_iterator at_;
    };
    explicit ShownRowList(const std::vector<ReportRecord*>& rows) : rows_(rows) {}
    Iterator begin() const { return Iterator(rows_.begin()); }
    Iterator end() const { return Iterator(rows_.end()); }
    size_t size() const { return rows_.size(); }

private:
    const std::vector<ReportRecord*>& rows_;
};

class ReportModel {
public:
    ReportModel();
    ~ReportModel();
    ReportModel(const ReportModel&) = delete;
    ReportModel& operator=(const ReportModel&) = delete;

    // Columns, in display order.
    ReportColumn& AddColumn(ReportColumn column);
    const std::vector<ReportColumn>& Columns() const { return columns_; }
    // Position in display order of the column with that item index, or -1.
    int ColumnPosition(int itemIndex) const;
    ReportColumn* FindColumn(int itemIndex);
    const ReportColumn* FindColumn(int itemIndex) const;
    // Moves the column at `from` to position `to`; false when either is out of range.
    bool MoveColumn(int from, int to);
    // The column whose cells carry the tree's indent and glyph, -1 for none.
    void SetTreeColumn(int itemIndex) { treeColumn_ = itemIndex; }
    int TreeColumn() const { return treeColumn_; }

    // Records. A parent of null adds a top-level record. Addresses stay for
    // the record's whole life; new records show at the next Populate.
    ReportRecord& AddRecord(std::unique_ptr<ReportRecord> record, ReportRecord* parent = nullptr);
    // Drops the record and its descendants: from the tree, the shown rows,
    // the selection, the focus and the Shift+click anchor. False when the record is not in the body.
    bool RemoveRecord(ReportRecord* record);
    // The record's cells changed: the next populate filters and places it
    // again. Populate re-tests only new and changed records unless a filter,
    // the sort or the columns changed, and merges them into the sorted order.
    void MarkRecordChanged(ReportRecord* record);
    void ClearRecords();
    const std::vector<std::unique_ptr<ReportRecord>>& Records() const { return records_; }
    // Every body record, parents before their children, in insertion order.
    void ForEachRecord(const std::function<void(ReportRecord&)>& visit) const;

    // Pinned rows: always shown, above and below the body, neither filtered
    // nor sorted nor selectable.
    ReportRecord& AddHeaderRecord(std::unique_ptr<ReportRecord> record);
    ReportRecord& AddFooterRecord(std::unique_ptr<ReportRecord> record);
    const std::vector<std::unique_ptr<ReportRecord>>& HeaderRecords() const { return headerRecords_; }
    const std::vector<std::unique_ptr<ReportRecord>>& FooterRecords() const { return footerRecords_; }
    void ClearPinnedRecords();

    void SetFilterText(std::string text) { filterText_ = std::move(text); }
    const std::string& FilterText() const { return filterText_; }
    // The hook is borrowed; null restores the built-in decision.
    void SetRecordFilter(const ReportRecordFilter* filter) { recordFilter_ = filter; }
    // The built-in filter-text test: the record is hidden when the text is not
    // empty and no visible column's caption contains it, ignoring ASCII case.
    bool FilterTextHides(const ReportRecord& record) const { return FilterTextHides(record, filterText_); }
    bool FilterTextHides(const ReportRecord& record, std::string_view text) const;

    void SetSortOrder(std::vector<ReportSortKey> keys) { sortKeys_ = std::move(keys); }
    const std::vector<ReportSortKey>& SortOrder() const { return sortKeys_; }

    // Rebuilds the shown rows: hidden records left out (a parent stays while
    // one of its descendants is shown), children only under expanded parents,
    // each level stably sorted. Selection, focus and top row follow their
    // records; records no longer shown leave the selection.
    void Populate();
    // Tests every record and sorts everything at every populate (the result
    // is the same; tests compare the two ways).
    void SetFullPopulate(bool full) { fullPopulate_ = full; }
    size_t ShownRowCount() const { return shown_.size(); }
    ShownRow ShownRowAt(size_t index) const { return {shown_[index], shown_[index]->Depth()}; }
    ShownRowList ShownRows() const { return ShownRowList(shown_); }
    // The shown row of the record, or -1.
    int FindShownRow(const ReportRecord* record) const;

    // Selection of shown body rows.
    void SelectRecord(ReportRecord* record, bool addToSelection);
    void SetSelection(const std::vector<ReportRecord*>& records);
    void ClearSelection();
    bool IsSelected(const ReportRecord* record) const { return selected_.count(record) != 0; }
    size_t SelectedCount() const { return selected_.size(); }
    // The selected records in display order.
    std::vector<ReportRecord*> SelectedRecords() const;
    void SetFocusedRecord(ReportRecord* record);
    ReportRecord* FocusedRecord() const { return focused_; }
    // Where a Shift+click range starts. Kept here with the focus, so that it
    // goes when its record does.
    void SetAnchorRecord(const ReportRecord* record) { anchor_ = record; }
    const ReportRecord* AnchorRecord() const { return anchor_; }
    void SetTopRowIndex(int index);
    int TopRowIndex() const { return topRow_; }

    // For a view that repaints only what changed: the records whose cells
    // changed (MarkRecordChanged) since the last take. False when more
    // changed than are kept, and everything has to repaint.
    bool TakeChangedRecords(std::vector<const ReportRecord*>& out);
    // Whether the record's cells changed since the last take (always, past
    // the kept number).
    bool IsRecordRepaintDue(const ReportRecord* record) const;

    // Counted: changes inside the outermost pair are announced once, at its end.
    void BeginUpdate() { ++updateLock_; }
    void EndUpdate();
    bool IsUpdateLocked() const { return updateLock_ > 0; }
    // Bumped by every change of rows, selection or focus; a view compares it.
    uint64_t Generation() const { return generation_; }
    void SetChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

    // The selected rows as text: the captions of the visible columns,
    // tab-separated, one line per row, in display order. Tabs and line breaks
    // inside a caption become blanks so the lines stay rows.
    std::string CopySelectedRowsText() const;

private:
    bool IsHidden(const ReportRecord& record) const;
    bool AnyShown(const ReportRecord& record) const;
    bool AddShown(ReportRecord& record);
    bool TryAppendShown(const std::vector<std::pair<ReportRecord*, bool>>& verdicts);
    std::vector<ReportRecord*> SortedLevel(const std::vector<std::unique_ptr<ReportRecord>>& level) const;
    void SortInPlace(std::vector<ReportRecord*>& records) const;
    void SortTopLevel();
    void SortTextColumn(int itemIndex, bool ascending);
    void Forget(ReportRecord* record);
    void MarkDirty(ReportRecord* record);
    bool FilterInputsChanged();
    // False when the order and the verdicts in it stand as they were.
    bool RefreshTopOrder(bool sortChanged, bool filterChanged);
    std::vector<size_t> LocateInOrder(const std::vector<const ReportRecord*>& placed) const;
    std::vector<size_t> SearchOrder(const std::vector<const ReportRecord*>& records) const;
    void InsertIntoShown(const std::vector<ReportRecord*>& wanted);
    // Shown indexes of records are written lazily after a flat sorted
    // rebuild: only the selection, focus and top row get theirs at once; any
    // other lookup that misses renumbers every shown row first.
    void Reindex() const;
    void IndexOnly(const std::vector<const ReportRecord*>& records);
    void Changed();

    std::vector<ReportColumn> columns_;
    int treeColumn_ = -1;
    std::vector<std::unique_ptr<ReportRecord>> records_;
    std::vector<std::unique_ptr<ReportRecord>> headerRecords_;
    std::vector<std::unique_ptr<ReportRecord>> footerRecords_;
    std::string filterText_;
    const ReportRecordFilter* recordFilter_ = nullptr;
    std::vector<ReportSortKey> sortKeys_;
    uint64_t nextSequence_ = 0;
    // What the cached verdicts and the sorted top level were made with.
    bool cacheValid_ = false;
    bool fullPopulate_ = false;
    std::string cachedFilterText_;
    std::vector<uint64_t> cachedColumns_;
    const ReportRecordFilter* cachedFilter_ = nullptr;
    uint64_t cachedFilterRevision_ = 0;
    std::vector<ReportSortKey> cachedSortKeys_;
    // Top-level records in sorted order (with a sort), each with its last
    // verdict, so that a flat sorted body is rebuilt without visiting every
    // record's memory. The verdict rides in the lowest bit of the record's
    // address, which its alignment leaves free: the order that every tick
    // moves and reads is one word an entry.
    class SortedEntry {
    public:
        SortedEntry() = default;
        SortedEntry(ReportRecord* record, bool hidden)
            : bits_(reinterpret_cast<uintptr_t>(record) | (hidden ? uintptr_t{1} : 0)) {}
        ReportRecord* Record() const { return reinterpret_cast<ReportRecord*>(bits_ & ~uintptr_t{1}); }
        bool Hidden() const { return (bits_ & 1) != 0; }
        void SetHidden(bool hidden) { bits_ = (bits_ & ~uintptr_t{1}) | (hidden ? uintptr_t{1} : 0); }

    private:
        static_assert(alignof(ReportRecord) >= 2);
        uintptr_t bits_ = 0;
    };
    std::vector<SortedEntry> sortedTop_;
    // Places in that order known without searching the records: fences
    // with copies of their keys, and where recent entries landed.
    class OrderIndex;
    std::unique_ptr<OrderIndex> orderIndex_;
    // The last RefreshTopOrder only added entries, now at these places in
    // the order; and the shown rows are the order's entries that are shown.
    std::vector<size_t> insertedAt_;
    bool onlyInserted_ = false;
    bool shownFromOrder_ = false;
    std::vector<ReportRecord*> dirty_;
    std::vector<ReportRecord*> changed_;  // cells changed since the view last took them
    bool changedOverflow_ = false;
    // A flat, unsorted body whose shown rows are current: new rows are then
    // appended instead of rebuilding the rows.
    bool hasChildren_ = false;
    bool shownAppendable_ = false;
    uint64_t firstUnpopulated_ = 0;  // sequence of the first record no populate has seen
    std::vector<ReportRecord*> shown_;
    mutable bool indexesStale_ = false;
    std::unordered_set<const ReportRecord*> selected_;
    ReportRecord* focused_ = nullptr;
    const ReportRecord* anchor_ = nullptr;
    int topRow_ = 0;
    int updateLock_ = 0;
    bool changePending_ = false;
    uint64_t generation_ = 0;
    std::function<void()> listener_;
};

// Holds the model's update lock for a scope.
// Widths that fill `span` exactly, each in proportion to its current width
// (the last one takes the rounding), none under `minWidth`. The header's
// automatic column sizing uses it, so no horizontal scroll bar is needed.
// Unchanged when empty or when the minimums alone exceed the span.
std::vector<int> FitWidthsToSpan(const std::vector<int>& widths, int span, int minWidth);

// Widths that fill `span` after the divider right of `column` was dragged to
// give it `width`: the columns before it keep theirs, it takes `width` as far
// as the columns after it keep `minWidth`, and those share the rest in their
// proportions. The last column's divider is the span's edge, so a drag of it
// leaves the column what the others leave. Widths that cannot hold the
// change (a column out of range, or columns before it that leave no room)
// are fitted as FitWidthsToSpan fits them.
std::vector<int> ResizeColumnWithinSpan(const std::vector<int>& widths, size_t column, int width, int span,
                                        int minWidth);

class ReportUpdateLock {
public:
    explicit ReportUpdateLock(ReportModel& model) : model_(model) { model_.BeginUpdate(); }
    ~ReportUpdateLock() { model_.EndUpdate(); }
    ReportUpdateLock(const ReportUpdateLock&) = delete;
    ReportUpdateLock& operator=(const ReportUpdateLock&) = delete;

private:
    ReportModel& model_;
};

}  // namespace corvane
