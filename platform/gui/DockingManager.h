#pragma once
// The docking panes of the window kit on wxAuiManager. Panes are known by
// id and title; the owner says how they are grouped (one tab notebook per
// group, docked on a side at a row and position) and the kit shows exactly
// that. A collapsed group is a strip of caption buttons on its side; a click
// on one shows the group until the focus leaves it. Pane windows are made
// on their first show by the owner's creator. What the user does to a pane
// (closing it, dragging a splitter) comes back to the owner, which decides.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/aui/framemanager.h>
#include <wx/timer.h>

class wxAuiNotebook;
class wxFrame;
class wxPanel;

namespace corvane::gui {

enum class DockEdge : int { Left = 0, Right = 1, Top = 2, Bottom = 3 };

struct DockGroupView {
    int id = 0;
    DockEdge side = DockEdge::Right;
    int row = 0;  // a higher row is nearer the frame's edge
    int position = 0;
    bool collapsed = false;
    int width = 0;
    int height = 0;
    std::vector<int> panes;  // the open panes, in tab order
    int selected = 0;
    bool fixed = false;  // no caption, not movable, not resizable (the strip of actions)
};

// What the user did to a pane.
enum class DockUserAction { Close, Select, DragStarted, DragEnded };

class DockingManager {
public:
    using PaneCreator = std::function<wxWindow*(int paneId, wxWindow* parent)>;
    using ActionSink = std::function<void(DockUserAction action, int paneId)>;

    DockingManager(wxFrame* frame, wxWindow* centre, PaneCreator creator, ActionSink sink);
    ~DockingManager();
    DockingManager(const DockingManager&) = delete;
    DockingManager& operator=(const DockingManager&) = delete;

    void DeclarePane(int id, const std::string& title, wxSize minTrack = wxDefaultSize,
                     wxSize maxTrack = wxDefaultSize);
    void SetPaneTitle(int id, const std::string& title);
    // The caption the pane's tab shows (its declared title while it has none).
    std::string PaneTitle(int id) const;
    // Shows the groups; every container of the last call goes, pane windows stay.
    void Apply(const std::vector<DockGroupView>& groups);
    // The pane's window once it was shown; null before.
    wxWindow* PaneWindow(int id) const;
    // The size each shown group has now, by its group id.
    std::map<int, wxSize> GroupSizes() const;
    bool IsPaneShown(int id) const;
    // A collapsed group's caption button, as a click on it does.
    void ExpandCollapsed(int paneId);
    bool IsExpanded(int paneId) const;
    void FocusPane(int id);
    void SetColours(const wxColour& background, const wxColour& text, const wxColour& caption);
    // Gives every tab row of the panes, now and later, the owner's look;
    // without it they take the plain tab look in the colours above.
    using NotebookStyler = std::function<void(wxAuiNotebook* notebook)>;
    void SetNotebookStyler(NotebookStyler styler);
    // A strip across the whole frame above every pane, such as a message bar.
    // The manager owns the frame's layout and builds it anew on each update,
    // so a strip must be one of its panes to keep its room; the pane follows
    // the window's own showing and hiding, and its minimum height as it is
    // after each of its size changes. A window given twice is kept once.
    void AddTopStrip(wxWindow* window);
    // A pane across the frame at `layer` (higher lies further out), fixed
    // at `height`: no caption, no border, neither moved nor resized.
    static wxAuiPaneInfo FixedTopStrip(const wxString& name, int layer, int height);
    wxAuiManager& Manager() { return manager_; }

private:
    struct Pane {
        std::string title;
        wxWindow* window = nullptr;
        wxSize minTrack = wxDefaultSize;
        wxSize maxTrack = wxDefaultSize;
    };
    struct Shown {
        DockGroupView view;
        wxWindow* container = nullptr;  // the notebook, the fixed pane's window or the strip
        wxAuiNotebook* notebook = nullptr;
        wxPanel* strip = nullptr;
    };
    wxWindow* EnsureWindow(int id, wxWindow* parent);
    wxAuiNotebook* NewNotebook();
    // Adds the panes as the notebook's pages with `selected` as its
    // selection, the only page shown.
    void FillNotebook(wxAuiNotebook* notebook, const std::vector<int>& ids, int selected);
    // The notebook's tab row scrolls by the wheel and keeps its selected
    // tab in view when it is drawn first and when it changes size.
    void WatchTabRow(wxAuiNotebook* notebook);
    void KeepSelectedTabInView(wxAuiNotebook* notebook);
    // The group's caption names the page its notebook shows.
    void SyncCaption(wxAuiNotebook* notebook);
    void Forget(wxAuiNotebook* notebook);
    void TakeBackPanes();
    wxAuiPaneInfo InfoFor(const DockGroupView& view, const std::string& name) const;
    void CollapseExpanded();
    void OnPaneClose(wxAuiManagerEvent& event);
    void OnFocusWatch(wxTimerEvent& event);
    void OnFrameMouse(wxMouseEvent& event);
    void SyncTopStrip(wxWindow* window);
    void StyleNotebook(wxAuiNotebook* notebook) const;

    wxFrame* frame_;
    wxAuiManager manager_;
    PaneCreator creator_;
    ActionSink sink_;
    std::map<int, Pane> panes_;
    std::vector<Shown> shown_;
    // The collapsed group shown for now, and the watch that hides it again.
    wxAuiNotebook* expanded_ = nullptr;
    std::vector<int> expandedPanes_;
    wxTimer focusWatch_;
    wxEvtHandler* dragWatch_ = nullptr;  // pushed on the frame; freed here
    wxColour background_, text_, caption_;
    int strips_ = 0;
    NotebookStyler styler_;
    // Notebooks whose tab rows have not drawn themselves yet.
    std::vector<wxAuiNotebook*> unscrolled_;
};

}  // namespace corvane::gui
