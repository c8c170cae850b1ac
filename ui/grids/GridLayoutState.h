#pragma once
// The saved layout of a grid: its columns (order, visibility, width,
// alignment) and its sort, in an encoding of our own with a version line,
// kept as "State" under "Layout\GridControl<id>" of the user's profile beside
// "ConnectionTreeMode". A value that does not load is ignored whole: the
// columns keep the layout they had.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class Registry;
class ReportModel;

inline constexpr char kGridLayoutKeyPrefix[] = "Software\\Quorbit\\Corvane\\Layout\\GridControl";
// A state longer than this is refused unread.
inline constexpr size_t kMaxGridStateBytes = 64 * 1024;

std::string SaveReportState(const ReportModel& model);
// False, with the model unchanged, for anything but a complete state of this
// version whose columns all exist in the model.
bool RestoreReportState(ReportModel& model, std::string_view state);

struct GridSavedLayout {
    bool stateLoaded = false;
    bool connectionTreeMode = false;
};

// Write failures are reported as false; the old values then stay.
bool SaveGridLayout(Registry& registry, int gridId, const ReportModel& model, bool connectionTreeMode);
GridSavedLayout RestoreGridLayout(const Registry& registry, int gridId, ReportModel& model);

}  // namespace corvane
