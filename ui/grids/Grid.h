#pragma once
// CGrid: the report control of every grid, without its window. It owns the
// report model and adds the per-column value filters (with equality for the
// type-category columns), the record-filter hook that applies them after the
// filter text, the layout notification to its owner and the flags of the
// mouse rules. Column indexes here are the columns' item indexes, which stay
// put when the user moves a column.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/grids/GridInterfaces.h"
#include "ui/grids/ReportModel.h"

namespace corvane {

// The value that stands for a blank cell in a value filter.
inline constexpr std::string_view kEmptyFilterValue = "[Empty]";
// The type-category value that stands for the four kinds a browser renders.
inline constexpr std::string_view kWebFilterValue = "web";

class CGrid : private ReportRecordFilter {
public:
    // The observer is told after every population and layout change; it must
    // outlive the grid.
    explicit CGrid(LayoutObserver& observer);
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    ReportModel& Model() { return model_; }
    const ReportModel& Model() const { return model_; }

    // Column item index to the accepted values, separated by "\n".
    std::map<int, std::string> ColumnFilterMap;
    // Columns whose value filter compares by equality.
    std::set<int> ExactMatchColumns;

    // Whether the record is shown: no record, a record that filters itself,
    // the filter text and the column value filters hide it.
    bool IsRecordVisible(const ReportRecord* record, std::string_view filterText) const;
    // True when a filter text is set or a value filter holds a value.
    bool HasActiveFilter() const;

    // Item index of the first column whose caption equals the text byte for
    // byte, or -1.
    int FindColumnByCaption(std::string_view caption) const;
    // An empty list changes nothing; otherwise exactly these rows are selected.
    void SetSelectedRows(const std::vector<ReportRecord*>& rows);

    // Rebuilds the shown rows, then tells the observer.
    void Populate();
    void AdjustLayout() { observer_.OnGridLayoutChanged(); }

    bool pressPositionClick = false;
    bool freezeHint = false;
    void SetFrozen(bool frozen);
    bool IsFrozen() const { return frozen_; }
    // The first Ctrl+click of a freeze clears the selection once.
    bool frozenSelectionReset = false;

private:
    bool IsRecordHidden(const ReportRecord& record, std::string_view filterText) const override;
    // The maps above are written directly; their last seen copies tell the
    // model when its cached verdicts are stale.
    uint64_t FilterRevision() const override;
    bool ValueFiltersAccept(const ReportRecord& record) const;

    mutable std::map<int, std::string> seenFilterMap_;
    mutable std::set<int> seenExactColumns_;
    mutable uint64_t filterRevision_ = 0;

    LayoutObserver& observer_;
    ReportModel model_;
    bool frozen_ = false;
};

}  // namespace corvane
