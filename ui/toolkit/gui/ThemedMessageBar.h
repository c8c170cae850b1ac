#pragma once
// The message bar in the application's colours: flat primary and secondary
// buttons and the close glyph drawn from the bar tables, and the bar's markup
// read strictly and shown through Pango.

#include <string>
#include <vector>

#include "platform/gui/MessageBar.h"
#include "ui/toolkit/MessageBarModel.h"

namespace corvane {

class CThemedMessageBar : public gui::MessageBar {
public:
    CThemedMessageBar() = default;

    // Creates the bar under `frame` on first use (then reuses it), sets the
    // buttons and markup, the theme's colours and the 36-pixel minimum, and
    // shows it. False without a frame or when the bar cannot be created.
    bool ShowBar(wxWindow* frame, const std::vector<MessageBarButton>& buttons, const std::string& markup);
    void ApplyThemeColors();
    void SetButtonKind(int commandId, MessageBarButtonKind kind) { kinds_.SetButtonKind(commandId, kind); }
    // The bar's own markup; the base has none.
    virtual std::string GetMarkup() const { return {}; }
    bool WasShown() const { return shown_; }

protected:
    void DrawButton(wxDC& dc, const Button& button, const wxRect& rect, ButtonState state) override;

private:
    MessageBarButtonMap kinds_;
    bool shown_ = false;
};

// Text for the bar's label: markup of the bars' subset as Pango markup, any
// other text escaped so that it shows as it is.
std::string MessageMarkupToPango(const std::string& markup);

}  // namespace corvane
