#include "ui/toolkit/gui/ThemedMessageBar.h"

#include <wx/dc.h>

#include "platform/gui/WindowKit.h"
#include "platform/gui/WindowText.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/MessageMarkup.h"

namespace corvane {

std::string MessageMarkupToPango(const std::string& markup) {
    const MessageMarkup parsed = ParseMessageMarkup(markup);
    std::string out;
    for (const MarkupTextBlock& block : parsed.blocks) {
        if (!out.empty()) out += parsed.horizontal ? " " : "\n";
        out += ToPangoMarkup(block);
    }
    return out;
}

bool CThemedMessageBar::ShowBar(wxWindow* frame, const std::vector<MessageBarButton>& buttons,
                                const std::string& markup) {
    if (!frame) return false;
    if (!GetHandle() && !Create(frame, kMessageBarControlId)) return false;
    shown_ = true;
    Enable();
    RemoveAllButtons();
    for (const MessageBarButton& b : buttons)
        AddButton(Button{b.id, gui::WindowText(b.caption), gui::WindowText(b.tooltip)});
    SetMarkup(gui::WindowText(MessageMarkupToPango(markup)));
    SetMinimumHeight(kMessageBarMinHeight);
    ApplyThemeColors();
    Show();
    frame->Layout();
    Refresh();
    Update();
    return true;
}

void CThemedMessageBar::ApplyThemeColors() {
    const MessageBarColors colors = GetMessageBarColors(GetAppTheme());
    SetBarColours(gui::ToColour(colors.background), gui::ToColour(colors.border), gui::ToColour(colors.text));
}

void CThemedMessageBar::DrawButton(wxDC& dc, const Button& button, const wxRect& rect, ButtonState state) {
    const int theme = GetAppTheme();
    if (button.id == kCloseId) {
        const CloseGlyph glyph =
            GetCloseGlyph({rect.x, rect.y, rect.x + rect.width, rect.y + rect.height}, theme, state.hot || state.pressed);
        dc.SetPen(wxPen(gui::ToColour(glyph.color), glyph.penWidth));
        dc.DrawLine(glyph.from1.x, glyph.from1.y, glyph.to1.x, glyph.to1.y);
        dc.DrawLine(glyph.from2.x, glyph.from2.y, glyph.to2.x, glyph.to2.y);
        return;
    }
    const std::optional<MessageBarButtonKind> kind = kinds_.KindOf(button.id);
    if (!kind) {
        gui::MessageBar::DrawButton(dc, button, rect, state);
        return;
    }
    const ButtonPaint paint = GetMessageBarButtonPaint(*kind, theme, state.pressed, state.hot);
    dc.SetPen(wxPen(gui::ToColour(paint.frame)));
    dc.SetBrush(wxBrush(gui::ToColour(paint.fill)));
    dc.DrawRectangle(rect);
    dc.SetTextForeground(gui::ToColour(paint.text));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    gui::DrawCentredText(dc, button.caption, rect);
}

}  // namespace corvane
