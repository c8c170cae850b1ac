#pragma once
// The quick-filter panel's logic without its windows: the three field filter
// rows, the type filter's chip groups, the normalisation of a stored type
// value, the field buttons' captions, the frozen indicator's text and the
// bar's layout arithmetic.

#include <string>
#include <string_view>
#include <vector>

#include "rules/GridField.h"
#include "ui/toolkit/Geometry.h"
#include "ui/grids/FieldPicker.h"

namespace corvane {

class CGrid;

struct FieldFilterSpec {
    int number = 0;    // 1 application, 2 domain, 3 type
    int buttonId = 0;  // 1168, 1169, 1170
    GridField field = GridField::Application;
    const char* columnCaption = "";  // the column is found by this caption
    const char* inactiveCaption = "";
    const char* tooltip = "";
    const char* pickerCue = "";
    const char* pickerEmptyText = "";
    PickerMode mode = PickerMode::ColumnValues;
    bool grouped = false;
    int minWidth = 0;
    int minHeight = 0;
};

// The three rows, in button order.
const std::vector<FieldFilterSpec>& FieldFilterSpecs();
// The type filter's items: three headers with their chips.
const std::vector<FilterPickItem>& TypeFilterGroups();
// The fixed items of a row of mode 1 or 2 (empty for mode 0).
const std::vector<FilterPickItem>& FieldFilterItems(const FieldFilterSpec& spec);

// What the stored value of a type filter becomes: "html", "javascript",
// "css" and "image" read as "web"; "font", an empty value and a value no
// chip has are dropped.
struct NormalizedFilterValue {
    enum class Action { Keep, Store, Erase };
    Action action = Action::Keep;
    std::string value;  // the normalised value (for Store, the one to store)
};
NormalizedFilterValue NormalizeTypeFilterValue(std::string_view stored, const std::vector<FilterPickItem>& items);
// The value as the caption logic reads it: up to the first line feed,
// trimmed, the four web kinds as "web".
std::string NormalizedTypeKey(std::string_view stored);

// Applies the normalisation to the grid's entry for the column; true when
// the entry changed (the caller then sends the catalog and repopulates).
bool NormalizeFieldFilter(CGrid& grid, int column, const std::vector<FilterPickItem>& items);

// The button's caption: inactive, the row's inactive caption; for mode 0 the
// stored value; for modes 1 and 2 the title of the chip the value names (the
// inactive caption when none does).
std::string FieldButtonCaption(const FieldFilterSpec& spec, std::string_view stored);

// "Grid frozen - 42 new"; with overflow "Grid frozen - 99999+ new".
std::string FormatFrozenText(int count, bool overflow);

inline constexpr int kFrozenIndicatorWidth = 190;
inline constexpr int kFrozenCountLimit = 99999;

struct FilterBarLayoutInput {
    int rightEdge = 0;
    int leftLimit = 0;  // the right edge of the field buttons
    int gap = 8;
    bool filteredOutShown = false;
    int filteredOutWidth = 0;
    int newRowCount = 0;
};

struct FilterBarLayout {
    int frozenLeft = 0;
    int frozenRight = 0;
    int filteredOutLeft = 0;
    int filteredOutRight = 0;
    bool hideFilteredOut = false;
    int displayedCount = 0;
    bool overflow = false;
};

FilterBarLayout ComputeFilterBarLayout(const FilterBarLayoutInput& in);

// Where the bar's search box and indicators go in the panel.
struct FilterBarInput {
    Rect client;            // the panel's client rectangle
    int buttonsRight = 0;   // right edge of the rightmost field button, 0 without one
    int searchWidth = 0;    // the search box keeps its width, height and top
    int searchHeight = 0;
    int searchTop = 0;
    bool frozen = false;
    int newRowCount = 0;
    bool filteredOutExists = false;
    bool filteredOutFlag = false;
    int filteredOutWidth = 0;  // its preferred width
};

struct FilterBarPlacement {
    Rect searchBox;
    bool frozenShown = false;
    Rect frozenIndicator;
    std::string frozenText;
    bool filteredOutShown = false;
    Rect filteredOut;
};

FilterBarPlacement LayoutFilterBar(const FilterBarInput& in);

}  // namespace corvane
