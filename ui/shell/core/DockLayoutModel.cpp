#include "ui/shell/core/DockLayoutModel.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace corvane {
namespace {

constexpr DockPaneSpec kPanes[] = {
    {1031, "Actions", kLeftPaneWidth, 400, DockSide::Left},
    {1011, "Request details", 520, 300, DockSide::Bottom},
    {1012, "Response details", 520, 300, DockSide::Bottom},
    {1019, "Highlighting", 420, 400, DockSide::Right},
    {1020, "Highlighting rule", 420, 400, DockSide::Right},
    {1021, "Filter", 420, 400, DockSide::Right},
    {1022, "Filter-out rule", 420, 400, DockSide::Right},
    {1033, "Capture-only rule", 420, 400, DockSide::Right},
    {1023, "Submitter", 420, 400, DockSide::Right},
    {1024, "Convert", 420, 400, DockSide::Right},
    {1025, "Auto responder", 420, 400, DockSide::Right},
    {1026, "Auto-responder rule", 420, 400, DockSide::Right},
    {1027, "Modify headers", 420, 400, DockSide::Right},
    {1028, "Modify-headers rule", 420, 400, DockSide::Right},
    {1029, "Redirect", 420, 400, DockSide::Right},
    {1030, "Redirect rule", 420, 400, DockSide::Right},
    {1005, "Structure", 360, 400, DockSide::Right},
    {1014, "Timeline", 360, 400, DockSide::Right},
    {1015, "Largest requests", 360, 400, DockSide::Right},
    {1016, "Longest requests", 360, 400, DockSide::Right},
    {1017, "Top content types", 360, 400, DockSide::Right},
    {1018, "Top request domains", 360, 400, DockSide::Right},
    {1013, "Summary", 360, 400, DockSide::Right},
    {1032, "Messages / Events", 360, 400, DockSide::Right},
};

constexpr int kLayoutPanes[] = {1005, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1032, 1019, 1020,
                                1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1029, 1030, 1033};

// Every rule editor starts closed after a saved layout was loaded.
constexpr int kEditorsClosedAfterLoad[] = {1022, 1033, 1020, 1026, 1028, 1030};

constexpr char kLayoutHeader[] = "CorvaneDockLayout";
constexpr int kLayoutVersion = 1;
// A saved text larger than this is not ours.
constexpr size_t kMaxLayoutTextBytes = 64 * 1024;

bool ParseInt(std::string_view text, int& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

}  // namespace

std::span<const DockPaneSpec> DockPaneTable() { return kPanes; }

const DockPaneSpec* FindDockPane(int id) {
    for (const DockPaneSpec& spec : kPanes)
        if (spec.id == id) return &spec;
    return nullptr;
}

bool IsRightSidePane(int id) { return id == 1005 || (id >= 1013 && id <= 1030) || id == 1032 || id == 1033; }

std::span<const int> LayoutPaneIds() { return kLayoutPanes; }

PaneActionResponse RespondToPaneAction(const PaneAction& action) {
    PaneActionResponse r;
    if (action.paneId == kLeftActionPaneId) {
        if (action.code == kPaneActionFloating || action.code == kPaneActionHiding) r.cancel = true;
    } else if (action.code == kPaneActionDocking && action.direction != DockSide::Right) {
        r.cancel = !action.hasTarget || action.targetHoldsLeftPane;
    } else if (action.code == kPaneActionAttaching) {
        r.cancel = action.targetHoldsLeftPane;
    }
    if (r.cancel) return r;
    switch (action.code) {
        case kPaneActionFloated:
        case kPaneActionDocked:
        case kPaneActionAttached:
        case kPaneActionPinned: r.relayout = true; break;
        case kPaneActionClosed:
            r.relayout = true;
            r.closeHandling = true;
            r.fixLeftPane = action.paneId != kLeftActionPaneId;
            break;
        case kPaneActionCollapsed:
        case kPaneActionHidden:
            r.relayout = true;
            r.closeHandling = true;
            break;
        case kPaneActionExpanded:
        case kPaneActionHiding: r.scheduleRefresh = true; break;
        case kPaneActionSplitterMoving: r.beginSizeMove = true; break;
        case kPaneActionSplitterMoved: r.endSizeMove = true; break;
        default: break;
    }
    return r;
}

// --- single steps ------------------------------------------------------------------

const DockLayoutModel::Pane* DockLayoutModel::FindPane(int id) const {
    for (const Pane& pane : panes_)
        if (pane.id == id) return &pane;
    return nullptr;
}

DockLayoutModel::Pane* DockLayoutModel::MutablePane(int id) {
    return const_cast<Pane*>(static_cast<const DockLayoutModel*>(this)->FindPane(id));
}

DockLayoutModel::Group* DockLayoutModel::MutableGroup(int groupId) {
    for (Group& group : groups_)
        if (group.id == groupId) return &group;
    return nullptr;
}

const DockLayoutModel::Group* DockLayoutModel::GroupOf(int id) const {
    const Pane* pane = FindPane(id);
    if (!pane) return nullptr;
    return const_cast<DockLayoutModel*>(this)->MutableGroup(pane->group);
}

bool DockLayoutModel::IsOpen(int id) const {
    const Pane* pane = FindPane(id);
    return pane && !pane->closed;
}

bool DockLayoutModel::IsAutoHidden(int id) const {
    const Group* group = GroupOf(id);
    return IsOpen(id) && group && group->autoHidden;
}

int DockLayoutModel::NextEdgeRow(DockSide side) const {
    int row = -1;
    for (const Group& group : groups_)
        if (group.side == side) row = std::max(row, group.row);
    return row + 1;
}

DockLayoutModel::Group& DockLayoutModel::NewGroup(DockSide side, int row, int position) {
    Group group;
    group.id = nextGroupId_++;
    group.side = side;
    group.row = row;
    group.position = position;
    groups_.push_back(group);
    return groups_.back();
}

void DockLayoutModel::Detach(Pane& pane) {
    Group* group = MutableGroup(pane.group);
    pane.group = 0;
    if (!group) return;
    std::erase(group->panes, pane.id);
    if (group->selected == pane.id) group->selected = group->panes.empty() ? 0 : group->panes.front();
    if (group->panes.empty()) std::erase_if(groups_, [&](const Group& g) { return g.id == group->id; });
}

void DockLayoutModel::CreatePane(const DockPaneSpec& spec) {
    if (Exists(spec.id)) return;
    Group& group = NewGroup(spec.side, NextEdgeRow(spec.side), 0);
    group.width = spec.width;
    group.height = spec.height;
    group.panes.push_back(spec.id);
    group.selected = spec.id;
    panes_.push_back(Pane{spec.id, false, group.id});
}

void DockLayoutModel::AttachToGroupOf(int id, int targetId) {
    Pane* pane = MutablePane(id);
    const Pane* target = FindPane(targetId);
    if (!pane || !target || id == targetId || id == kLeftActionPaneId || targetId == kLeftActionPaneId) return;
    if (pane->group == target->group) {
        pane->closed = false;
        return;
    }
    const int targetGroup = target->group;
    Detach(*pane);
    Group* group = MutableGroup(targetGroup);
    if (!group) return;
    group->panes.push_back(id);
    pane->group = targetGroup;
    pane->closed = false;
}

void DockLayoutModel::DockNextTo(int id, int neighbourId, DockSide direction) {
    Pane* pane = MutablePane(id);
    const Group* neighbour = GroupOf(neighbourId);
    if (!pane || !neighbour || id == neighbourId) return;
    const Group anchor = *neighbour;
    Detach(*pane);
    // Right of or below a neighbour on the same side: the next place along
    // its row; everything further along moves on by one.
    const bool along = direction == DockSide::Right || direction == DockSide::Bottom;
    const int position = along ? anchor.position + 1 : anchor.position;
    for (Group& group : groups_)
        if (group.side == anchor.side && group.row == anchor.row && group.position >= position) ++group.position;
    Group& group = NewGroup(anchor.side, anchor.row, position);
    const DockPaneSpec* spec = FindDockPane(id);
    group.width = spec ? spec->width : anchor.width;
    group.height = spec ? spec->height : anchor.height;
    group.panes.push_back(id);
    group.selected = id;
    pane->group = group.id;
    pane->closed = false;
}

void DockLayoutModel::DockAtEdge(int id, DockSide side) {
    Pane* pane = MutablePane(id);
    if (!pane) return;
    Detach(*pane);
    Group& group = NewGroup(side, NextEdgeRow(side), 0);
    const DockPaneSpec* spec = FindDockPane(id);
    group.width = spec ? spec->width : 0;
    group.height = spec ? spec->height : 0;
    group.panes.push_back(id);
    group.selected = id;
    pane->group = group.id;
    pane->closed = false;
}

void DockLayoutModel::Close(int id) {
    if (Pane* pane = MutablePane(id)) pane->closed = true;
}

void DockLayoutModel::Show(int id) {
    Pane* pane = MutablePane(id);
    if (!pane) return;
    pane->closed = false;
    Select(id);
}

void DockLayoutModel::Select(int id) {
    const Pane* pane = FindPane(id);
    if (!pane) return;
    if (Group* group = MutableGroup(pane->group)) group->selected = id;
}

void DockLayoutModel::SetGroupAutoHidden(int id, bool autoHidden) {
    const Pane* pane = FindPane(id);
    if (!pane || id == kLeftActionPaneId) return;
    if (Group* group = MutableGroup(pane->group)) group->autoHidden = autoHidden;
}

void DockLayoutModel::SetGroupSize(int id, int width, int height) {
    const Pane* pane = FindPane(id);
    if (!pane || width <= 0 || height <= 0) return;
    if (Group* group = MutableGroup(pane->group)) {
        group->width = width;
        group->height = height;
    }
}

// --- layouts -------------------------------------------------------------------------

void DockLayoutModel::CreateDockingPanes(std::optional<std::string_view> saved) {
    panes_.clear();
    groups_.clear();
    nextGroupId_ = 1;
    for (const DockPaneSpec& spec : kPanes) CreatePane(spec);
    normalPanes_ = panes_;
    normalGroups_ = groups_;
    normalNextGroupId_ = nextGroupId_;
    if (saved && LoadText(*saved)) {
        FixLeftPane();
        // A pane the saved layout lacks (an older version's) was made on its
        // side; the rule editors, the newest among them, start closed.
        for (int id : kEditorsClosedAfterLoad) Close(id);
        return;
    }
    ApplyBottomLayout();
    FixLeftPane();
}

void DockLayoutModel::ApplyBottomLayout() {
    for (int id : {1020, 1021, 1022, 1033, 1023, 1025, 1026, 1027, 1028, 1029, 1030}) AttachToGroupOf(id, 1019);
    DockNextTo(kResponsePaneId, kRequestPaneId, DockSide::Right);
    for (int id : {1014, 1018, 1015, 1016, 1017, 1013, 1032, 1024}) AttachToGroupOf(id, kStructurePaneId);
    for (int id : {1005, 1014, 1015, 1016, 1017, 1018, 1013, 1032, 1024}) Close(id);
    for (int id = 1019; id <= 1030; ++id) Close(id);
    Close(kCaptureOnlyEditorPaneId);
    Show(kRequestPaneId);
    Show(kResponsePaneId);
    FixLeftPane();
}

void DockLayoutModel::ApplySideLayout() {
    for (int id : {1021, 1022, 1033, 1023, 1025, 1026, 1027, 1028, 1029, 1030}) AttachToGroupOf(id, 1019);
    DockAtEdge(kRequestPaneId, DockSide::Right);
    DockNextTo(kResponsePaneId, kRequestPaneId, DockSide::Bottom);
    for (int id : {1014, 1018, 1015, 1016, 1017, 1013, 1032, 1024}) AttachToGroupOf(id, kStructurePaneId);
    for (int id : {1019, 1020, 1021, 1022, 1023, 1025, 1026, 1027, 1028, 1029, 1030, 1033}) Close(id);
    for (int id : {1011, 1012, 1014, 1005, 1015, 1016, 1017, 1018, 1013, 1032, 1024}) Show(id);
    SetGroupAutoHidden(kStructurePaneId, true);
    FixLeftPane();
}

std::vector<DockPaneState> DockLayoutModel::PaneStates() const {
    std::vector<DockPaneState> states;
    for (int id : kLayoutPanes) states.push_back(DockPaneState{id, IsOpen(id), IsAutoHidden(id)});
    return states;
}

void DockLayoutModel::ApplyLayout(int index, bool keepState) {
    std::vector<DockPaneState> states;
    if (keepState) states = PaneStates();
    panes_ = normalPanes_;
    groups_ = normalGroups_;
    nextGroupId_ = normalNextGroupId_;
    if (index == 1)
        ApplySideLayout();
    else
        ApplyBottomLayout();
    if (keepState) RestorePaneStates(states);
}

void DockLayoutModel::RestorePaneStates(const std::vector<DockPaneState>& states) {
    for (const DockPaneState& s : states)
        if (!s.open) Close(s.id);
    for (const DockPaneState& s : states) {
        if (!s.open || s.autoHidden) continue;
        if (!IsOpen(s.id) || IsAutoHidden(s.id)) {
            if (IsAutoHidden(s.id)) SetGroupAutoHidden(s.id, false);
            RevealPane(s.id);
            if (!IsOpen(s.id)) Show(s.id);
            Select(s.id);
        }
    }
    for (const DockPaneState& s : states) {
        if (!s.open || !s.autoHidden) continue;
        if (!IsOpen(s.id)) {
            RevealPane(s.id);
            Show(s.id);
        }
        if (!IsAutoHidden(s.id)) SetGroupAutoHidden(s.id, true);
    }
}

void DockLayoutModel::RevealPane(int id) {
    if (!IsRightSidePane(id) || !Exists(id)) return;
    if (!IsOpen(id) || IsAutoHidden(id)) {
        int target = 0;
        for (const Pane& pane : panes_) {
            if (pane.id == id || !IsRightSidePane(pane.id) || !IsOpen(pane.id) || IsAutoHidden(pane.id)) continue;
            target = pane.id;
            break;
        }
        if (target != 0)
            AttachToGroupOf(id, target);
        else
            DockAtEdge(id, DockSide::Right);
    }
    Show(id);
}

void DockLayoutModel::FixLeftPane() {
    Pane* pane = MutablePane(kLeftActionPaneId);
    if (!pane) return;
    const Group* group = MutableGroup(pane->group);
    // Already alone at the outer left edge: nothing to move.
    const bool placed = group && group->side == DockSide::Left && group->panes.size() == 1 &&
                        group->row + 1 == NextEdgeRow(DockSide::Left);
    if (!placed) DockAtEdge(kLeftActionPaneId, DockSide::Left);
    pane = MutablePane(kLeftActionPaneId);
    pane->closed = false;
    Group* own = MutableGroup(pane->group);
    own->autoHidden = false;
    own->width = kLeftPaneWidth;
    own->selected = kLeftActionPaneId;
}

// --- the saved text ------------------------------------------------------------------

// One header line, then a line per group:
//   group <side> <row> <position> <autoHidden> <width> <height> <selected> <pane>...
// and a line per closed pane:  closed <pane>
std::string DockLayoutModel::SaveText() const {
    std::string text = std::string(kLayoutHeader) + " " + std::to_string(kLayoutVersion) + "\n";
    for (const Group& g : groups_) {
        text += "group";
        for (int value : {static_cast<int>(g.side), g.row, g.position, g.autoHidden ? 1 : 0, g.width, g.height,
                          g.selected})
            text.append(" ").append(std::to_string(value));
        for (int id : g.panes) text.append(" ").append(std::to_string(id));
        text += "\n";
    }
    // In the table's order, so the same layout always gives the same text.
    for (const DockPaneSpec& spec : kPanes)
        if (Exists(spec.id) && !IsOpen(spec.id)) text += "closed " + std::to_string(spec.id) + "\n";
    return text;
}

bool DockLayoutModel::LoadText(std::string_view text) {
    if (text.empty() || text.size() > kMaxLayoutTextBytes) return false;
    std::vector<Pane> panes;
    std::vector<Group> groups;
    std::set<int> seen;
    int nextGroup = 1;
    bool headerSeen = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::vector<std::string_view> words = Words(text.substr(start, end - start));
        start = end + 1;
        if (words.empty()) continue;
        if (!headerSeen) {
            int version = 0;
            if (words.size() != 2 || words[0] != kLayoutHeader || !ParseInt(words[1], version) ||
                version != kLayoutVersion)
                return false;
            headerSeen = true;
            continue;
        }
        if (words[0] == "group") {
            if (words.size() < 9) return false;
            int v[7];
            for (int i = 0; i < 7; ++i)
                if (!ParseInt(words[static_cast<size_t>(i) + 1], v[i])) return false;
            if (v[0] < 0 || v[0] > 3 || v[1] < 0 || v[1] > 64 || v[2] < 0 || v[2] > 64 || (v[3] != 0 && v[3] != 1) ||
                v[4] < 0 || v[4] > 100000 || v[5] < 0 || v[5] > 100000)
                return false;
            Group group;
            group.id = nextGroup++;
            group.side = static_cast<DockSide>(v[0]);
            group.row = v[1];
            group.position = v[2];
            group.autoHidden = v[3] == 1;
            group.width = v[4];
            group.height = v[5];
            for (size_t i = 8; i < words.size(); ++i) {
                int id = 0;
                if (!ParseInt(words[i], id) || !FindDockPane(id) || !seen.insert(id).second) return false;
                group.panes.push_back(id);
                panes.push_back(Pane{id, false, group.id});
            }
            group.selected = std::find(group.panes.begin(), group.panes.end(), v[6]) != group.panes.end()
                                 ? v[6]
                                 : group.panes.front();
            groups.push_back(std::move(group));
        } else if (words[0] == "closed") {
            int id = 0;
            if (words.size() != 2 || !ParseInt(words[1], id)) return false;
            auto pane = std::find_if(panes.begin(), panes.end(), [id](const Pane& p) { return p.id == id; });
            if (pane == panes.end()) return false;
            pane->closed = true;
        } else {
            return false;
        }
    }
    // The left pane and the two detail views must be in any layout we wrote.
    if (!headerSeen || !seen.count(kLeftActionPaneId) || !seen.count(kRequestPaneId) || !seen.count(kResponsePaneId))
        return false;
    panes_ = std::move(panes);
    groups_ = std::move(groups);
    nextGroupId_ = nextGroup;
    // Panes of this program that the text does not know join on their side.
    for (const DockPaneSpec& spec : kPanes)
        if (!Exists(spec.id)) CreatePane(spec);
    return true;
}

}  // namespace corvane
