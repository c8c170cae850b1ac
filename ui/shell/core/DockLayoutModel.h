#pragma once
// The docking panes of the main window as data: which panes exist, how they
// are grouped into tab groups along the frame's sides, which are closed or
// collapsed to their side, the two built-in layouts, the saved layout text,
// and which pane actions the user may not do. The docking window kit only
// shows what this model says.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class DockSide : int { Left = 0, Right = 1, Top = 2, Bottom = 3 };

struct DockPaneSpec {
    int id;
    const char* title;
    int width;
    int height;
    DockSide side;
};

inline constexpr int kLeftActionPaneId = 1031;
inline constexpr int kRequestPaneId = 1011;
inline constexpr int kResponsePaneId = 1012;
inline constexpr int kStructurePaneId = 1005;
inline constexpr int kSummaryPaneId = 1013;
inline constexpr int kTimelinePaneId = 1014;
inline constexpr int kHighlightingPaneId = 1019;
inline constexpr int kComposerPaneId = 1023;
inline constexpr int kCaptureOnlyEditorPaneId = 1033;
inline constexpr int kMessagesPaneId = 1032;
inline constexpr int kHttpFilterEditorPaneId = 1022;
// The left action pane's fixed width at 96 dpi.
inline constexpr int kLeftPaneWidth = 58;
inline constexpr int kLeftPaneMaxTrackHeight = 32000;
// The composer's smallest useful size at 96 dpi.
inline constexpr int kComposerMinTrackWidth = 300;
inline constexpr int kComposerMinTrackHeight = 120;
// The name the layout is kept under, below the "DockingPaneLayouts" key.
inline constexpr char kNormalLayoutName[] = "NormalLayout";
inline constexpr char kDockingLayoutsKey[] = "DockingPaneLayouts";

// Every pane in creation order.
std::span<const DockPaneSpec> DockPaneTable();
const DockPaneSpec* FindDockPane(int id);
bool IsRightSidePane(int id);
// The panes whose states a layout switch keeps, in that order (23).
std::span<const int> LayoutPaneIds();

struct DockPaneState {
    int id = 0;
    bool open = false;
    bool autoHidden = false;
    bool operator==(const DockPaneState&) const = default;
};

// A pane action the user starts, with the numbers the frame knows them by.
enum PaneActionCode : int {
    kPaneActionFloating = 0,
    kPaneActionFloated = 1,
    kPaneActionClosing = 2,
    kPaneActionClosed = 3,
    kPaneActionDocking = 4,
    kPaneActionDocked = 5,
    kPaneActionAttaching = 6,
    kPaneActionAttached = 7,
    kPaneActionPinned = 9,
    kPaneActionCollapsed = 11,
    kPaneActionExpanded = 13,
    kPaneActionHiding = 17,
    kPaneActionHidden = 19,
    kPaneActionSplitterMoving = 20,
    kPaneActionSplitterMoved = 21,
};

struct PaneAction {
    int code = 0;
    int paneId = 0;
    bool hasTarget = false;
    bool targetHoldsLeftPane = false;
    DockSide direction = DockSide::Right;
};

// What the frame does after an action it did not cancel.
struct PaneActionResponse {
    bool cancel = false;
    bool relayout = false;
    bool closeHandling = false;
    bool fixLeftPane = false;
    bool scheduleRefresh = false;
    bool beginSizeMove = false;
    bool endSizeMove = false;
};
PaneActionResponse RespondToPaneAction(const PaneAction& action);

class DockLayoutModel {
public:
    struct Group {
        int id = 0;
        DockSide side = DockSide::Right;
        int row = 0;       // 0 nearest the frame's centre; a new edge row is outermost
        int position = 0;  // order along the row
        bool autoHidden = false;
        int width = 0;
        int height = 0;
        std::vector<int> panes;  // tab order
        int selected = 0;
        bool operator==(const Group&) const = default;
    };
    struct Pane {
        int id = 0;
        bool closed = false;
        int group = 0;
        bool operator==(const Pane&) const = default;
    };

    // Creates every pane with its size and side, takes the result as the
    // normal layout, then loads `saved` (a text from SaveText) or, when it
    // does not load, applies the bottom layout.
    void CreateDockingPanes(std::optional<std::string_view> saved);

    void ApplyBottomLayout();
    void ApplySideLayout();
    // Back to the normal layout, then layout 0 or 1; with keepState every
    // layout pane keeps its open and collapsed state.
    void ApplyLayout(int index, bool keepState);
    std::vector<DockPaneState> PaneStates() const;
    void RestorePaneStates(const std::vector<DockPaneState>& states);

    // A closed or collapsed right-side pane joins the first open, shown
    // right-side pane's group, or gets a group at the right edge; then shown.
    void RevealPane(int id);
    // The left pane back in its place at the left edge, open.
    void FixLeftPane();

    // Single steps (the layouts and the docking kit use them).
    void AttachToGroupOf(int id, int targetId);
    void DockNextTo(int id, int neighbourId, DockSide direction);
    void DockAtEdge(int id, DockSide side);
    void Close(int id);
    void Show(int id);
    void Select(int id);
    void SetGroupAutoHidden(int id, bool autoHidden);
    void SetGroupSize(int id, int width, int height);

    bool Exists(int id) const { return FindPane(id) != nullptr; }
    bool IsOpen(int id) const;
    bool IsAutoHidden(int id) const;
    const Pane* FindPane(int id) const;
    const Group* GroupOf(int id) const;
    const std::vector<Group>& Groups() const { return groups_; }
    const std::vector<Pane>& Panes() const { return panes_; }

    // The layout as a versioned text of our own; LoadText refuses (and
    // changes nothing) on any text it does not fully understand.
    std::string SaveText() const;
    bool LoadText(std::string_view text);

private:
    Pane* MutablePane(int id);
    Group* MutableGroup(int groupId);
    Group& NewGroup(DockSide side, int row, int position);
    void Detach(Pane& pane);
    void CreatePane(const DockPaneSpec& spec);
    int NextEdgeRow(DockSide side) const;

    std::vector<Pane> panes_;
    std::vector<Group> groups_;
    int nextGroupId_ = 1;
    std::vector<Pane> normalPanes_;
    std::vector<Group> normalGroups_;
    int normalNextGroupId_ = 1;
};

}  // namespace corvane
