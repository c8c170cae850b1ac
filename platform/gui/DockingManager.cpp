#include "platform/gui/DockingManager.h"

#include <algorithm>

#include <wx/aui/auibook.h>
#include <wx/aui/dockart.h>
#include <wx/aui/tabart.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

namespace corvane::gui {
namespace {

// A collapsed group comes back once the focus has been outside it this long.
constexpr int kFocusWatchMs = 250;
// The fixed strip of actions stays outside every other dock.
constexpr int kFixedLayer = 100;
constexpr int kStripLayer = kFixedLayer - 1;
constexpr long kNotebookStyle = wxAUI_NB_TOP | wxAUI_NB_SCROLL_BUTTONS | wxAUI_NB_TAB_MOVE;

int AuiDirection(DockEdge side) {
    switch (side) {
        case DockEdge::Left: return wxAUI_DOCK_LEFT;
        case DockEdge::Right: return wxAUI_DOCK_RIGHT;
        case DockEdge::Top: return wxAUI_DOCK_TOP;
        case DockEdge::Bottom: return wxAUI_DOCK_BOTTOM;
    }
    return wxAUI_DOCK_RIGHT;
}

bool IsInside(const wxWindow* window, const wxWindow* container) {
    for (const wxWindow* w = window; w; w = w->GetParent())
        if (w == container) return true;
    return false;
}

// Watches the frame's own surface (its sashes and captions; the children
// cover the rest) so a splitter drag counts as sizing; passes every event on.
class DragWatch final : public wxEvtHandler {
public:
    explicit DragWatch(std::function<void(bool started)> notify) : notify_(std::move(notify)) {
        Bind(wxEVT_LEFT_DOWN, &DragWatch::OnMouse, this);
        Bind(wxEVT_LEFT_UP, &DragWatch::OnMouse, this);
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent& e) {
            e.Skip();
            if (down_) notify_(false);
            down_ = false;
        });
    }

private:
    void OnMouse(wxMouseEvent& event) {
        event.Skip();
        const bool down = event.GetEventType() == wxEVT_LEFT_DOWN;
        if (down == down_) return;
        down_ = down;
        notify_(down);
    }
    std::function<void(bool)> notify_;
    bool down_ = false;
};

}  // namespace

DockingManager::DockingManager(wxFrame* frame, wxWindow* centre, PaneCreator creator, ActionSink sink)
    : frame_(frame), creator_(std::move(creator)), sink_(std::move(sink)), focusWatch_(&manager_) {
    manager_.SetManagedWindow(frame);
    manager_.SetFlags(wxAUI_MGR_LIVE_RESIZE | wxAUI_MGR_RECTANGLE_HINT);
    manager_.AddPane(centre, wxAuiPaneInfo().Name("centre").CenterPane());
    manager_.Bind(wxEVT_AUI_PANE_CLOSE, &DockingManager::OnPaneClose, this);
    manager_.Bind(wxEVT_TIMER, &DockingManager::OnFocusWatch, this);
    dragWatch_ = new DragWatch([this](bool started) {
        if (sink_) sink_(started ? DockUserAction::DragStarted : DockUserAction::DragEnded, 0);
    });
    frame->PushEventHandler(dragWatch_);
}

DockingManager::~DockingManager() {
    focusWatch_.Stop();
    // The drag watch goes before the manager's own handler, wherever it sits.
    frame_->RemoveEventHandler(dragWatch_);
    delete dragWatch_;
    manager_.UnInit();
}

void DockingManager::DeclarePane(int id, const std::string& title, wxSize minTrack, wxSize maxTrack) {
    Pane& pane = panes_[id];
    pane.title = title;
    pane.minTrack = minTrack;
    pane.maxTrack = maxTrack;
}

void DockingManager::SetPaneTitle(int id, const std::string& title) {
    auto it = panes_.find(id);
    if (it == panes_.end()) return;
    it->second.title = title;
    for (Shown& shown : shown_) {
        if (!shown.notebook || !it->second.window) continue;
        const int page = shown.notebook->GetPageIndex(it->second.window);
        if (page == wxNOT_FOUND) continue;
        shown.notebook->SetPageText(static_cast<size_t>(page), wxString::FromUTF8(title));
        if (page == shown.notebook->GetSelection()) SyncCaption(shown.notebook);
    }
}

