#pragma once
// The name/value tables of the request and response views and of the header
// edit rules, as a model without a window: the cells' captions and tooltips,
// the rows (sections pinned above the body, rows, child rows, number rows),
// the filter tree, the columns and the filter box's place in the header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/Geometry.h"

namespace corvane {

// A text cell's caption: its own caption when set, else the value through
// the cell's format ("%s" unless given), with one trailing space in a
// right-aligned column.
std::string TextCellCaption(std::string_view caption, std::string_view format, std::string_view value,
                            bool rightAligned);
// A number cell's caption through its printf-style format of one floating
// conversion ("%.0f"), written without the process locale.
std::string NumberCellCaption(std::string_view caption, std::string_view format, double value, bool rightAligned);
// Cell tooltips are shaped like every tooltip (960 bytes, lines of 96).
std::string CellTooltipText(std::string_view text);

enum class PropertyRowKind { Section, Row, Child, Number };

struct PropertyRow {
    PropertyRowKind kind = PropertyRowKind::Row;
    std::string action;  // editable tables only
    std::string name;
    std::string value;   // a number row's caption
    int64_t number = 0;  // a number row's value
    std::string tooltip;
    bool bold = false;
    bool visible = true;
    std::optional<size_t> parent;
    std::vector<size_t> children;
};

// One row as shown: its index in the model and its depth below the top.
struct ShownPropertyRow {
    size_t row;
    int depth;
    bool operator==(const ShownPropertyRow&) const = default;
};

struct HeaderEditRow {
    std::string action;
    std::string name;
    std::string value;
    bool operator==(const HeaderEditRow&) const = default;
};

class PropertyRows {
public:
    size_t AddSection(std::string_view name, std::string_view value);
    size_t AddRow(std::string_view name, std::string_view value, std::string_view action);
    // No parent (or an unknown one) adds at the top of the body.
    size_t AddChildRow(std::string_view name, std::string_view value, bool bold, std::optional<size_t> parent);
    size_t AddNumberRow(std::string_view name, int64_t value, std::optional<size_t> parent);
    void Clear() { rows_.clear(); }
    // An edit of an editable table's cell: column 0 the action (only one of
    // the header-edit actions), 1 the name, 2 the value. False (and nothing
    // changed) for an unknown row or column, a row that is not editable, or
    // an action outside the list.
    bool EditCell(size_t index, int column, std::string_view text);

    // Trimmed and lower-cased (ASCII): sections always stay; a body row stays
    // when its name or value holds the text or when one of its children stays.
    void ApplyFilter(std::string_view filterText);

    // Sections first, then the body in tree order, visible rows only.
    std::vector<ShownPropertyRow> Shown() const;
    // The editable table's rows read back in display order.
    std::vector<HeaderEditRow> ReadHeaderEdits() const;

    const PropertyRow& Row(size_t index) const { return rows_.at(index); }
    size_t Count() const { return rows_.size(); }

private:
    size_t Add(PropertyRow row);
    bool FilterRow(size_t index, const std::string& needle);
    void AppendShown(size_t index, int depth, std::vector<ShownPropertyRow>* out) const;

    std::vector<PropertyRow> rows_;
};

// The actions a header edit may take, in the order the action cell offers them.
const std::vector<std::string>& HeaderEditActions();
bool IsHeaderEditAction(std::string_view action);

struct PropertyColumn {
    std::string caption;
    int width;
    bool autoSize;
    bool operator==(const PropertyColumn&) const = default;
};
std::vector<PropertyColumn> PropertyGridColumns(bool editable, std::string_view nameCaption);

inline constexpr int kCopyCellTextCommand = 11003;
struct CopyCellTextMenu {
    bool shown = false;
    bool enabled = false;
};
// Read-only tables only; greyed without a cell under the click.
CopyCellTextMenu GetCopyCellTextMenu(bool editable, const std::optional<std::string>& cellText);

// Esc in the filter box: true (and both texts emptied) when there was text.
bool HandleFilterBoxEscape(std::string& boxText, std::string& filterText);

// The value column's header cell, less 1 pixel left, 2 top, 1 right and 1
// bottom; `columnWidths` are the visible columns in display order. With no
// header area, the value column's own rectangle is used.
Rect GetFilterBoxRect(const Rect& headerArea, const std::vector<int>& columnWidths, size_t valueColumn,
                      const Rect& valueColumnRect);

}  // namespace corvane
