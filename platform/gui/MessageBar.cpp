#include "platform/gui/MessageBar.h"

#include <gtk/gtk.h>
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
    // A text longer than the bar is wide (a remedy naming a full path) goes
    // on over more lines rather than past the bar's edge; a word longer than
    // a line breaks where it must.
    GtkLabel* native = GTK_LABEL(label_->GetHandle());
    gtk_label_set_line_wrap(native, TRUE);
    gtk_label_set_line_wrap_mode(native, PANGO_WRAP_WORD_CHAR);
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
    FitHeight();
    PlaceLabel();
    if (GetParent()) GetParent()->Layout();
    Refresh();
}

int MessageBar::TextWidth() const {
    // Until it is first laid out the bar has no width of its own; it spans
    // its parent, so its text is wrapped for that width meanwhile.
    int width = GetClientSize().x;
    if (!laidOut_ && GetParent()) width = GetParent()->GetClientSize().x;
    int buttonsLeft = width;
    if (!buttons_.empty()) buttonsLeft = width - (GetClientSize().x - ButtonRect(0).x) - kButtonGap;
    return std::max(1, buttonsLeft - kTextLeft);
}

int MessageBar::TextHeight(int width) const {
    // The label's own text, font and wrapping laid out at `width`: the
    // lines it draws once it is that wide. (GTK's height-for-width answer
    // follows the width the label was last given, not the one asked for.)
    PangoLayout* layout = pango_layout_copy(gtk_label_get_layout(GTK_LABEL(label_->GetHandle())));
    pango_layout_set_width(layout, width * PANGO_SCALE);
    int height = 0;
    pango_layout_get_pixel_size(layout, nullptr, &height);
    g_object_unref(layout);
    return std::max(height, label_->GetCharHeight());
}

bool MessageBar::FitHeight() {
    const int height = std::max({minHeight_, TextHeight(TextWidth()) + 8, kButtonHeight + 8});
    if (GetMinSize().y == height) return false;
    SetMinSize(wxSize(-1, height));
    return true;
}

void MessageBar::PlaceLabel() {
    if (!label_) return;
    const wxSize client = GetClientSize();
    const int width = TextWidth();
    const int height = TextHeight(width);
    label_->SetSize(kTextLeft, std::max(0, (client.y - height) / 2), width, height);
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
    if (event.GetSize().x > 0) laidOut_ = true;
    // Another width wraps the text over another number of lines: the bar
    // takes the height they need, which its parent gives once this size
    // event is over (a layout from inside it would run within the parent's own).
    if (FitHeight() && GetParent())
        CallAfter([this] {
            if (GetParent()) GetParent()->Layout();
        });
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
