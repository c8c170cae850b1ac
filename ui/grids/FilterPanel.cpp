#include "ui/grids/FilterPanel.h"

#include <algorithm>

#include "ui/grids/Grid.h"
#include "ui/model/TextUtil.h"

namespace corvane {

const std::vector<FieldFilterSpec>& FieldFilterSpecs() {
    static const std::vector<FieldFilterSpec> specs = {
        {1, 1168, GridField::Application, "Application", "All applications", "Filter requests by application name",
         "Filter applications", "No applications found", PickerMode::ColumnValues, false, 140, 120},
        {2, 1169, GridField::Domain, "Domain", "All domains", "Filter requests by domain", "Filter domains",
         "No domains found", PickerMode::ColumnValues, false, 140, 120},
        {3, 1170, GridField::TypeCategory, "Type Category (internal)", "All types",
         "Filter requests by normalized response type category", "Filter types", "No types found", PickerMode::Chips,
         true, 240, 148},
    };
    return specs;
}

const std::vector<FilterPickItem>& TypeFilterGroups() {
    static const std::vector<FilterPickItem> items = {
        {"Data", "", false, true},      {"JSON", "json", true, false},  {"XML", "xml", true, false},
        {"Form data", "form_data", true, false},
        {"General", "", false, true},   {"Web", "web", true, false},    {"Text", "text", true, false},
        {"Binary", "binary", true, false}, {"No type", "no_type", true, false},
        {"Streaming", "", false, true}, {"WS", "websocket", true, false}, {"SSE", "sse", true, false},
        {"gRPC", "grpc", true, false},
    };
    return items;
}

const std::vector<FilterPickItem>& FieldFilterItems(const FieldFilterSpec& spec) {
    static const std::vector<FilterPickItem> none;
    return spec.mode == PickerMode::ColumnValues ? none : TypeFilterGroups();
}

std::string NormalizedTypeKey(std::string_view stored) {
    const size_t lineEnd = stored.find('\n');
    std::string value = modeltext::Trim(stored.substr(0, lineEnd));
    for (std::string_view web : {"html", "javascript", "css", "image"})
        if (modeltext::EqualsNoCase(value, web)) return "web";
    return value;
}

NormalizedFilterValue NormalizeTypeFilterValue(std::string_view stored, const std::vector<FilterPickItem>& items) {
    NormalizedFilterValue out;
    if (stored.empty()) return out;
    out.value = NormalizedTypeKey(stored);
    const bool known = std::any_of(items.begin(), items.end(), [&](const FilterPickItem& item) {
        return item.selectable && modeltext::EqualsNoCase(item.key, out.value);
    });
    if (modeltext::EqualsNoCase(stored, "font") || out.value.empty() || !known)
        out.action = NormalizedFilterValue::Action::Erase;
    else if (!modeltext::EqualsNoCase(stored, out.value))
        out.action = NormalizedFilterValue::Action::Store;
    return out;
}

bool NormalizeFieldFilter(CGrid& grid, int column, const std::vector<FilterPickItem>& items) {
    if (column < 0 || !grid.Model().FindColumn(column)) return false;
    auto it = grid.ColumnFilterMap.find(column);
    if (it == grid.ColumnFilterMap.end() || it->second.empty()) return false;
    const NormalizedFilterValue result = NormalizeTypeFilterValue(it->second, items);
    switch (result.action) {
        case NormalizedFilterValue::Action::Keep: return false;
        case NormalizedFilterValue::Action::Erase: grid.ColumnFilterMap.erase(it); return true;
        case NormalizedFilterValue::Action::Store: it->second = result.value; return true;
    }
    return false;
}

std::string FieldButtonCaption(const FieldFilterSpec& spec, std::string_view stored) {
    if (stored.empty()) return spec.inactiveCaption;
    if (spec.mode == PickerMode::ColumnValues) return std::string(stored);
    const std::string key = NormalizedTypeKey(stored);
    if (!key.empty()) {
        for (const FilterPickItem& item : FieldFilterItems(spec))
            if (item.selectable && modeltext::EqualsNoCase(item.key, key)) return item.title;
    }
    return spec.inactiveCaption;
}

std::string FormatFrozenText(int count, bool overflow) {
    return "Grid frozen - " + std::to_string(count) + (overflow ? "+" : "") + " new";
}

FilterBarLayout ComputeFilterBarLayout(const FilterBarLayoutInput& in) {
    FilterBarLayout out;
    out.displayedCount = std::clamp(in.newRowCount, 0, kFrozenCountLimit);
    out.overflow = in.newRowCount > kFrozenCountLimit;
    const int g = std::max(in.gap, 0);
    int c = in.rightEdge - g;
    int d = 0;
    bool fits = false;
    if (in.filteredOutShown) {
        d = std::max(in.filteredOutWidth, 0);
        fits = in.filteredOutWidth > 0 && std::max(c - in.leftLimit - g, 0) - kFrozenIndicatorWidth >= g + d;
    }
    out.hideFilteredOut = d > 0 && !fits;
    if (fits) {
        out.filteredOutLeft = c - d;
        out.filteredOutRight = c;
        c = c - d - g;
    }
    out.frozenLeft = c - kFrozenIndicatorWidth;
    out.frozenRight = c;
    return out;
}

FilterBarPlacement LayoutFilterBar(const FilterBarInput& in) {
    constexpr int kGap = 8;
    FilterBarPlacement out;
    const int workRight = in.client.right - 2;
    int left = std::max(0, workRight - in.searchWidth);
    // The box is pushed right of the buttons even past the panel's edge.
    if (in.buttonsRight > 0 && left < in.buttonsRight + kGap) left = in.buttonsRight + kGap;
    out.searchBox = {left, in.searchTop, left + in.searchWidth, in.searchTop + in.searchHeight};
    const int top = out.searchBox.top;
    const int bottom = out.searchBox.bottom;
    if (in.frozen) {
        FilterBarLayoutInput layoutIn;
        layoutIn.rightEdge = left;
        layoutIn.leftLimit = in.buttonsRight;
        layoutIn.gap = kGap;
        layoutIn.filteredOutShown = in.filteredOutFlag && in.filteredOutExists;
        layoutIn.filteredOutWidth = in.filteredOutWidth;
        layoutIn.newRowCount = in.newRowCount;
        const FilterBarLayout l = ComputeFilterBarLayout(layoutIn);
        out.frozenShown = true;
        out.frozenIndicator = {l.frozenLeft, top, l.frozenRight, bottom};
        out.frozenText = FormatFrozenText(l.displayedCount, l.overflow);
        if (in.filteredOutExists && in.filteredOutFlag && !l.hideFilteredOut &&
            l.filteredOutRight - l.filteredOutLeft > 0) {
            out.filteredOutShown = true;
            out.filteredOut = {l.filteredOutLeft, top, l.filteredOutRight, bottom};
        }
        return out;
    }
    if (in.filteredOutExists && in.filteredOutFlag && left - in.filteredOutWidth - kGap >= in.buttonsRight + kGap) {
        out.filteredOutShown = true;
        const int x = left - in.filteredOutWidth - kGap;
        out.filteredOut = {x, top, x + in.filteredOutWidth, bottom};
    }
    return out;
}

}  // namespace corvane
