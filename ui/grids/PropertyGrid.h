#pragma once
// The name/value tables of the request and response views and of the header
// edit rules, as a report: three columns (the action or a blank, the name,
// the value), sections as pinned header rows, rows and child rows in the
// body, and the cells that make their captions and tooltips. The window
// (CPropertyGridControl) draws this model; tests drive it without one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/grids/CellStyle.h"
#include "ui/grids/Grid.h"
#include "ui/toolkit/PropertyRows.h"

namespace corvane {

inline constexpr int kPropertyActionItem = 0;
inline constexpr int kPropertyNameItem = 1;
inline constexpr int kPropertyValueItem = 2;

// A text cell: its value, the caption that overrides it, the format it is
// shown through and its tooltip text (shaped as every tooltip when shown).
struct ReportTextCell {
    std::string value;
    std::string caption;
    std::string format = "%s";
    std::string tooltip;
    std::string Caption(bool rightAligned) const { return TextCellCaption(caption, format, value, rightAligned); }
    std::string ShownTooltip() const { return CellTooltipText(tooltip); }
};

// A number cell: a value shown through a format of one floating conversion.
struct ReportNumberCell {
    double value = 0;
    std::string format = "%.0f";
    std::string caption;
    std::string Caption(bool rightAligned) const { return NumberCellCaption(caption, format, value, rightAligned); }
};

// One row of a name/value table. Its captions follow the alignment of the
// column that shows them, so the record reads the columns of its model.
class PropertyRecord final : public ReportRecord {
public:
    PropertyRecord(const ReportModel& columns, PropertyRowKind kind) : columns_(columns), kind_(kind) {}

    PropertyRowKind Kind() const { return kind_; }
    ReportTextCell& Text(int itemIndex) { return cells_.at(static_cast<size_t>(itemIndex)); }
    const ReportTextCell& Text(int itemIndex) const { return cells_.at(static_cast<size_t>(itemIndex)); }
    ReportNumberCell& NumberCell() { return number_; }
    bool nameBold = false;

    CellKind CellKindAt(int itemIndex) const override;
    std::string Caption(int itemIndex) const override;
    double Number(int itemIndex) const override;

private:
    bool RightAligned(int itemIndex) const;

    const ReportModel& columns_;
    PropertyRowKind kind_;
    std::array<ReportTextCell, 3> cells_;
    ReportNumberCell number_;
};

class PropertyGrid {
public:
    // A record of the current fill, by the order it was added in.
    using Record = size_t;

    PropertyGrid(bool editable, std::string_view nameCaption, LayoutObserver& observer);

    CGrid& Grid() { return grid_; }
    ReportModel& Model() { return grid_.Model(); }
    const ReportModel& Model() const { return grid_.Model(); }
    bool IsEditable() const { return editable_; }

    // A section is pinned above the body; its name and value are bold.
    Record AddSection(std::string_view name, std::string_view value);
    // A top-level row; in the editable table its three cells take edits.
    Record AddRow(std::string_view name, std::string_view value, std::string_view action);
    // No parent (or one that is not a row of this fill) adds at the top of the body.
    Record AddChildRow(std::string_view name, std::string_view value, bool bold, std::optional<Record> parent);
    Record AddNumberRow(std::string_view name, int64_t value, std::optional<Record> parent);
    // Drops every row; the next Populate shows none.
    void Clear();
    PropertyRecord* RecordOf(Record record) const;

    // Flat display shows child rows at the left edge; tree display indents
    // them under their parent in the name column.
    void SetTreeDisplay(bool tree);
    bool IsTreeDisplay() const { return Model().TreeColumn() == kPropertyNameItem; }

    // Trimmed of blanks and compared without ASCII case: sections always
    // stay; a body row stays when its name or value holds the text or when
    // one of its children stays. Populates.
    void ApplyFilter(std::string_view filterText);
    void Populate() { grid_.Populate(); }

    // Whether the cell takes an in-place edit, and the only values it takes
    // (empty: free text).
    bool CanEdit(const ReportRecord& record, int itemIndex, std::vector<std::string>* choices) const;
    // False (and nothing changed) for a cell that takes no edit or an action
    // outside the list.
    bool EditCell(ReportRecord& record, int itemIndex, std::string_view text);
    // The editable table's rows in display order.
    std::vector<HeaderEditRow> ReadHeaderEdits() const;

    CellStyle Look(const ReportRecord& record, int itemIndex) const;
    // The tooltip's text; the view shapes it as it shows it.
    std::string Tooltip(const ReportRecord& record, int itemIndex) const;
    // The caption of the value column while the filter box covers it.
    void SetValueCaptionShown(bool shown);

private:
    PropertyRecord& Add(PropertyRowKind kind, std::string_view name, std::string_view value,
                        std::optional<Record> parent);

    bool editable_;
    std::string valueCaption_;
    CGrid grid_;
    std::vector<PropertyRecord*> records_;  // this fill's rows, owned by the model
};

}  // namespace corvane
