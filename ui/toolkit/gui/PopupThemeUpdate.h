#pragma once
// The look of the new-version notification: the theme's text and
// background, the window framed and framed again inside its caption strip.

#include "platform/gui/PopupControl.h"

namespace corvane {

class CPopupThemeUpdate : public gui::PopupPaintManager {
public:
    // Sizes are given at 96 dpi and scaled by `dpi`.
    explicit CPopupThemeUpdate(int dpi = 96) : dpi_(dpi) {}
    void DrawBackground(wxDC& dc, const wxRect& rect) override;
    wxColour TextColour() const override;

private:
    int dpi_;
};

}  // namespace corvane
