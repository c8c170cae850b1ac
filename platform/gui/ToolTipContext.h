#pragma once
// Our own hover tip: a bold title with a description below, within a
// maximum width and margins, in colours the owner sets. A window is attached
// with a text source; the tip shows when the mouse rests over it and hides
// when the mouse leaves or the left or right button is pressed. UI thread only.

#include <functional>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/event.h>
#include <wx/timer.h>

class wxPopupWindow;
class wxWindow;

namespace corvane::gui {

class ToolTipContext {
public:
    struct Tip {
        wxString title;
        wxString description;
    };
    // The tip for a point in the attached window's client area; an empty
    // title means no tip there.
    using TipSource = std::function<Tip(wxPoint clientPoint)>;

    ToolTipContext() = default;
    ~ToolTipContext();
    ToolTipContext(const ToolTipContext&) = delete;
    ToolTipContext& operator=(const ToolTipContext&) = delete;

    // Follows the mouse over `window`, which must outlive this context or
    // be detached first.
    void Attach(wxWindow* window, TipSource source);
    void Detach();

    void SetStyle(int style) { style_ = style; }
    int Style() const { return style_; }
    void SetMargins(int left, int top, int right, int bottom);
    wxRect Margins() const { return margins_; }  // left, top, right, bottom as x, y, width, height
    void SetMaxTipWidth(int width) { maxWidth_ = width; }
    int MaxTipWidth() const { return maxWidth_; }
    void SetFont(const wxFont& font) { font_ = font; }
    const wxFont& Font() const { return font_; }
    void SetColours(const wxColour& text, const wxColour& back, const wxColour& border);
    const wxColour& TextColour() const { return text_; }
    const wxColour& BackColour() const { return back_; }
    // How long the mouse rests before the tip shows.
    void SetDelay(int milliseconds) { delayMs_ = milliseconds; }

    // Shows `tip` with its top-left corner at `screenPoint`; an empty title hides.
    void Show(const Tip& tip, wxPoint screenPoint);
    void Hide();
    bool IsShown() const;
    const Tip& Current() const { return current_; }
    // The tip window while shown (tests read its pixels).
    wxWindow* TipWindow() const;

private:
    void OnMotion(wxPoint clientPoint);
    void OnTimer();
    void OnWindowMotion(wxMouseEvent& event);
    void OnWindowLeaveOrPress(wxMouseEvent& event);
    void OnWindowDestroy(wxWindowDestroyEvent& event);

    wxWindow* window_ = nullptr;
    TipSource source_;
    wxPopupWindow* popup_ = nullptr;
    wxTimer timer_;
    bool timerBound_ = false;
    wxPoint restingAt_;
    Tip current_;
    int style_ = 0;
    wxRect margins_{2, 2, 2, 2};
    int maxWidth_ = 420;
    int delayMs_ = 500;
    wxFont font_;
    wxColour text_ = *wxBLACK;
    wxColour back_ = *wxWHITE;
    wxColour border_ = *wxLIGHT_GREY;
};

}  // namespace corvane::gui