std::string DockingManager::PaneTitle(int id) const {
    auto it = panes_.find(id);
    if (it == panes_.end()) return {};
    for (const Shown& shown : shown_) {
        if (!shown.notebook || !it->second.window) continue;
        const int page = shown.notebook->GetPageIndex(it->second.window);
        if (page != wxNOT_FOUND) return shown.notebook->GetPageText(static_cast<size_t>(page)).utf8_string();
    }
    return it->second.title;
}

void DockingManager::AddTopStrip(wxWindow* window) {
    if (!window) return;
    if (!manager_.GetPane(window).IsOk()) {
        const int height = window->GetMinSize().y;
        // Outside the ribbon's layer, so the strip lies above it.
        manager_.AddPane(window, FixedTopStrip(wxString::Format("strip%d", ++strips_), 1001, height)
                                     .BestSize(-1, height)
                                     .Show(window->IsShown()));
        window->Bind(wxEVT_SHOW, [this, window](wxShowEvent& event) {
            event.Skip();
            SyncTopStrip(window);
        });
        // A new width may change the height the strip needs (a message
        // bar's text wraps over more or fewer lines); the strip takes it
        // once this size event, part of the manager's own layout, is over.
        window->Bind(wxEVT_SIZE, [this, window](wxSizeEvent& event) {
            event.Skip();
            window->CallAfter([this, window] { SyncTopStrip(window); });
        });
    }
    SyncTopStrip(window);
    manager_.Update();
}

wxAuiPaneInfo DockingManager::FixedTopStrip(const wxString& name, int layer, int height) {
    return wxAuiPaneInfo()
        .Name(name)
        .Top()
        .Layer(layer)
        .CaptionVisible(false)
        .Floatable(false)
        .Movable(false)
        .Dockable(false)
        .Resizable(false)
        .CloseButton(false)
        .PaneBorder(false)
        .MinSize(-1, height);
}

void DockingManager::SyncTopStrip(wxWindow* window) {
    wxAuiPaneInfo& pane = manager_.GetPane(window);
    if (!pane.IsOk()) return;
    const bool shown = window->IsShown();
    const int height = window->GetMinSize().y;
    if (pane.IsShown() == shown && pane.min_size.y == height) return;
    pane.Show(shown).MinSize(-1, height).BestSize(-1, height);
    // The manager shows and hides pane windows as their panes say; this one
    // already is as its pane says, so the update sends no further event.
    manager_.Update();
}

wxAuiNotebook* DockingManager::NewNotebook() {
    auto* notebook = new wxAuiNotebook(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize, kNotebookStyle);
    StyleNotebook(notebook);
    return notebook;
}

void DockingManager::StyleNotebook(wxAuiNotebook* notebook) const {
    if (styler_) {
        styler_(notebook);
    } else {
        // The drawn tabs take the theme's colours; the platform's own would not.
        // Each tab row keeps its own copy of the art.
        auto* tabArt = new wxAuiGenericTabArt();
        if (caption_.IsOk()) {
            tabArt->SetColour(background_);
            tabArt->SetActiveColour(caption_);
        }
        notebook->SetArtProvider(tabArt);
    }
    notebook->Refresh();
}

void DockingManager::SetNotebookStyler(NotebookStyler styler) {
    styler_ = std::move(styler);
    for (Shown& shown : shown_)
        if (shown.notebook) StyleNotebook(shown.notebook);
    if (expanded_) StyleNotebook(expanded_);
}

wxWindow* DockingManager::EnsureWindow(int id, wxWindow* parent) {
    auto it = panes_.find(id);
    if (it == panes_.end()) return nullptr;
    Pane& pane = it->second;
    if (!pane.window) {
        pane.window = creator_ ? creator_(id, parent) : nullptr;
    } else if (pane.window->GetParent() != parent) {
        pane.window->Reparent(parent);
    }
    return pane.window;
}

wxWindow* DockingManager::PaneWindow(int id) const {
    auto it = panes_.find(id);
    return it == panes_.end() ? nullptr : it->second.window;
}

void DockingManager::TakeBackPanes() {
    for (Shown& shown : shown_) {
        if (shown.notebook) {
            while (shown.notebook->GetPageCount() != 0) {
                wxWindow* page = shown.notebook->GetPage(0);
                shown.notebook->RemovePage(0);
                page->Hide();
                page->Reparent(frame_);
            }
        }
        manager_.DetachPane(shown.container);
        Forget(shown.notebook);
        if (shown.notebook || shown.strip) {
            shown.container->Destroy();
        } else {
            shown.container->Hide();
        }
    }
    shown_.clear();
}

