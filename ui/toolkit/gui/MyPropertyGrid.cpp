#include "ui/toolkit/gui/MyPropertyGrid.h"

#include <wx/propgrid/propgrid.h>
#include <wx/scrolbar.h>

#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/WindowHelpers.h"

namespace corvane {

wxDEFINE_EVENT(EVT_GRID_SCROLL_SYNC, wxCommandEvent);

namespace {

constexpr int kOwnScrollBarId = 1;

}  // namespace

bool CMyPropertyGrid::Create(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size) {
    if (!wxPanel::Create(parent, id, pos, size, wxTAB_TRAVERSAL | wxCLIP_CHILDREN)) return false;
    view_ = new wxPropertyGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxPG_DEFAULT_STYLE | wxPG_SPLITTER_AUTO_CENTER | wxBORDER_NONE);
    HideNativeScrollBar();
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) {
        if (view_) view_->SetSize(GetClientSize());
        SyncScrollBar();
    });
    Bind(EVT_GRID_SCROLL_SYNC, [this](wxCommandEvent&) { SyncScrollBar(); });
    // The wheel moves whole rows; the view's own handling never runs.
    auto wheel = [this](wxMouseEvent& event) {
        HideNativeScrollBar();
        ScrollByWheel(event.GetWheelRotation());
        SyncScrollBar();
    };
    view_->Bind(wxEVT_MOUSEWHEEL, wheel);
    Bind(wxEVT_MOUSEWHEEL, wheel);
    // Keys and clicks may move the list: the own bar follows afterwards.
    auto follow = [this](auto& event) {
        event.Skip();
        CallAfter([this] { SyncScrollBar(); });
    };
    view_->Bind(wxEVT_KEY_DOWN, follow);
    view_->Bind(wxEVT_LEFT_UP, follow);
    view_->Bind(wxEVT_PG_ITEM_COLLAPSED, follow);
    view_->Bind(wxEVT_PG_ITEM_EXPANDED, follow);
    ApplyTheme();
    return true;
}

void CMyPropertyGrid::HideNativeScrollBar() {
    if (view_) view_->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_NEVER);
}

void CMyPropertyGrid::ApplyTheme() {
    if (!view_) return;
    const bool dark = GetAppTheme() == kThemeDark;
    const wxColour text = gui::ToColour(GetAppTextColor());
    const wxColour back = gui::ToColour(GetAppBackColor());
    view_->SetCellBackgroundColour(back);
    view_->SetCellTextColour(text);
    view_->SetEmptySpaceColour(back);
    view_->SetMarginColour(gui::ToColour(dark ? HtmlColor(0x333333) : HtmlColor(0xF3F3F3)));
    view_->SetCaptionBackgroundColour(gui::ToColour(dark ? HtmlColor(0x333333) : HtmlColor(0xF3F3F3)));
    view_->SetCaptionTextColour(text);
    view_->SetLineColour(gui::ToColour(dark ? HtmlColor(0x3F3F3F) : HtmlColor(0xE5E5E5)));
    view_->SetSelectionBackgroundColour(gui::ToColour(dark ? HtmlColor(0x204080) : HtmlColor(0x80C6FF)));
    view_->SetSelectionTextColour(text);
    SetBackgroundColour(back);
    HideNativeScrollBar();
    ApplyScrollBarTheme(bar_);
    view_->Refresh();
}

int CMyPropertyGrid::TopRow() const {
    if (!view_) return 0;
    int x = 0;
    int y = 0;
    view_->GetViewStart(&x, &y);
    return y;
}

int CMyPropertyGrid::RowCount() const {
    if (!view_) return 0;
    const int height = view_->GetRowHeight() > 0 ? view_->GetRowHeight() : kDefaultRowHeight;
    return view_->GetVirtualSize().y / height;
}

int CMyPropertyGrid::VisibleRowCount() const {
    return VisibleRows(view_ != nullptr, view_ ? view_->GetClientSize().y : 0, view_ ? view_->GetRowHeight() : 0);
}

