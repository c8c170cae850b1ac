#include "ui/toolkit/gui/ThemedStatic.h"

#include <wx/dcbuffer.h>

#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ThemeColors.h"

namespace corvane {

bool CThemedStatic::Create(wxWindow* parent, int id, const wxString& text, long style, bool notify) {
    if (!wxControl::Create(parent, id, wxDefaultPosition, wxDefaultSize, (style & wxALIGN_MASK) | wxBORDER_NONE))
        return false;
    SetLabel(text);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CThemedStatic::OnPaint, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        if (notify_ && IsEnabled() && wxRect(GetClientSize()).Contains(event.GetPosition())) {
            wxCommandEvent click(wxEVT_BUTTON, GetId());
            click.SetEventObject(this);
            ProcessWindowEvent(click);
        }
        event.Skip();
    });
    SetNotify(notify);
    SetInitialSize();
    return true;
}

void CThemedStatic::SetNotify(bool notify) {
    notify_ = notify;
    SetCursor(notify ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
}

wxColour CThemedStatic::PaintedTextColour() const {
    if (!IsEnabled()) return gui::ToColour(ThemedStaticDisabledTextColor(GetAppTheme()));
    const wxWindow* parent = GetParent();
    if (GetForegroundColour().IsOk()) return GetForegroundColour();
    return parent ? parent->GetForegroundColour() : *wxBLACK;
}

wxSize CThemedStatic::DoGetBestSize() const {
    wxClientDC dc(const_cast<CThemedStatic*>(this));
    dc.SetFont(GetFont());
    return dc.GetTextExtent(GetLabelText()) + wxSize(2, 4);
}

void CThemedStatic::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxWindow* parent = GetParent();
    dc.SetBackground(wxBrush(parent ? parent->GetBackgroundColour() : GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(GetFont().IsOk() ? GetFont() : (parent ? parent->GetFont() : wxNullFont));
    dc.SetTextForeground(PaintedTextColour());
    int align = wxALIGN_CENTER_VERTICAL;
    if (HasFlag(wxALIGN_CENTER_HORIZONTAL))
        align |= wxALIGN_CENTER_HORIZONTAL;
    else if (HasFlag(wxALIGN_RIGHT))
        align |= wxALIGN_RIGHT;
    dc.DrawLabel(GetLabelText(), wxRect(GetClientSize()), align);
}

}  // namespace corvane
