#include "ui/grids/Grid.h"

#include "rules/RequestText.h"
#include "ui/model/TextUtil.h"

namespace corvane {

CGrid::CGrid(LayoutObserver& observer) : observer_(observer) { model_.SetRecordFilter(this); }

bool CGrid::IsRecordHidden(const ReportRecord& record, std::string_view filterText) const {
    return !IsRecordVisible(&record, filterText);
}

uint64_t CGrid::FilterRevision() const {
    if (ColumnFilterMap != seenFilterMap_ || ExactMatchColumns != seenExactColumns_) {
        seenFilterMap_ = ColumnFilterMap;
        seenExactColumns_ = ExactMatchColumns;
        ++filterRevision_;
    }
    return filterRevision_;
}

bool CGrid::IsRecordVisible(const ReportRecord* record, std::string_view filterText) const {
    if (!record || record->IsFiltered()) return false;
    if (!filterText.empty() && model_.FilterTextHides(*record, filterText)) return false;
    return ValueFiltersAccept(*record);
}

namespace {

bool ValueMatches(std::string_view value, std::string_view text, bool exact) {
    if (!exact) return ruletext::StartsWithNoCase(text, value);
    if (value == kWebFilterValue)
        return text == "html" || text == "javascript" || text == "css" || text == "image";
    return modeltext::EqualsNoCase(text, value);
}

}  // namespace

bool CGrid::ValueFiltersAccept(const ReportRecord& record) const {
    for (const auto& [item, values] : ColumnFilterMap) {
        if (values.empty()) continue;
        const ReportColumn* column = model_.FindColumn(item);
        if (!column || !column->Filterable) continue;
        std::string text = modeltext::Lower(modeltext::TrimView(record.Caption(item)));
        if (text.empty()) text = kEmptyFilterValue;
        const bool exact = ExactMatchColumns.count(item) != 0;
        bool accepted = false;
        // Every piece between separators is a value, an empty one too; a
        // trailing separator adds none.
        size_t start = 0;
        while (!accepted && start < values.size()) {
            size_t end = values.find('\n', start);
            if (end == std::string::npos) end = values.size();
            accepted = ValueMatches(std::string_view(values).substr(start, end - start), text, exact);
            start = end + 1;
        }
        if (!accepted) return false;
    }
    return true;
}

bool CGrid::HasActiveFilter() const {
    if (!model_.FilterText().empty()) return true;
    for (const auto& entry : ColumnFilterMap)
        if (!entry.second.empty()) return true;
    return false;
}

int CGrid::FindColumnByCaption(std::string_view caption) const {
    for (const ReportColumn& column : model_.Columns())
        if (column.Caption == caption) return column.ItemIndex;
    return -1;
}

void CGrid::SetSelectedRows(const std::vector<ReportRecord*>& rows) {
    if (rows.empty()) return;
    model_.SetSelection(rows);
}

void CGrid::Populate() {
    model_.Populate();
    observer_.OnGridLayoutChanged();
}

void CGrid::SetFrozen(bool frozen) {
    if (frozen_ != frozen) frozenSelectionReset = false;
    frozen_ = frozen;
}

}  // namespace corvane
