#pragma once
// The message bar across the top of a frame: markup text and a row of flat
// buttons drawn by the owner's class, at least a given height. The text wraps
// over as many lines as the bar's width needs and the bar is as tall as they
// are; a new width wraps it again and changes the bar's minimum height. A
// click on a button reaches the parent as a button event with the button's
// command id; the close button hides the bar first.

#include <wx/panel.h>
#include <wx/stattext.h>

#include <vector>

namespace corvane::gui {

class MessageBar : public wxPanel {
public:
    // The command id of the bar's close button.
    static constexpr int kCloseId = 61536;

    struct Button {
        int id = 0;
        wxString caption;
        wxString tooltip;
    };
    struct ButtonState {
        bool hot = false;
        bool pressed = false;
    };

    MessageBar() = default;
    // `controlId` is the bar's own id; ids such as 59398 lie outside the
    // range wx allows for windows, so it is kept beside the window's.
    bool Create(wxWindow* parent, int controlId);
    int ControlId() const { return controlId_; }

    void RemoveAllButtons();
    void AddButton(const Button& button);
    // Pango markup; text that is not valid markup is shown as it is.
    void SetMarkup(const wxString& pangoMarkup);
    void SetBarColours(const wxColour& background, const wxColour& border, const wxColour& text);
    void SetMinimumHeight(int height);

    size_t ButtonCount() const { return buttons_.size(); }
    const Button& ButtonAt(size_t index) const { return buttons_.at(index); }
    wxRect ButtonRect(size_t index) const;
    int HotButton() const { return hot_; }

protected:
    // Draws one button; the base draws a plain framed face.
    virtual void DrawButton(wxDC& dc, const Button& button, const wxRect& rect, ButtonState state);

private:
    int HitTest(const wxPoint& point) const;
    void LayoutBar();
    // The room left of the buttons for the text, and the text's height there.
    int TextWidth() const;
    int TextHeight(int width) const;
    // The bar's minimum height for its text at its width; true when it changed.
    bool FitHeight();
    void PlaceLabel();
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    std::vector<Button> buttons_;
    wxStaticText* label_ = nullptr;
    wxColour border_ = *wxLIGHT_GREY;
    int minHeight_ = 0;
    bool laidOut_ = false;  // once its parent has given it a width
    int controlId_ = 0;
    int hot_ = -1;
    int pressed_ = -1;
};

// One line of text centred in a rectangle, "&" shown as it is.
void DrawCentredText(wxDC& dc, const wxString& text, const wxRect& rect);

}  // namespace corvane::gui