wxAuiPaneInfo DockingManager::InfoFor(const DockGroupView& view, const std::string& name) const {
    auto titled = panes_.find(view.selected);
    wxAuiPaneInfo info;
    info.Name(name)
        .Caption(titled != panes_.end() ? wxString::FromUTF8(titled->second.title) : wxString())
        .Direction(AuiDirection(view.side))
        .Layer(view.fixed ? kFixedLayer : view.row)
        .Row(0)
        .Position(view.position)
        .Floatable(false)
        .MaximizeButton(false)
        .PinButton(false)
        .DestroyOnClose(false);
    if (view.width > 0 && view.height > 0) info.BestSize(frame_->FromDIP(wxSize(view.width, view.height)));
    if (view.fixed) {
        info.CaptionVisible(false).CloseButton(false).Movable(false).Dockable(false).Resizable(false);
    } else {
        // The tool and detail groups go to the right and the bottom only.
        info.CloseButton(true).LeftDockable(false).TopDockable(false);
    }
    for (int id : view.panes) {
        auto it = panes_.find(id);
        if (it == panes_.end()) continue;
        if (it->second.minTrack.IsFullySpecified()) info.MinSize(frame_->FromDIP(it->second.minTrack));
        if (it->second.maxTrack.IsFullySpecified()) info.MaxSize(frame_->FromDIP(it->second.maxTrack));
    }
    return info;
}

void DockingManager::Apply(const std::vector<DockGroupView>& groups) {
    frame_->Freeze();
    CollapseExpanded();
    TakeBackPanes();
    for (const DockGroupView& view : groups) {
        if (view.panes.empty()) continue;
        Shown shown;
        shown.view = view;
        const std::string name = "group" + std::to_string(view.id);
        if (view.fixed) {
            shown.container = EnsureWindow(view.panes.front(), frame_);
            if (!shown.container) continue;
            shown.container->Show();
        } else if (view.collapsed) {
            shown.strip = new wxPanel(frame_);
            const bool across = view.side == DockEdge::Top || view.side == DockEdge::Bottom;
            auto* sizer = new wxBoxSizer(across ? wxHORIZONTAL : wxVERTICAL);
            for (int id : view.panes) {
                auto* button = new wxButton(shown.strip, wxID_ANY, wxString::FromUTF8(panes_[id].title),
                                            wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
                button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { ExpandCollapsed(id); });
                sizer->Add(button, 0, wxEXPAND | wxALL, frame_->FromDIP(1));
            }
            shown.strip->SetSizer(sizer);
            if (background_.IsOk()) shown.strip->SetBackgroundColour(background_);
            shown.container = shown.strip;
        } else {
            shown.notebook = NewNotebook();
            FillNotebook(shown.notebook, view.panes, view.selected);
            shown.notebook->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this, nb = shown.notebook](wxAuiNotebookEvent& e) {
                e.Skip();
                // A pane's own tab rows send this event up too; their page
                // numbers are not this notebook's.
                if (e.GetEventObject() != nb) return;
                const int page = e.GetSelection();
                if (page == wxNOT_FOUND || page >= static_cast<int>(nb->GetPageCount())) return;
                SyncCaption(nb);
                wxWindow* window = nb->GetPage(static_cast<size_t>(page));
                for (const auto& [id, pane] : panes_)
                    if (pane.window == window && sink_) sink_(DockUserAction::Select, id);
            });
            shown.container = shown.notebook;
        }
        wxAuiPaneInfo info = InfoFor(view, name);
        // The caption names the page the notebook shows, also when the
        // selected pane had no window to show.
        if (shown.notebook && shown.notebook->GetSelection() != wxNOT_FOUND)
            info.Caption(shown.notebook->GetPageText(static_cast<size_t>(shown.notebook->GetSelection())));
        if (view.collapsed) {
            // The strip sits at the very edge, outside the group it stands
            // for, so the group shown from it opens beside it.
            info.CaptionVisible(false).CloseButton(false).Resizable(false).BestSize(shown.strip->GetBestSize());
            info.Layer(kStripLayer);
        }
        manager_.AddPane(shown.container, info);
        shown_.push_back(shown);
    }
    manager_.Update();
    frame_->Thaw();
    // The tab rows have their widths only now.
    for (Shown& shown : shown_)
        if (shown.notebook) KeepSelectedTabInView(shown.notebook);
}

