#include "platform/gui/ToolTipContext.h"

#include <wx/dcbuffer.h>
#include <wx/popupwin.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>
#include <wx/window.h>

#include <algorithm>
#include <vector>

namespace corvane::gui {
namespace {

// Words of `text` laid into lines no wider than `width` in the DC's font;
// a word wider than that stands on a line of its own.
std::vector<wxString> WrapLines(wxDC& dc, const wxString& text, int width) {
    std::vector<wxString> lines;
    wxStringTokenizer paragraphs(text, "\n", wxTOKEN_RET_EMPTY_ALL);
    while (paragraphs.HasMoreTokens()) {
        const wxString paragraph = paragraphs.GetNextToken();
        wxString line;
        wxStringTokenizer words(paragraph, " ");
        while (words.HasMoreTokens()) {
            const wxString word = words.GetNextToken();
            const wxString candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

class TipPopup : public wxPopupWindow {
public:
    TipPopup(wxWindow* parent, const ToolTipContext& context) : wxPopupWindow(parent), context_(context) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
    }
    void SetTip(const ToolTipContext::Tip& tip, const wxColour& border) {
        tip_ = tip;
        border_ = border;
        wxClientDC dc(this);
        Layout(dc);
        SetClientSize(size_);
        Refresh();
    }

private:
    wxFont BaseFont() const {
        return context_.Font().IsOk() ? context_.Font() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    }
    void Layout(wxDC& dc) {
        const wxRect m = context_.Margins();
        const int inner = std::max(40, context_.MaxTipWidth() - m.x - m.width - 8);
        dc.SetFont(BaseFont().Bold());
        titleLines_ = WrapLines(dc, tip_.title, inner);
        dc.SetFont(BaseFont());
        descriptionLines_ = tip_.description.empty() ? std::vector<wxString>{} : WrapLines(dc, tip_.description, inner);
        int width = 0;
        int height = 0;
        lineHeight_ = dc.GetCharHeight();
        dc.SetFont(BaseFont().Bold());
        for (const wxString& l : titleLines_) width = std::max(width, dc.GetTextExtent(l).x);
        dc.SetFont(BaseFont());
        for (const wxString& l : descriptionLines_) width = std::max(width, dc.GetTextExtent(l).x);
        height = lineHeight_ * static_cast<int>(titleLines_.size() + descriptionLines_.size());
        if (!descriptionLines_.empty()) height += lineHeight_ / 2;
        size_ = wxSize(width + m.x + m.width + 8, height + m.y + m.height + 6);
    }
    void Paint() {
        wxAutoBufferedPaintDC dc(this);
        const wxSize size = GetClientSize();
        dc.SetBrush(wxBrush(context_.BackColour()));
        dc.SetPen(wxPen(border_));
        dc.DrawRectangle(0, 0, size.x, size.y);
        dc.SetTextForeground(context_.TextColour());
        const wxRect m = context_.Margins();
        int y = m.y + 3;
        dc.SetFont(BaseFont().Bold());
        for (const wxString& l : titleLines_) {
            dc.DrawText(l, m.x + 4, y);
            y += lineHeight_;
        }
        if (!descriptionLines_.empty()) y += lineHeight_ / 2;
        dc.SetFont(BaseFont());
        for (const wxString& l : descriptionLines_) {
            dc.DrawText(l, m.x + 4, y);
            y += lineHeight_;
        }
    }

    const ToolTipContext& context_;
    ToolTipContext::Tip tip_;
    wxColour border_;
    std::vector<wxString> titleLines_;
    std::vector<wxString> descriptionLines_;
    int lineHeight_ = 0;
    wxSize size_;
};

}  // namespace

ToolTipContext::~ToolTipContext() { Detach(); }

void ToolTipContext::Attach(wxWindow* window, TipSource source) {
    Detach();
    if (!window) return;
    window_ = window;
    source_ = std::move(source);
    // Bound to our own methods so that Detach can take them back: a window
    // outlives the context of a control that owns both.
    window_->Bind(wxEVT_MOTION, &ToolTipContext::OnWindowMotion, this);
    window_->Bind(wxEVT_LEAVE_WINDOW, &ToolTipContext::OnWindowLeaveOrPress, this);
    window_->Bind(wxEVT_LEFT_DOWN, &ToolTipContext::OnWindowLeaveOrPress, this);
    // A right press usually brings a menu: no tip may stay over it.
    window_->Bind(wxEVT_RIGHT_DOWN, &ToolTipContext::OnWindowLeaveOrPress, this);
    window_->Bind(wxEVT_DESTROY, &ToolTipContext::OnWindowDestroy, this);
    if (!timerBound_) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); });
        timerBound_ = true;
    }
}

