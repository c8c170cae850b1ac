#include "ui/toolkit/gui/PopupThemeUpdate.h"

#include <wx/dc.h>

#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/Geometry.h"

namespace corvane {

wxColour CPopupThemeUpdate::TextColour() const {
    return gui::ToColour(GetAppTheme() == kThemeDark ? HtmlColor(0xE1E1E1) : HtmlColor(0x0C0C0C));
}

void CPopupThemeUpdate::DrawBackground(wxDC& dc, const wxRect& rect) {
    const wxColour back = gui::ToColour(GetAppTheme() == kThemeDark ? HtmlColor(0x252525) : HtmlColor(0xFFFFFF));
    dc.SetBrush(wxBrush(back));
    dc.SetPen(wxPen(back));
    dc.DrawRectangle(rect);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const int left = ScaleForDpi(5, dpi_), top = ScaleForDpi(25, dpi_);
    const int right = ScaleForDpi(5, dpi_), bottom = ScaleForDpi(5, dpi_);
    dc.DrawRectangle(rect.x + left, rect.y + top, rect.width - left - right, rect.height - top - bottom);
}

}  // namespace corvane
