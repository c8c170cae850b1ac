#include "ui/grids/GridLayoutState.h"

#include <charconv>
#include <set>
#include <vector>

#include "platform/registry/Registry.h"
#include "ui/grids/ReportModel.h"

namespace corvane {

namespace {

constexpr std::string_view kStateHeader = "corvane-grid-state 1";
constexpr int kMaxColumns = 256;
constexpr int kMaxWidth = 100000;

std::string LayoutKey(int gridId) { return std::string(kGridLayoutKeyPrefix) + std::to_string(gridId); }

// Reads space-separated integers of one line; false on anything else.
bool ReadInts(std::string_view line, std::vector<long>& out) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        long value = 0;
        auto [ptr, ec] = std::from_chars(line.data() + i, line.data() + line.size(), value);
        if (ec != std::errc() || (ptr != line.data() + line.size() && *ptr != ' ')) return false;
        out.push_back(value);
        i = static_cast<size_t>(ptr - line.data());
    }
    return true;
}

struct SavedColumn {
    int item;
    int width;
    bool visible;
    ReportAlignment alignment;
};

}  // namespace

std::string SaveReportState(const ReportModel& model) {
    std::string out(kStateHeader);
    out += '\n';
    for (const ReportColumn& c : model.Columns()) {
        out += "c " + std::to_string(c.ItemIndex) + ' ' + std::to_string(c.Width) + ' ' +
               (c.Visible ? "1" : "0") + ' ' + std::to_string(static_cast<int>(c.Alignment)) + '\n';
    }
    for (const ReportSortKey& k : model.SortOrder())
        out += "s " + std::to_string(k.ItemIndex) + ' ' + (k.Ascending ? "1" : "0") + '\n';
    return out;
}

bool RestoreReportState(ReportModel& model, std::string_view state) {
    if (state.size() > kMaxGridStateBytes) return false;
    std::vector<SavedColumn> columns;
    std::vector<ReportSortKey> sort;
    std::set<int> seenColumns;
    std::set<int> seenSort;
    bool headerSeen = false;
    std::vector<long> ints;
    size_t pos = 0;
    while (pos < state.size()) {
        size_t end = state.find('\n', pos);
        if (end == std::string_view::npos) return false;  // cut short
        const std::string_view line = state.substr(pos, end - pos);
        pos = end + 1;
        if (!headerSeen) {
            if (line != kStateHeader) return false;
            headerSeen = true;
            continue;
        }
        if (line.size() < 2 || line[1] != ' ' || !ReadInts(line.substr(2), ints)) return false;
        if (line[0] == 'c') {
            if (ints.size() != 4 || columns.size() >= kMaxColumns) return false;
            const long item = ints[0], width = ints[1], visible = ints[2], align = ints[3];
            if (!model.FindColumn(static_cast<int>(item)) || item < 0 || item > kMaxColumns) return false;
            if (width < 0 || width > kMaxWidth || (visible != 0 && visible != 1) || align < 0 || align > 2) return false;
            if (!seenColumns.insert(static_cast<int>(item)).second) return false;
            columns.push_back({static_cast<int>(item), static_cast<int>(width), visible == 1,
                               static_cast<ReportAlignment>(align)});
        } else if (line[0] == 's') {
            if (ints.size() != 2 || (ints[1] != 0 && ints[1] != 1)) return false;
            if (!model.FindColumn(static_cast<int>(ints[0])) || ints[0] < 0 || ints[0] > kMaxColumns) return false;
            if (!seenSort.insert(static_cast<int>(ints[0])).second) return false;
            sort.push_back({static_cast<int>(ints[0]), ints[1] == 1});
        } else {
            return false;
        }
    }
    if (!headerSeen) return false;

    // Everything checked: apply. Columns the state does not name keep their
    // relative order after the named ones.
    for (size_t target = 0; target < columns.size(); ++target) {
        const int from = model.ColumnPosition(columns[target].item);
        model.MoveColumn(from, static_cast<int>(target));
        ReportColumn* column = model.FindColumn(columns[target].item);
        column->Width = columns[target].width;
        column->Visible = columns[target].visible;
        column->Alignment = columns[target].alignment;
    }
    model.SetSortOrder(std::move(sort));
    return true;
}

bool SaveGridLayout(Registry& registry, int gridId, const ReportModel& model, bool connectionTreeMode) {
    const std::string key = LayoutKey(gridId);
    if (!registry.Set(key, "State", RegistryValue::Binary(SaveReportState(model))).ok()) return false;
    return registry.Set(key, "ConnectionTreeMode", RegistryValue::Dword(connectionTreeMode ? 1 : 0)).ok();
}

GridSavedLayout RestoreGridLayout(const Registry& registry, int gridId, ReportModel& model) {
    GridSavedLayout out;
    const std::string key = LayoutKey(gridId);
    if (auto state = registry.Get(key, "State"); state && state->type == RegistryType::Binary)
        out.stateLoaded = RestoreReportState(model, state->data);
    if (auto mode = registry.Get(key, "ConnectionTreeMode")) {
        if (auto value = mode->AsDword()) out.connectionTreeMode = *value != 0;
    }
    return out;
}

}  // namespace corvane