void ToolTipContext::Detach() {
    timer_.Stop();
    Hide();
    if (window_) {
        window_->Unbind(wxEVT_MOTION, &ToolTipContext::OnWindowMotion, this);
        window_->Unbind(wxEVT_LEAVE_WINDOW, &ToolTipContext::OnWindowLeaveOrPress, this);
        window_->Unbind(wxEVT_LEFT_DOWN, &ToolTipContext::OnWindowLeaveOrPress, this);
        window_->Unbind(wxEVT_RIGHT_DOWN, &ToolTipContext::OnWindowLeaveOrPress, this);
        window_->Unbind(wxEVT_DESTROY, &ToolTipContext::OnWindowDestroy, this);
    }
    // The tip window belongs to the attached window: it goes when we let go.
    if (popup_) popup_->Destroy();
    popup_ = nullptr;
    window_ = nullptr;
    source_ = nullptr;
}

void ToolTipContext::OnWindowMotion(wxMouseEvent& event) {
    OnMotion(event.GetPosition());
    event.Skip();
}

void ToolTipContext::OnWindowLeaveOrPress(wxMouseEvent& event) {
    timer_.Stop();
    Hide();
    event.Skip();
}

void ToolTipContext::OnWindowDestroy(wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == window_) {
        timer_.Stop();
        window_ = nullptr;
        source_ = nullptr;
        popup_ = nullptr;  // a child of the window: it goes with it
    }
    event.Skip();
}

void ToolTipContext::SetMargins(int left, int top, int right, int bottom) { margins_ = wxRect(left, top, right, bottom); }

void ToolTipContext::SetColours(const wxColour& text, const wxColour& back, const wxColour& border) {
    text_ = text;
    back_ = back;
    border_ = border;
    if (popup_) popup_->Refresh();
}

void ToolTipContext::OnMotion(wxPoint clientPoint) {
    if (!window_ || !source_) return;
    restingAt_ = clientPoint;
    const Tip tip = source_(clientPoint);
    if (IsShown() && tip.title == current_.title && tip.description == current_.description) return;
    Hide();
    if (!tip.title.empty()) timer_.StartOnce(delayMs_);
}

void ToolTipContext::OnTimer() {
    if (!window_ || !source_) return;
    const Tip tip = source_(restingAt_);
    Show(tip, window_->ClientToScreen(restingAt_) + wxPoint(0, 20));
}

void ToolTipContext::Show(const Tip& tip, wxPoint screenPoint) {
    // The tip belongs to the attached window; without one there is nowhere to show it.
    if (tip.title.empty() || !window_) {
        Hide();
        return;
    }
    if (!popup_) popup_ = new TipPopup(window_, *this);
    current_ = tip;
    static_cast<TipPopup*>(popup_)->SetTip(tip, border_);
    popup_->Position(screenPoint, wxSize(0, 0));
    popup_->Show();
}

void ToolTipContext::Hide() {
    if (popup_ && popup_->IsShown()) popup_->Hide();
    current_ = {};
}

bool ToolTipContext::IsShown() const { return popup_ && popup_->IsShown(); }

wxWindow* ToolTipContext::TipWindow() const { return IsShown() ? popup_ : nullptr; }

}  // namespace corvane::gui
