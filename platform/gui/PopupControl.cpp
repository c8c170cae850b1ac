#include "platform/gui/PopupControl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>

#include <algorithm>

namespace corvane::gui {
namespace {

constexpr int kFadeStepMs = 30;

wxString WrapText(wxDC& dc, const wxString& text, int width) {
    wxString out;
    wxString line;
    wxStringTokenizer words(text, " ");
    while (words.HasMoreTokens()) {
        const wxString word = words.GetNextToken();
        const wxString candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
            out += line + "\n";
            line = word;
        } else {
            line = candidate;
        }
    }
    return out + line;
}

}  // namespace

void PopupPaintManager::DrawBackground(wxDC& dc, const wxRect& rect) {
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK)));
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)));
    dc.DrawRectangle(rect);
}

PopupControl::~PopupControl() {
    fade_.Stop();
    life_.Stop();
}

bool PopupControl::Create(wxWindow* parent, std::unique_ptr<PopupPaintManager> paint) {
    if (!parent || !wxPopupWindow::Create(parent, wxBORDER_NONE)) return false;
    paint_ = paint ? std::move(paint) : std::make_unique<PopupPaintManager>();
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &PopupControl::OnPaint, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) { ClickAt(event.GetPosition()); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        const int hit = HitTest(event.GetPosition());
        const bool clickable = hit >= 0 && items_[hit].kind != ItemKind::Text;
        SetCursor(clickable ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
    });
    fade_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnFadeStep(); });
    life_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ClosePopup(); });
    return true;
}

const PopupControl::Item& PopupControl::AddItem(Item item) {
    if (item.kind == ItemKind::Text && item.wrap) {
        wxClientDC dc(this);
        wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        dc.SetFont(item.bold ? font.Bold() : font);
        item.text = WrapText(dc, item.text, item.rect.width);
        int w = 0;
        int h = 0;
        dc.GetMultiLineTextExtent(item.text, &w, &h);
        item.rect.height = h;
    }
    items_.push_back(std::move(item));
    Refresh();
    return items_.back();
}

int PopupControl::HitTest(const wxPoint& point) const {
    // Items may overlap (a close button inside a link's row): the one drawn
    // last is on top and takes the click.
    for (size_t i = items_.size(); i-- > 0;)
        if (items_[i].rect.Contains(point)) return static_cast<int>(i);
    return -1;
}

void PopupControl::ClickAt(const wxPoint& point) {
    const int hit = HitTest(point);
    if (hit < 0 || items_[hit].kind == ItemKind::Text) return;
    if (onClick_) onClick_(items_[hit].id);
}

void PopupControl::ShowPopup(const wxRect& screenRect, int fadeMs, int lifeMs) {
    SetSize(screenRect);
    fadeSteps_ = fadeMs > 0 && CanSetTransparent() ? std::max(1, fadeMs / kFadeStepMs) : 0;
    fadeStep_ = 0;
    if (fadeSteps_ > 0) SetTransparent(0);
    Show();
    if (fadeSteps_ > 0) fade_.Start(kFadeStepMs);
    if (lifeMs > 0) life_.StartOnce(lifeMs);
}

void PopupControl::OnFadeStep() {
    ++fadeStep_;
    SetTransparent(static_cast<wxByte>(std::min(255, 255 * fadeStep_ / fadeSteps_)));
    if (fadeStep_ >= fadeSteps_) fade_.Stop();
}

void PopupControl::ClosePopup() {
    fade_.Stop();
    life_.Stop();
    Hide();
}

void PopupControl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxRect all(GetClientSize());
    paint_->DrawBackground(dc, all);
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    for (const Item& item : items_) {
        switch (item.kind) {
            case ItemKind::Button:
                if (item.bitmap.IsOk())
                    dc.DrawBitmap(item.bitmap, item.rect.x + (item.rect.width - item.bitmap.GetWidth()) / 2,
                                  item.rect.y + (item.rect.height - item.bitmap.GetHeight()) / 2, true);
                else
                    dc.DrawLabel(item.text, item.rect, wxALIGN_CENTER);
                break;
            case ItemKind::Link: {
                wxFont link = font;
                link.SetUnderlined(true);
                dc.SetFont(link);
                dc.SetTextForeground(paint_->LinkColour());
                dc.DrawLabel(item.text, item.rect, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
                break;
            }
            case ItemKind::Text:
                dc.SetFont(item.bold ? font.Bold() : font);
                dc.SetTextForeground(paint_->TextColour());
                dc.DrawLabel(item.text, item.rect,
                             item.centred ? (wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL) : (wxALIGN_LEFT | wxALIGN_TOP));
                break;
        }
    }
}

}  // namespace corvane::gui