void CMyPropertyGrid::SetTopRow(int row) {
    if (!view_) return;
    view_->Freeze();
    view_->Scroll(0, row);
    HideNativeScrollBar();
    view_->Thaw();
    view_->Refresh();
    view_->Update();
}

bool CMyPropertyGrid::ScrollByWheel(int delta) {
    if (!view_) return false;
    const std::optional<int> top = wheel_.Scroll(delta, wheelLines_, VisibleRowCount(), RowCount(), TopRow());
    if (top) SetTopRow(*top);
    return top.has_value();
}

void CMyPropertyGrid::SyncScrollBar() {
    HideNativeScrollBar();
    if (!bar_ && CreateVertScrollBar(&bar_, this, kOwnScrollBarId) && bar_) {
        ApplyScrollBarTheme(bar_);
        for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                                 wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                                 wxEVT_SCROLL_THUMBRELEASE})
            bar_->Bind(type, &CMyPropertyGrid::OnBarScroll, this);
    }
    LayoutScrollBar();
    UpdateScrollBar();
}

void CMyPropertyGrid::LayoutScrollBar() {
    if (!bar_) return;
    if (!view_) {
        ShowWindowIfChanged(bar_, false);
        return;
    }
    const wxSize client = GetClientSize();
    const wxRect v = view_->GetRect();
    const ScrollBarLayout layout = corvane::LayoutScrollBar({0, 0, client.x, client.y}, {v.x, v.y, v.GetRight() + 1, v.GetBottom() + 1},
                                                            VisibleRowCount(), RowCount(), GetThinScrollBarWidth());
    if (layout.viewRight != v.GetRight() + 1) view_->SetSize(v.x, v.y, layout.viewRight - v.x, v.height);
    if (layout.barShown)
        MoveWindowIfChanged(bar_, wxRect(layout.bar.left, layout.bar.top, layout.bar.Width(), layout.bar.Height()));
    ShowWindowIfChanged(bar_, layout.barShown);
}

void CMyPropertyGrid::UpdateScrollBar() {
    if (!bar_ || !bar_->IsShown() || !view_) return;
    const ScrollInfo info = ScrollInfoFor(TopRow(), RowCount(), VisibleRowCount());
    SetScrollBarInfo(bar_, {info.min, info.max, info.page, info.pos});
}

void CMyPropertyGrid::OnScrollCode(ScrollCode code, int thumbPosition) {
    if (!view_ || !bar_) return;
    ScrollInfo info;
    info.min = 0;
    info.max = std::max(bar_->GetRange() - 1, 0);
    info.page = bar_->GetThumbSize();
    info.pos = bar_->GetThumbPosition();
    const int top = TopRowForScrollCode(code, info, thumbPosition, RowCount(), VisibleRowCount());
    if (top != TopRow()) SetTopRow(top);
    UpdateScrollBar();
}

void CMyPropertyGrid::OnBarScroll(wxScrollEvent& event) {
    const wxEventType type = event.GetEventType();
    ScrollCode code = ScrollCode::EndScroll;
    if (type == wxEVT_SCROLL_LINEUP) code = ScrollCode::LineUp;
    else if (type == wxEVT_SCROLL_LINEDOWN) code = ScrollCode::LineDown;
    else if (type == wxEVT_SCROLL_PAGEUP) code = ScrollCode::PageUp;
    else if (type == wxEVT_SCROLL_PAGEDOWN) code = ScrollCode::PageDown;
    else if (type == wxEVT_SCROLL_TOP) code = ScrollCode::Top;
    else if (type == wxEVT_SCROLL_BOTTOM) code = ScrollCode::Bottom;
    else if (type == wxEVT_SCROLL_THUMBTRACK) code = ScrollCode::ThumbTrack;
    else if (type == wxEVT_SCROLL_THUMBRELEASE) code = ScrollCode::ThumbPosition;
    OnScrollCode(code, event.GetPosition());
}

}  // namespace corvane
