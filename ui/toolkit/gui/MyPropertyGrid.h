#pragma once
// The property grid (categories and name/value items) with its native
// scroll bar hidden and a thin themed bar of our own beside the list, so it
// looks the same in both themes. The wheel scrolls by whole rows, carrying
// partial deltas between events.

#include <wx/panel.h>

#include "ui/toolkit/WheelScroller.h"

class wxPropertyGrid;
class wxScrollBar;
class wxScrollEvent;

namespace corvane {

// Sent to the grid to bring its own bar up to date (or call SyncScrollBar).
inline constexpr int WM_GRID_SCROLL_SYNC = 2138;
wxDECLARE_EVENT(EVT_GRID_SCROLL_SYNC, wxCommandEvent);

class CMyPropertyGrid : public wxPanel {
public:
    bool Create(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    void ApplyTheme();
    void HideNativeScrollBar();
    void LayoutScrollBar();
    void UpdateScrollBar();
    // What WM_GRID_SCROLL_SYNC does: hide the native bars, create the own
    // bar on first need, lay it out and update it.
    void SyncScrollBar();
    // One wheel event's delta; true when the list moved.
    bool ScrollByWheel(int delta);
    // A code of the own bar, as its events bring it.
    void OnScrollCode(ScrollCode code, int thumbPosition);

    // Lines per wheel notch: kWheelPageScroll pages, 0 never scrolls.
    void SetWheelLines(int lines) { wheelLines_ = lines; }

    int TopRow() const;
    int RowCount() const;
    int VisibleRowCount() const;
    wxPropertyGrid* GetView() const { return view_; }
    wxScrollBar* GetOwnScrollBar() const { return bar_; }

private:
    void SetTopRow(int row);
    void OnBarScroll(wxScrollEvent& event);

    wxPropertyGrid* view_ = nullptr;
    wxScrollBar* bar_ = nullptr;
    WheelScroller wheel_;
    int wheelLines_ = kDefaultWheelLines;
};

}  // namespace corvane
