#include "ui/grids/FieldPicker.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "ui/grids/Grid.h"
#include "rules/RequestText.h"
#include "ui/model/TextUtil.h"
#include "ui/toolkit/WheelScroller.h"

namespace corvane {

namespace {

bool TitleLess(const FilterPickItem& a, const FilterPickItem& b) {
    return modeltext::Lower(a.title) < modeltext::Lower(b.title);
}

class DistinctValues {
public:
    void Add(std::string_view title, std::string_view key) {
        std::string t = modeltext::Trim(title);
        std::string k = modeltext::Trim(key);
        if (t.empty()) t = kEmptyFilterValue;
        if (k.empty()) k = kEmptyFilterValue;
        if (!seen_.insert(modeltext::Lower(k)).second) return;
        items_.push_back({std::move(t), std::move(k), true, false});
    }
    std::vector<FilterPickItem> Take() { return std::move(items_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<FilterPickItem> items_;
};

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::vector<FilterPickItem> BuildColumnValues(const CGrid& grid, int column) {
    if (column < 0) return {};
    DistinctValues values;
    auto stored = grid.ColumnFilterMap.find(column);
    if (stored != grid.ColumnFilterMap.end() && !stored->second.empty()) values.Add(stored->second, stored->second);
    if (grid.Model().FindColumn(column)) {
        grid.Model().ForEachRecord([&](ReportRecord& record) {
            if (record.CellKindAt(column) == CellKind::None) return;
            std::string caption = record.Caption(column);
            if (size_t semicolon = caption.find(';'); semicolon != std::string::npos) caption.resize(semicolon);
            values.Add(caption, caption);
        });
    }
    std::vector<FilterPickItem> items = values.Take();
    std::stable_sort(items.begin(), items.end(), TitleLess);
    return items;
}

std::vector<FilterPickItem> BuildFixedItems(std::vector<FilterPickItem> items, bool grouped) {
    if (!grouped) std::stable_sort(items.begin(), items.end(), TitleLess);
    return items;
}

PickList FillPickList(const std::vector<FilterPickItem>& items, std::string_view searchText, bool grouped,
                      std::string_view emptyText, std::string_view currentValue) {
    PickList list;
    const std::string search = modeltext::Lower(modeltext::TrimView(searchText));
    auto matches = [&](const FilterPickItem& item) {
        return search.empty() || ruletext::ContainsNoCase(item.title, search);
    };
    if (grouped) {
        const FilterPickItem* pendingHeader = nullptr;
        bool inGroup = false;
        bool headerShown = false;
        for (const FilterPickItem& item : items) {
            if (item.header) {
                pendingHeader = &item;
                inGroup = true;
                headerShown = false;
                if (search.empty()) {
                    list.rows.push_back({item, kPickRowHeader});
                    headerShown = true;
                }
                continue;
            }
            if (!matches(item)) continue;
            if (inGroup && !headerShown && pendingHeader) {
                list.rows.push_back({*pendingHeader, kPickRowHeader});
                headerShown = true;
            }
            uint32_t bits = item.selectable ? kPickRowSelectable : 0;
            if (inGroup) bits |= kPickRowIndented;
            list.rows.push_back({item, bits});
        }
    } else {
        for (const FilterPickItem& item : items)
            if (matches(item)) list.rows.push_back({item, item.selectable ? kPickRowSelectable : 0});
    }
    if (list.rows.empty()) list.rows.push_back({{std::string(emptyText), "", false, false}, kPickRowNothingFound});
    if (!currentValue.empty()) {
        for (size_t i = 0; i < list.rows.size(); ++i) {
            const PickRow& row = list.rows[i];
            if ((row.bits & kPickRowSelectable) && modeltext::EqualsNoCase(row.item.key, currentValue)) {
                list.selected = static_cast<int>(i);
                list.topRow = std::max(static_cast<int>(i) - 2, 0);
                break;
            }
        }
    }
    return list;
}

bool MoveSelection(PickList& list, int step) {
    const int count = static_cast<int>(list.rows.size());
    if (count == 0 || (step != 1 && step != -1)) return false;
    const int start = list.selected >= 0 ? list.selected : (step < 0 ? count : -1);
    for (int i = start + step; i >= 0 && i < count; i += step) {
        if (list.rows[static_cast<size_t>(i)].bits & kPickRowSelectable) {
            list.selected = i;
            list.topRow = std::max(i - 3, 0);
            return true;
        }
    }
    return false;
}

int WheelTopRow(int rowCount, int visibleRows, int topRow, int delta, int linesPerNotch) {
    if (visibleRows >= rowCount) return topRow;
    const int lines = linesPerNotch <= 0 ? 1 : linesPerNotch;
    const int steps = std::max(std::abs(delta) / 120, 1);
    const int moved = delta < 0 ? topRow + lines * steps : topRow - lines * steps;
    return ClampTopRow(moved, rowCount, visibleRows);
}

ChipFace BuildChips(const std::vector<FilterPickItem>& items, std::string_view currentValue) {
    ChipFace face;
    bool open = false;
    ChipGroup group;
    int labels = 0;
    for (const FilterPickItem& item : items) {
        if (item.header) {
            if (open) face.groups.push_back(std::move(group));
            group = ChipGroup{};
            open = true;
            if (!item.title.empty() && labels < kMaxChipLabels) {
                group.label = Upper(item.title);
                group.labelId = kFirstChipLabelId + labels++;
            }
            continue;
        }
        if (!item.selectable) continue;
        if (!open) {
            group = ChipGroup{};
            open = true;
        }
        const int id = kFirstChipId + static_cast<int>(face.chips.size());
        if (id >= kFirstChipId + kMaxChips) break;
        group.chips.push_back(static_cast<int>(face.chips.size()));
        face.chips.push_back({id, item.title, item.key, false});
    }
    if (open) face.groups.push_back(std::move(group));
    for (ChipFace::Chip& chip : face.chips) chip.checked = modeltext::EqualsNoCase(chip.key, currentValue);
    return face;
}

ChipFacePlaces LayoutChipGroups(const ChipFace& face, const Rect& area, const TextMeasurer& chipFont,
                                int labelHeight) {
    ChipFacePlaces places;
    places.chips.resize(face.chips.size());
    places.labels.resize(face.groups.size());
    const int x0 = area.left + 10;
    const int right = area.right - 10;
    const int room = std::max(right - x0, 0);
    int y = area.top + 10;
    for (size_t g = 0; g < face.groups.size(); ++g) {
        const ChipGroup& group = face.groups[g];
        if (g > 0) y += 10;
        if (group.labelId != 0) {
            places.labels[g] = {x0, y, x0 + room, y + labelHeight};
            y += labelHeight + 4;
        }
        if (group.chips.empty()) continue;
        int rowBottom = y + 20;
        int x = x0;
        for (int index : group.chips) {
            const int w = std::min(chipFont.Measure(face.chips[static_cast<size_t>(index)].title).width + 20, room);
            if (x > x0 && x + w > right) {
                rowBottom += 25;
                x = x0;
            }
            places.chips[static_cast<size_t>(index)] = {x, rowBottom - 20, x + w, rowBottom};
            x += w + 5;
            y = std::max(y, rowBottom);
        }
    }
    return places;
}

PickerListPlaces LayoutPickerList(const Rect& client, int searchHeight, bool scrollBarShown, int scrollBarWidth) {
    PickerListPlaces places;
    const int e = searchHeight;
    const int w = std::max(client.Width() - 2, 0);
    const int h = std::max(client.Height() - e - 3, 0);
    const int s = scrollBarShown ? scrollBarWidth : 0;
    const int listWidth = scrollBarShown ? std::max(w - (s + 1), 0) : w;
    places.searchBox = {1, 1, 1 + w, 1 + e};
    places.list = {1, e + 2, 1 + listWidth, e + 2 + h};
    if (scrollBarShown) places.scrollBar = {listWidth + 2, e + 2, listWidth + 2 + s, e + 2 + h};
    return places;
}

PickRowColors PickRowColorsFor(uint32_t bits, bool selected, bool hot, const ReportColors& colors) {
    const bool selectable = (bits & kPickRowSelectable) != 0;
    PickRowColors c;
    c.back = colors.groupBoxBack;
    c.text = selectable && !(bits & kPickRowHeader) ? colors.windowText : colors.emptyText;
    if (selected && selectable) {
        c.back = colors.highlight;
        c.text = colors.highlightText;
    } else if (hot && selectable) {
        c.back = colors.selectedRow;
        c.text = colors.selectedRowText;
    }
    return c;
}

int PickRowTextInset(uint32_t bits) { return (bits & kPickRowIndented) && !(bits & kPickRowHeader) ? 18 : 8; }

bool PickRowHasSeparator(const PickList& list, int row) {
    if (row <= 0 || row >= static_cast<int>(list.rows.size())) return false;
    const uint32_t bits = list.rows[static_cast<size_t>(row)].bits;
    return (bits & kPickRowHeader) || !(bits & kPickRowIndented);
}

FilterChipColors FilterChipColorsFor(bool checkedOrPushed, bool hot, bool dark, const ReportColors& colors) {
    const COLORREF t = colors.windowText;
    const COLORREF base = colors.groupBoxBack;
    FilterChipColors c;
    if (checkedOrPushed) {
        c.text = BlendColor(t, 0xFFFFFF, 96);
        c.back = BlendColor(colors.highlight, base, dark ? 34 : 64);
        c.border = c.back;
        return c;
    }
    c.text = t;
    c.back = BlendColor(t, base, hot ? 11 : 5);
    c.border = BlendColor(t, base, hot ? 22 : 14);
    return c;
}

int PickerListHeight(int rowCount, int rowHeight, int searchHeight, int minHeight) {
    // A short list is not left with a field of empty rows under it; a long
    // one scrolls.
    constexpr int kFewestRows = 3;
    constexpr int kMostRows = 12;
    const int rows = std::clamp(rowCount, kFewestRows, kMostRows);
    return std::max(minHeight, searchHeight + rows * rowHeight);
}

}  // namespace corvane