void DockingManager::FillNotebook(wxAuiNotebook* notebook, const std::vector<int>& ids, int selected) {
    for (int id : ids) {
        wxWindow* window = EnsureWindow(id, notebook);
        if (!window) continue;
        // The notebook shows its selected page and hides the others; a page
        // shown here as well would lie over the selected one.
        notebook->AddPage(window, wxString::FromUTF8(panes_[id].title), id == selected);
    }
    const int page = notebook->GetSelection();
    for (size_t i = 0; i < notebook->GetPageCount(); ++i)
        notebook->GetPage(i)->Show(static_cast<int>(i) == page);
    WatchTabRow(notebook);
}

void DockingManager::WatchTabRow(wxAuiNotebook* notebook) {
    if (notebook->GetPageCount() == 0) return;
    wxAuiTabCtrl* row = nullptr;
    int index = 0;
    if (!notebook->FindTab(notebook->GetPage(0), &row, &index) || !row) return;
    // A row too narrow for its tabs scrolls by the wheel as by its arrows.
    row->Bind(wxEVT_MOUSEWHEEL, [row](wxMouseEvent& event) {
        if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelRotation() == 0) {
            event.Skip();
            return;
        }
        const size_t offset = row->GetTabOffset();
        const int last = static_cast<int>(row->GetPageCount()) - 1;
        if (event.GetWheelRotation() > 0) {
            if (offset > 0) row->SetTabOffset(offset - 1);
        } else if (last >= 0) {
            wxClientDC dc(row);
            if (!row->IsTabVisible(last, static_cast<int>(offset), &dc, row)) row->SetTabOffset(offset + 1);
        }
        row->Refresh();
    });
    // The row knows where its arrows lie once it has drawn itself; a tab
    // brought into view before that may still lie under the arrows.
    row->Bind(wxEVT_PAINT, [this, notebook](wxPaintEvent& event) {
        event.Skip();
        if (std::find(unscrolled_.begin(), unscrolled_.end(), notebook) == unscrolled_.end()) return;
        unscrolled_.erase(std::remove(unscrolled_.begin(), unscrolled_.end(), notebook), unscrolled_.end());
        notebook->CallAfter([this, notebook] { KeepSelectedTabInView(notebook); });
    });
    row->Bind(wxEVT_SIZE, [this, notebook](wxSizeEvent& event) {
        event.Skip();
        notebook->CallAfter([this, notebook] { KeepSelectedTabInView(notebook); });
    });
    unscrolled_.push_back(notebook);
}

void DockingManager::Forget(wxAuiNotebook* notebook) {
    unscrolled_.erase(std::remove(unscrolled_.begin(), unscrolled_.end(), notebook), unscrolled_.end());
}

void DockingManager::KeepSelectedTabInView(wxAuiNotebook* notebook) {
    const int page = notebook->GetSelection();
    if (page == wxNOT_FOUND) return;
    wxAuiTabCtrl* row = nullptr;
    int index = 0;
    if (!notebook->FindTab(notebook->GetPage(static_cast<size_t>(page)), &row, &index) || !row) return;
    if (row->GetClientSize().x <= 0) return;
    row->MakeTabVisible(index, row);
    row->Refresh();
}

void DockingManager::SyncCaption(wxAuiNotebook* notebook) {
    wxAuiPaneInfo& info = manager_.GetPane(notebook);
    const int page = notebook->GetSelection();
    if (!info.IsOk() || page == wxNOT_FOUND) return;
    const wxString caption = notebook->GetPageText(static_cast<size_t>(page));
    if (info.caption == caption) return;
    info.Caption(caption);
    manager_.Update();
}

std::map<int, wxSize> DockingManager::GroupSizes() const {
    std::map<int, wxSize> sizes;
    for (const Shown& shown : shown_) {
        if (shown.view.collapsed || shown.view.fixed) continue;
        const wxAuiPaneInfo& info = const_cast<wxAuiManager&>(manager_).GetPane(shown.container);
        if (info.IsOk() && info.IsShown() && !info.rect.IsEmpty())
            sizes[shown.view.id] = frame_->ToDIP(info.rect.GetSize());
    }
    return sizes;
}

bool DockingManager::IsPaneShown(int id) const {
    if (std::find(expandedPanes_.begin(), expandedPanes_.end(), id) != expandedPanes_.end()) return true;
    for (const Shown& shown : shown_)
        if (!shown.view.collapsed && std::find(shown.view.panes.begin(), shown.view.panes.end(), id) !=
                                          shown.view.panes.end())
            return true;
    return false;
}

