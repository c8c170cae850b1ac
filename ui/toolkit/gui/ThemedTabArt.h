#pragma once
// The tab strip in the application's palette: flat faces by state, an accent
// bar on the selected tab, thin separators between the others, and the
// strip's line toward the pages.

#include <wx/aui/tabart.h>

#include "ui/toolkit/AppHelpers.h"

class wxAuiNotebook;

namespace corvane {

class CThemedTabPaintManager : public wxAuiGenericTabArt {
public:
    explicit CThemedTabPaintManager(const TabPalette& palette);
    wxAuiTabArt* Clone() override;

    // 0 the edge facing the pages, 1 top, 2 bottom.
    void SetForcedAccentEdge(int edge) { forcedEdge_ = edge; }
    const TabPalette& Palette() const { return palette_; }

    void DrawBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
    void DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect, int closeButtonState,
                 wxRect* outTabRect, wxRect* outButtonRect, int* xExtent) override;

private:
    TabPosition Position() const;

    TabPalette palette_;
    int forcedEdge_ = 0;
};

// Gives the notebook the themed tab look of `theme`; other theme indexes
// keep the notebook's look.
void ApplyThemedTabPaintManager(wxAuiNotebook* notebook, int theme);

}  // namespace corvane
