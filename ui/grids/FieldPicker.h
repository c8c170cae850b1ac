#pragma once
// The field filter picker's logic without its windows: the items it offers
// (the distinct values of a column, or a fixed list), the list face's rows
// with their search, the keyboard and wheel movement, and the chip face's
// chips and groups.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/grids/GridCells.h"
#include "ui/grids/ReportTheme.h"

namespace corvane {

class CGrid;

enum class PickerMode : int { ColumnValues = 0, FixedList = 1, Chips = 2 };

struct FilterPickItem {
    std::string title;
    std::string key;
    bool selectable = true;
    bool header = false;
};

// Bits of a list row.
inline constexpr uint32_t kPickRowSelectable = 1;
inline constexpr uint32_t kPickRowHeader = 2;
inline constexpr uint32_t kPickRowNothingFound = 4;
inline constexpr uint32_t kPickRowIndented = 8;

struct PickRow {
    FilterPickItem item;
    uint32_t bits = 0;
};

// Mode 0: the column's stored value first (so it is offered when no row
// holds it), then the caption of every record's cell in the column, cut at
// its first ";", trimmed, "[Empty]" when blank; values equal ignoring ASCII
// case are offered once, in the spelling met first; sorted by title ignoring
// case. Linear in the rows through a hash set of folded keys.
std::vector<FilterPickItem> BuildColumnValues(const CGrid& grid, int column);

// Modes 1 and 2: the request's items, sorted by title unless grouped.
std::vector<FilterPickItem> BuildFixedItems(std::vector<FilterPickItem> items, bool grouped);

struct PickList {
    std::vector<PickRow> rows;
    int selected = -1;
    int topRow = 0;
};

// The list face's rows for a search text; the current value's row is
// selected and scrolled near the top.
PickList FillPickList(const std::vector<FilterPickItem>& items, std::string_view searchText, bool grouped,
                      std::string_view emptyText, std::string_view currentValue);

// Up (-1) or Down (+1) to the next selectable row; false (nothing changed)
// when there is none. The new selection shows three rows below the top.
bool MoveSelection(PickList& list, int step);

// The top row after a wheel turn of `delta` (120 a notch; negative scrolls
// down); linesPerNotch 0 or less reads as 1.
int WheelTopRow(int rowCount, int visibleRows, int topRow, int delta, int linesPerNotch);

inline constexpr int kMaxChips = 100;
inline constexpr int kMaxChipLabels = 100;
inline constexpr int kFirstChipId = 5000;
inline constexpr int kFirstChipLabelId = 5100;

struct ChipGroup {
    std::string label;  // upper case; empty: no label
    int labelId = 0;    // 0 without a label
    std::vector<int> chips;  // indexes into the chips
};

struct ChipFace {
    struct Chip {
        int id = 0;
        std::string title;
        std::string key;
        bool checked = false;
    };
    std::vector<Chip> chips;
    std::vector<ChipGroup> groups;
};

// At most 100 chips and 100 labels; the chips whose key equals the current
// value (ignoring ASCII case) are checked.
ChipFace BuildChips(const std::vector<FilterPickItem>& items, std::string_view currentValue);

// The chip face's places inside `area`: labels a line high (the smaller
// font's height), chips 20 high and as wide as their text plus 20, wrapped
// into rows.
struct ChipFacePlaces {
    std::vector<Rect> chips;   // by chip index
    std::vector<Rect> labels;  // by group index; empty for a group without label
};
ChipFacePlaces LayoutChipGroups(const ChipFace& face, const Rect& area, const TextMeasurer& chipFont,
                                int labelHeight);

// The list face's places in the picker's client rectangle.
struct PickerListPlaces {
    Rect searchBox;
    Rect list;
    Rect scrollBar;  // empty while the bar is hidden
};
PickerListPlaces LayoutPickerList(const Rect& client, int searchHeight, bool scrollBarShown, int scrollBarWidth);

// How a list row is painted: the selected row in the highlight, the row
// under the pointer (when it can be picked) in the selected-row colours,
// headers and rows that cannot be picked in the group text colour.
struct PickRowColors {
    COLORREF back = 0;
    COLORREF text = 0;
};
PickRowColors PickRowColorsFor(uint32_t bits, bool selected, bool hot, const ReportColors& colors);
// Where a row's text starts: further in under a header.
int PickRowTextInset(uint32_t bits);
// Whether a separator line is drawn at the top of the row: above every
// header and every row that is not under a header, but never the first.
bool PickRowHasSeparator(const PickList& list, int row);

// A chip of the chip face: its fill, frame and text from the bar's colours,
// stronger when checked or pushed, lighter under the pointer.
struct FilterChipColors {
    COLORREF text = 0;
    COLORREF back = 0;
    COLORREF border = 0;
};
FilterChipColors FilterChipColorsFor(bool checkedOrPushed, bool hot, bool dark, const ReportColors& colors);

// The picker's client height: the list face's rows (a few at least, a
// screenful at most) under its search box, the chip face's chips; never
// below the field's minimum.
int PickerListHeight(int rowCount, int rowHeight, int searchHeight, int minHeight);

}  // namespace corvane
