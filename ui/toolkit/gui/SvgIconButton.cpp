#include "ui/toolkit/gui/SvgIconButton.h"

#include <wx/dcbuffer.h>

#include "platform/gui/ToolTipContext.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/WindowHelpers.h"

namespace corvane {
namespace {

wxBitmap RenderPicture(const std::string& resource, COLORREF color, int dpi) {
    const std::optional<SvgBitmap> icon = RenderSvgIcon(resource, SvgIconButtonStyle(color, dpi));
    if (!icon) return wxBitmap();
    return wxBitmap(gui::ImageFromRgba(ToStraightRgba(*icon), icon->size, icon->size));
}

}  // namespace

CSvgIconButton::CSvgIconButton() : tips_(std::make_unique<gui::ToolTipContext>()) {}

CSvgIconButton::~CSvgIconButton() { tips_->Detach(); }

bool CSvgIconButton::Create(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size) {
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS)) return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(wxCURSOR_HAND));
    Bind(wxEVT_PAINT, &CSvgIconButton::OnPaint, this);
    Bind(wxEVT_MOTION, &CSvgIconButton::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &CSvgIconButton::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &CSvgIconButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CSvgIconButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CSvgIconButton::OnLeftUp, this);
    Bind(wxEVT_KILL_FOCUS, &CSvgIconButton::OnKillFocus, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CSvgIconButton::OnCaptureLost, this);
    ConfigureToolTipContext(*tips_, this);
    tips_->Attach(this, [this](wxPoint at) {
        gui::ToolTipContext::Tip tip;
        if (tooltip_.empty() || !Inside(at)) return tip;
        auto [title, description] = SplitTooltipTitle(tooltip_);
        tip.title = wxString::FromUTF8(title);
        tip.description = wxString::FromUTF8(description);
        return tip;
    });
    return true;
}

wxSize CSvgIconButton::DoGetBestSize() const { return FromDIP(wxSize(32, 32)); }

void CSvgIconButton::UpdateIcons() {
    const int dpi = GetDPI().x > 0 ? GetDPI().x : 96;
    const DrawnFor wanted{resource_, GetAppTheme(), dpi};
    // Owners call this at creation and again when the frame applies the
    // theme it started with: drawing the same pictures twice, or before the
    // window is painted at all, was start-up time spent for nothing. The
    // tips already have this theme's colours then too.
    if (wanted == drawnFor_) return;
    drawnFor_ = wanted;
    ConfigureToolTipContext(*tips_, this);
    normal_ = hot_ = disabled_ = wxBitmap();
    Refresh();
}

const wxBitmap& CSvgIconButton::Picture(wxBitmap& picture, COLORREF SvgIconButtonColors::*colour) {
    if (!picture.IsOk() && !drawnFor_.resource.empty())
        picture = RenderPicture(drawnFor_.resource, GetSvgIconButtonColors(drawnFor_.theme).*colour, drawnFor_.dpi);
    return picture;
}

const wxBitmap& CSvgIconButton::NormalPicture() { return Picture(normal_, &SvgIconButtonColors::normal); }

bool CSvgIconButton::Enable(bool enable) {
    const bool changed = wxControl::Enable(enable);
    if (mouse_.OnEnable(enable)) Refresh();
    return changed;
}

bool CSvgIconButton::Inside(const wxPoint& point) const { return wxRect(GetClientSize()).Contains(point); }

void CSvgIconButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBrush(wxBrush(gui::ToColour(GetAppBackColor())));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);
    const int dpi = GetDPI().x > 0 ? GetDPI().x : 96;
    const Rect inner = SvgIconButtonPictureRect({0, 0, size.x, size.y}, dpi);
    const wxBitmap* picture = nullptr;
    switch (ChooseIconButtonPicture(!IsEnabled(), mouse_.pressed(), mouse_.hot())) {
        case IconButtonPicture::Hot: picture = &Picture(hot_, &SvgIconButtonColors::hot); break;
        case IconButtonPicture::Disabled: picture = &Picture(disabled_, &SvgIconButtonColors::disabled); break;
        case IconButtonPicture::Normal: picture = &NormalPicture(); break;
    }
    if (!picture || !picture->IsOk() || inner.IsEmpty()) return;
    wxImage image = picture->ConvertToImage();
    if (image.GetWidth() != inner.Width() || image.GetHeight() != inner.Height())
        image.Rescale(inner.Width(), inner.Height(), wxIMAGE_QUALITY_BICUBIC);
    dc.DrawBitmap(wxBitmap(image), inner.left, inner.top, true);
}

void CSvgIconButton::OnMotion(wxMouseEvent& event) {
    if (mouse_.OnMouseMove(Inside(event.GetPosition()))) Refresh();
    if (mouse_.NeedsLeaveTracking()) mouse_.SetTracking(true);
    event.Skip();
}

void CSvgIconButton::OnLeave(wxMouseEvent& event) {
    // While the mouse is captured the button keeps its state until the release.
    if (!HasCapture() && mouse_.OnMouseLeave()) Refresh();
    event.Skip();
}

void CSvgIconButton::OnLeftDown(wxMouseEvent& event) {
    if (mouse_.OnButtonDown(Inside(event.GetPosition()))) {
        if (!HasCapture()) CaptureMouse();
        Refresh();
    }
    event.Skip();
}

void CSvgIconButton::OnLeftUp(wxMouseEvent& event) {
    bool redraw = false;
    const bool click = mouse_.OnButtonUp(Inside(event.GetPosition()), IsEnabled(), &redraw);
    if (HasCapture()) ReleaseMouse();
    Refresh();
    if (click && GetParent()) {
        wxCommandEvent command(wxEVT_BUTTON, GetId());
        command.SetEventObject(this);
        GetParent()->GetEventHandler()->ProcessEvent(command);
    }
}

void CSvgIconButton::OnKillFocus(wxFocusEvent& event) {
    if (mouse_.OnKillFocus()) Refresh();
    event.Skip();
}

void CSvgIconButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    if (mouse_.OnKillFocus()) Refresh();
}

}  // namespace corvane
