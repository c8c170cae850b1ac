#pragma once
// Flicker-free painting: drawing goes to a bitmap of the window's update
// area, filled first with the window's background, and is copied to the
// screen in one step when the DC goes away.

#include <wx/dcbuffer.h>

namespace corvane {

class CMemDCVrx : public wxAutoBufferedPaintDC {
public:
    explicit CMemDCVrx(wxWindow* window) : wxAutoBufferedPaintDC(window) {
        SetBackground(wxBrush(window->GetBackgroundColour()));
        Clear();
    }
};

}  // namespace corvane
