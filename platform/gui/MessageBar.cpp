#include "platform/gui/MessageBar.h"

#include <wx/dcbuffer.h>
#include <wx/sizer.h>

#include <algorithm>

namespace corvane::gui {
namespace {

constexpr int kButtonHeight = 24;
constexpr int kButtonPadding = 12;  // each side of a caption
constexpr int kButtonGap = 6;
constexpr int kRightMargin = 8;
constexpr int kTextLeft = 8;

}  // namespace

bool MessageBar::Create(wxWindow* parent, int controlId) {
    if (!wxPanel::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE)) return false;
    controlId_ = controlId;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    label_ = new wxStaticText(this, wxID_ANY, wxString());
    Bind(wxEVT_PAINT, &MessageBar::OnPaint, this);
    Bind(wxEVT_SIZE, &MessageBar::OnSize, this);
    Bind(wxEVT_MOTION, &MessageBar::OnMouseMove, this);
    Bind(wxEVT_LEAVE_WINDOW, &MessageBar::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &MessageBar::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &MessageBar::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &MessageBar::OnCaptureLost, this);
    return true;
}

void MessageBar::RemoveAllButtons() {
    buttons_.clear();
    hot_ = pressed_ = -1;
    LayoutBar();
}

void MessageBar::AddButton(const Button& button) {
    buttons_.push_back(button);
    LayoutBar();
}

void MessageBar::SetMarkup(const wxString& pangoMarkup) {
    if (!label_) return;
    if (!label_->SetLabelMarkup(pangoMarkup)) label_->SetLabelText(pangoMarkup);
    LayoutBar();
}

void MessageBar::SetBarColours(const wxColour& background, const wxColour& border, const wxColour& text) {
    SetBackgroundColour(background);
    border_ = border;
    if (label_) {
        label_->SetBackgroundColour(background);
        label_->SetForegroundColour(text);
    }
    Refresh();
}

void MessageBar::SetMinimumHeight(int height) {
    minHeight_ = height;
    LayoutBar();
}

wxRect MessageBar::ButtonRect(size_t index) const {
    const wxSize client = GetClientSize();
    int right = client.x - kRightMargin;
    const int top = std::max(0, (client.y - kButtonHeight) / 2);
    wxClientDC dc(const_cast<MessageBar*>(this));
    dc.SetFont(GetFont());
    for (size_t i = buttons_.size(); i-- > 0;) {
        const Button& b = buttons_[i];
        const int width = b.id == kCloseId ? kButtonHeight : dc.GetTextExtent(b.caption).x + 2 * kButtonPadding;
        const wxRect rect(right - width, top, width, kButtonHeight);
        if (i == index) return rect;
        right -= width + kButtonGap;
    }
    return wxRect();
}

int MessageBar::HitTest(const wxPoint& point) const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (ButtonRect(i).Contains(point)) return static_cast<int>(i);
    return -1;
}

// Content changed: the bar's height may change, so the parent lays out again.
void MessageBar::LayoutBar() {
    if (!label_) return;
    const wxSize text = label_->GetBestSize();
    SetMinSize(wxSize(-1, std::max({minHeight_, text.y + 8, kButtonHeight + 8})));
    PlaceLabel();
    if (GetParent()) GetParent()->Layout();
    Refresh();
}

void MessageBar::PlaceLabel() {
    if (!label_) return;
    const wxSize text = label_->GetBestSize();
    const wxSize client = GetClientSize();
    int buttonsLeft = client.x;
    if (!buttons_.empty()) buttonsLeft = ButtonRect(0).x - kButtonGap;
    label_->SetSize(kTextLeft, std::max(0, (client.y - text.y) / 2), std::max(0, buttonsLeft - kTextLeft), text.y);
}

void MessageBar::DrawButton(wxDC& dc, const Button& button, const wxRect& rect, ButtonState state) {
    dc.SetPen(wxPen(border_));
    dc.SetBrush(wxBrush(state.pressed ? border_ : GetBackgroundColour()));
    dc.DrawRectangle(rect);
    dc.SetTextForeground(GetForegroundColour());
    DrawCentredText(dc, button.id == kCloseId ? wxString("x") : button.caption, rect);
}

void DrawCentredText(wxDC& dc, const wxString& text, const wxRect& rect) {
    // Drawn as it is: no mnemonic processing of "&".
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, rect.x + (rect.width - extent.x) / 2, rect.y + (rect.height - extent.y) / 2);
}

void MessageBar::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetPen(wxPen(border_));
    dc.DrawLine(0, client.y - 1, client.x, client.y - 1);
    dc.SetFont(GetFont());
    for (size_t i = 0; i < buttons_.size(); ++i) {
        ButtonState state;
        state.hot = hot_ == static_cast<int>(i);
        state.pressed = pressed_ == static_cast<int>(i) && state.hot;
        DrawButton(dc, buttons_[i], ButtonRect(i), state);
    }
}

void MessageBar::OnSize(wxSizeEvent& event) {
    event.Skip();
    PlaceLabel();
    Refresh();
}

void MessageBar::OnMouseMove(wxMouseEvent& event) {
    const int hit = HitTest(event.GetPosition());
    if (hit != hot_) {
        hot_ = hit;
        SetToolTip(hit >= 0 ? buttons_[hit].tooltip : wxString());
        Refresh();
    }
    event.Skip();
}

void MessageBar::OnLeave(wxMouseEvent& event) {
    if (hot_ >= 0 && pressed_ < 0) {
        hot_ = -1;
        Refresh();
    }
    event.Skip();
}

void MessageBar::OnLeftDown(wxMouseEvent& event) {
    const int hit = HitTest(event.GetPosition());
    if (hit < 0) {
        event.Skip();
        return;
    }
    hot_ = pressed_ = hit;
    if (!HasCapture()) CaptureMouse();
    Refresh();
}

void MessageBar::OnLeftUp(wxMouseEvent& event) {
    if (HasCapture()) ReleaseMouse();
    const int pressed = pressed_;
    pressed_ = -1;
    const int hit = HitTest(event.GetPosition());
    hot_ = hit;
    Refresh();
    if (pressed < 0 || hit != pressed) return;
    const int command = buttons_[hit].id;
    if (command == kCloseId) Hide();
    wxCommandEvent click(wxEVT_BUTTON, command);
    click.SetEventObject(this);
    if (GetParent()) GetParent()->GetEventHandler()->ProcessEvent(click);
    if (command == kCloseId && GetParent()) GetParent()->Layout();
}

void MessageBar::OnCaptureLost(wxMouseCaptureLostEvent&) {
    pressed_ = -1;
    hot_ = -1;
    Refresh();
}

}  // namespace corvane::gui
