#include "ui/toolkit/gui/ThemedTabArt.h"

#include <wx/aui/auibook.h>
#include <wx/dc.h>

#include "platform/gui/WindowKit.h"

namespace corvane {

CThemedTabPaintManager::CThemedTabPaintManager(const TabPalette& palette) : palette_(palette) {}

wxAuiTabArt* CThemedTabPaintManager::Clone() {
    auto* copy = new CThemedTabPaintManager(palette_);
    copy->SetFlags(m_flags);
    copy->SetForcedAccentEdge(forcedEdge_);
    copy->SetNormalFont(m_normalFont);
    copy->SetSelectedFont(m_selectedFont);
    copy->SetMeasuringFont(m_measuringFont);
    return copy;
}

TabPosition CThemedTabPaintManager::Position() const {
    return (m_flags & wxAUI_NB_BOTTOM) ? TabPosition::Bottom : TabPosition::Top;
}

void CThemedTabPaintManager::DrawBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(gui::ToColour(palette_.face2)));
    dc.DrawRectangle(rect);
    const int line = wnd ? wnd->FromDIP(1) : 1;
    dc.SetBrush(wxBrush(gui::ToColour(palette_.border1)));
    if (Position() == TabPosition::Bottom)
        dc.DrawRectangle(rect.x, rect.y, rect.width, line);
    else
        dc.DrawRectangle(rect.x, rect.GetBottom() - line + 1, rect.width, line);
}

void CThemedTabPaintManager::DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect,
                                     int closeButtonState, wxRect* outTabRect, wxRect* outButtonRect,
                                     int* xExtent) {
    const wxSize size =
        GetTabSize(dc, wnd, page.caption, page.bitmap, page.active, closeButtonState, xExtent);
    const wxRect tab(inRect.x, inRect.y, size.x, inRect.height);
    // A tab cut by the row's end stops there: the scroll arrows lie beyond.
    wxDCClipper clip(dc, inRect);
    const COLORREF face = TabFaceColor(palette_, GetTabFace(page.active, page.hover));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(gui::ToColour(face)));
    dc.DrawRectangle(tab);
    auto scaled = [wnd](int v) { return wnd ? wnd->FromDIP(v) : v; };
    if (page.active) {
        const int bar = scaled(2);
        dc.SetBrush(wxBrush(gui::ToColour(palette_.accent)));
        switch (GetTabAccentEdge(Position(), forcedEdge_)) {
            case AccentEdge::Left: dc.DrawRectangle(tab.x, tab.y, bar, tab.height); break;
            case AccentEdge::Top: dc.DrawRectangle(tab.x, tab.y, tab.width, bar); break;
            case AccentEdge::Bottom: dc.DrawRectangle(tab.x, tab.GetBottom() - bar + 1, tab.width, bar); break;
        }
    } else {
        const int inset = scaled(2);
        dc.SetBrush(wxBrush(gui::ToColour(palette_.border2)));
        dc.DrawRectangle(tab.GetRight(), tab.y + inset, 1, tab.height - 2 * inset);
    }
    dc.SetFont(page.active ? m_selectedFont : m_normalFont);
    dc.SetTextForeground(gui::ToColour(page.active ? palette_.text3 : palette_.text1));
    dc.DrawLabel(page.caption, tab, wxALIGN_CENTER);
    if (outTabRect) *outTabRect = tab;
    if (outButtonRect) *outButtonRect = wxRect();
}

void ApplyThemedTabPaintManager(wxAuiNotebook* notebook, int theme) {
    if (!notebook) return;
    const std::optional<TabPalette> palette = GetTabPalette(theme);
    if (!palette) return;
    notebook->SetArtProvider(new CThemedTabPaintManager(*palette));
    notebook->Refresh();
}

}  // namespace corvane