bool DockingManager::IsExpanded(int paneId) const {
    return expanded_ && std::find(expandedPanes_.begin(), expandedPanes_.end(), paneId) != expandedPanes_.end();
}

void DockingManager::ExpandCollapsed(int paneId) {
    auto group = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) {
        return s.view.collapsed && std::find(s.view.panes.begin(), s.view.panes.end(), paneId) != s.view.panes.end();
    });
    if (group == shown_.end()) return;
    CollapseExpanded();
    DockGroupView view = group->view;
    view.collapsed = false;
    view.selected = paneId;
    expanded_ = NewNotebook();
    FillNotebook(expanded_, view.panes, paneId);
    expandedPanes_ = view.panes;
    wxAuiPaneInfo info = InfoFor(view, "expanded");
    info.CloseButton(false);
    manager_.AddPane(expanded_, info);
    expanded_->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this, nb = expanded_](wxAuiNotebookEvent& e) {
        e.Skip();
        if (e.GetEventObject() == nb) SyncCaption(nb);
    });
    manager_.Update();
    KeepSelectedTabInView(expanded_);
    if (wxWindow* window = PaneWindow(paneId)) window->SetFocus();
    focusWatch_.Start(kFocusWatchMs);
}

void DockingManager::CollapseExpanded() {
    focusWatch_.Stop();
    if (!expanded_) return;
    while (expanded_->GetPageCount() != 0) {
        wxWindow* page = expanded_->GetPage(0);
        expanded_->RemovePage(0);
        page->Hide();
        page->Reparent(frame_);
    }
    manager_.DetachPane(expanded_);
    Forget(expanded_);
    expanded_->Destroy();
    expanded_ = nullptr;
    expandedPanes_.clear();
    manager_.Update();
}

void DockingManager::OnFocusWatch(wxTimerEvent&) {
    if (!expanded_) {
        focusWatch_.Stop();
        return;
    }
    if (!IsInside(wxWindow::FindFocus(), expanded_)) CollapseExpanded();
}

void DockingManager::FocusPane(int id) {
    wxWindow* window = PaneWindow(id);
    if (!window) return;
    for (Shown& shown : shown_) {
        if (!shown.notebook) continue;
        const int page = shown.notebook->GetPageIndex(window);
        if (page == wxNOT_FOUND) continue;
        shown.notebook->SetSelection(static_cast<size_t>(page));
        KeepSelectedTabInView(shown.notebook);
    }
    if (window->IsShownOnScreen()) window->SetFocus();
}

void DockingManager::SetColours(const wxColour& background, const wxColour& text, const wxColour& caption) {
    background_ = background;
    text_ = text;
    caption_ = caption;
    wxAuiDockArt* art = manager_.GetArtProvider();
    art->SetColour(wxAUI_DOCKART_BACKGROUND_COLOUR, background);
    art->SetColour(wxAUI_DOCKART_SASH_COLOUR, background);
    art->SetColour(wxAUI_DOCKART_BORDER_COLOUR, caption);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, background);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, background);
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, caption);
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR, caption);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, text);
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, text);
    for (Shown& shown : shown_) {
        if (shown.notebook) StyleNotebook(shown.notebook);
        if (shown.strip) shown.strip->SetBackgroundColour(background);
    }
    manager_.Update();
    frame_->Refresh();
}

void DockingManager::OnPaneClose(wxAuiManagerEvent& event) {
    // The owner decides; the manager never closes a pane by itself.
    event.Veto();
    wxWindow* window = event.GetPane() ? event.GetPane()->window : nullptr;
    for (const Shown& shown : shown_) {
        if (shown.container != window) continue;
        int paneId = shown.view.selected;
        if (shown.notebook && shown.notebook->GetSelection() != wxNOT_FOUND) {
            wxWindow* page = shown.notebook->GetPage(static_cast<size_t>(shown.notebook->GetSelection()));
            for (const auto& [id, pane] : panes_)
                if (pane.window == page) paneId = id;
        }
        // Closing rebuilds the containers: not while the manager still runs
        // this event.
        frame_->CallAfter([this, paneId] {
            if (sink_) sink_(DockUserAction::Close, paneId);
        });
        return;
    }
}

}  // namespace corvane::gui
