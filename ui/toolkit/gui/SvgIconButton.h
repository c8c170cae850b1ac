#pragma once
// A flat button showing one of the program's SVG pictures in a normal, a hot
// and a disabled colour of the theme. A press and release inside an enabled
// button sends one button event with its id to the parent; its tooltip shows
// a bold title and a description.

#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/control.h>

#include "ui/toolkit/SvgIconButtonModel.h"

namespace corvane {

namespace gui {
class ToolTipContext;
}

class CSvgIconButton : public wxControl {
public:
    CSvgIconButton();
    ~CSvgIconButton() override;
    bool Create(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    void SetSvgResource(const std::string& name) { resource_ = name; }
    // A title, optionally a line feed and a description.
    void SetToolTipText(const std::string& text) { tooltip_ = text; }
    // Takes the current theme's colours for the pictures; owners call it
    // after naming the picture and on every theme switch. Pictures already
    // drawn for this picture, theme and resolution are kept; the others are
    // drawn when first painted (the hot one when the mouse first comes over
    // the button).
    void UpdateIcons();
    // The picture shown at rest (empty before UpdateIcons).
    const wxBitmap& NormalPicture();

    bool Enable(bool enable = true) override;
    bool IsHot() const { return mouse_.hot(); }
    bool IsPressed() const { return mouse_.pressed(); }
    gui::ToolTipContext& ToolTips() { return *tips_; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    bool Inside(const wxPoint& point) const;
    // Draws the picture in that colour of the theme unless it is drawn.
    const wxBitmap& Picture(wxBitmap& picture, COLORREF SvgIconButtonColors::*colour);

    std::string resource_;
    std::string tooltip_;
    wxBitmap normal_;
    wxBitmap hot_;
    wxBitmap disabled_;
    // What the pictures were drawn for; theme -1 before the first drawing.
    struct DrawnFor {
        std::string resource;
        int theme = -1;
        int dpi = 0;
        bool operator==(const DrawnFor&) const = default;
    } drawnFor_;
    IconButtonMouse mouse_;
    std::unique_ptr<gui::ToolTipContext> tips_;
};

}  // namespace corvane
