// The frame's status bar.

#include <wx/statusbr.h>

#include <algorithm>

#include "ui/shell/MainFrame.h"

namespace corvane {

namespace {

// The toolkit's bar repaints at once whenever a field's text changes: it
// waits for the display server and paints every pending part of the window,
// the traffic list included, right there. Under live capture the counters
// change on every status tick, and those synchronous paints hold off the
// intake's drain passes. Here a changed field is only marked, and the bar is
// painted with the rest of the window.
class CFrameStatusBar final : public wxStatusBar {
public:
    CFrameStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
        : wxStatusBar(parent, id, style, name) {}

    // The size grip is drawn over the end of the last field whenever the
    // window is not maximised; the room is kept always, so a window that
    // leaves the maximised state does not cut the last text.
    int SizeGripWidth() const { return GetSizeGripRect().width; }

protected:
    void DoUpdateStatusText(int field) override {
        wxRect rect;
        if (GetFieldRect(field, rect)) RefreshRect(rect);
    }
};

}  // namespace

int CMainFrame::StatusSizeGripWidth() const {
    const auto* bar = dynamic_cast<const CFrameStatusBar*>(GetStatusBar());
    return bar ? std::max(bar->SizeGripWidth(), 0) : 0;
}

wxStatusBar* CMainFrame::OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name) {
    auto* bar = new CFrameStatusBar(this, id, style, name);
    bar->SetFieldsCount(number);
    return bar;
}

}  // namespace corvane
