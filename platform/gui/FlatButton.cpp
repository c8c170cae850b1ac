#include "platform/gui/FlatButton.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>

namespace corvane::gui {
namespace {

constexpr int kArrowWidth = 16;
constexpr int kMarkSize = 13;

}  // namespace

const wxEventType FlatButton::kArrowClicked = wxNewEventType();

bool FlatButton::Create(wxWindow* parent, int id, const wxString& label, FlatButtonKind kind, const wxPoint& pos,
                        const wxSize& size) {
    kind_ = kind;
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS)) return false;
    SetLabel(label);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &FlatButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &FlatButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &FlatButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &FlatButton::OnLeftUp, this);
    Bind(wxEVT_KEY_DOWN, &FlatButton::OnKey, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) {
        hot_ = true;
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        hot_ = false;
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        pushed_ = arrowPressed_ = false;
        Refresh();
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        // A press under way holds the mouse: as with a native button, its
        // release still clicks wherever the focus went meanwhile.
        if (!HasCapture()) pushed_ = false;
        Refresh();
        e.Skip();
    });
    SetInitialSize(size);
    return true;
}

void FlatButton::SetTheme(std::unique_ptr<ButtonTheme> theme) {
    theme_ = std::move(theme);
    Refresh();
}

void FlatButton::SetValue(bool checked) {
    checked_ = checked;
    Refresh();
}

void FlatButton::SetDefaultFrame(bool on) {
    default_ = on;
    Refresh();
}

void FlatButton::SetIcon(const wxBitmap& icon) {
    icon_ = icon;
    InvalidateBestSize();
    Refresh();
}

FlatButtonState FlatButton::State() const {
    FlatButtonState s;
    s.enabled = IsEnabled();
    s.hot = hot_;
    s.pushed = pushed_;
    s.checked = checked_;
    s.isDefault = default_;
    s.focused = HasFocus();
    return s;
}

wxRect FlatButton::ArrowRect() const {
    if (kind_ != FlatButtonKind::Split) return {};
    const wxSize size = GetClientSize();
    const int w = FromDIP(kArrowWidth);
    return wxRect(size.x - w, 0, w, size.y);
}

wxSize FlatButton::DoGetBestSize() const {
    wxClientDC dc(const_cast<FlatButton*>(this));
    dc.SetFont(GetFont());
    wxSize text = dc.GetTextExtent(GetLabelText());
    int width = text.x + FromDIP(20);
    if (icon_.IsOk()) width += icon_.GetWidth() + FromDIP(4);
    if (kind_ == FlatButtonKind::Check || kind_ == FlatButtonKind::Radio) width = text.x + FromDIP(kMarkSize + 8);
    if (kind_ == FlatButtonKind::Split) width += FromDIP(kArrowWidth);
    const int height = std::max(text.y + FromDIP(12), icon_.IsOk() ? icon_.GetHeight() + FromDIP(8) : 0);
    return wxSize(std::max(width, FromDIP(kind_ == FlatButtonKind::Push ? 75 : 20)), height);
}

void FlatButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxRect rect(GetClientSize());
    // What stands behind a button is its parent's colour.
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour()));
    dc.Clear();
    DrawFace(dc, rect, State());
}

void FlatButton::DrawFace(wxDC& dc, const wxRect& rect, const FlatButtonState& state) {
    const bool box = (kind_ == FlatButtonKind::Check || kind_ == FlatButtonKind::Radio) && !pushLike_;
    wxColour back = theme_ ? theme_->Back(*this, state) : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    wxColour border = theme_ ? theme_->Border(*this, state) : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    wxColour text = theme_ ? theme_->Text(*this, state) : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    const wxColour mark = theme_ ? theme_->Mark(*this, state) : text;
    dc.SetFont(GetFont());
    if (box) {
        dc.SetBrush(wxBrush(back));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(rect);
        const int m = FromDIP(kMarkSize);
        const wxRect markRect(rect.x + 1, rect.y + (rect.height - m) / 2, m, m);
        dc.SetPen(wxPen(border));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        if (kind_ == FlatButtonKind::Radio)
            dc.DrawEllipse(markRect);
        else
            dc.DrawRectangle(markRect);
        if (checked_) {
            dc.SetBrush(wxBrush(mark));
            dc.SetPen(wxPen(mark));
            dc.DrawRectangle(wxRect(markRect).Deflate(FromDIP(3)));
        }
        dc.SetTextForeground(text);
        dc.DrawLabel(GetLabel(), wxRect(markRect.GetRight() + FromDIP(5), rect.y, rect.width, rect.height),
                     wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        return;
    }
    if (!theme_ || theme_->DrawsFace(*this, state)) {
        dc.SetBrush(wxBrush(back));
        dc.SetPen(wxPen(border));
        dc.DrawRectangle(rect);
        if (state.isDefault) {
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(wxRect(rect).Deflate(1));
        }
    }
    wxRect label = rect;
    if (kind_ == FlatButtonKind::Split) {
        const wxRect arrow = ArrowRect();
        label.width -= arrow.width;
        dc.SetPen(wxPen(border));
        dc.DrawLine(arrow.x, arrow.y + 3, arrow.x, arrow.GetBottom() - 2);
        dc.SetBrush(wxBrush(text));
        dc.SetPen(wxPen(text));
        const int cx = arrow.x + arrow.width / 2;
        const int cy = arrow.y + arrow.height / 2;
        const wxPoint tri[] = {{cx - 3, cy - 1}, {cx + 3, cy - 1}, {cx, cy + 2}};
        dc.DrawPolygon(3, tri);
    }
    dc.SetTextForeground(text);
    dc.DrawLabel(GetLabel(), icon_, label, wxALIGN_CENTER);
    if (state.focused && (!theme_ || theme_->ShowsFocus()))
        wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(rect).Deflate(3));
}

void FlatButton::OnLeftDown(wxMouseEvent& event) {
    if (!IsEnabled()) return;
    SetFocus();
    arrowPressed_ = ArrowRect().Contains(event.GetPosition());
    pushed_ = true;
    if (!HasCapture()) CaptureMouse();
    Refresh();
}

void FlatButton::OnLeftUp(wxMouseEvent& event) {
    const bool wasPushed = pushed_;
    const bool onArrow = arrowPressed_;
    pushed_ = arrowPressed_ = false;
    if (HasCapture()) ReleaseMouse();
    Refresh();
    if (wasPushed && IsEnabled() && wxRect(GetClientSize()).Contains(event.GetPosition())) Click(onArrow);
}

void FlatButton::OnKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_SPACE || event.GetKeyCode() == WXK_RETURN) {
        Click(false);
        return;
    }
    event.Skip();
}

void FlatButton::Click(bool onArrow) {
    wxEventType type = wxEVT_BUTTON;
    if (onArrow) {
        type = kArrowClicked;
    } else if (kind_ == FlatButtonKind::Check) {
        checked_ = !checked_;
        type = wxEVT_CHECKBOX;
    } else if (kind_ == FlatButtonKind::Radio) {
        checked_ = true;
        type = wxEVT_RADIOBUTTON;
    }
    Refresh();
    wxCommandEvent event(type, GetId());
    event.SetEventObject(this);
    event.SetInt(checked_ ? 1 : 0);
    ProcessWindowEvent(event);
}

}  // namespace corvane::gui
