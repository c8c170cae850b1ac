#pragma once
// A static text that paints itself on its parent's background: its parent's
// text colour, a theme colour of its own while disabled, one line aligned as
// its style says. With the notify flag it is clickable: the hand cursor shows
// and a click reaches the parent as a button event with its id.

#include <wx/control.h>

namespace corvane {

class CThemedStatic : public wxControl {
public:
    bool Create(wxWindow* parent, int id, const wxString& text, long style = 0, bool notify = false);
    bool IsNotify() const { return notify_; }
    void SetNotify(bool notify);
    // The text colour now, as it is painted.
    wxColour PaintedTextColour() const;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    bool notify_ = false;
};

}  // namespace corvane
