#pragma once
// The request and response views side by side in a window of their own, and
// what their window tests read back: fixtures, table rows, editor texts.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/aui/auibook.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/gui/GuiApp.h"
#include "support/GuiTestSupport.h"
#include "ui/views/gui/PaneHttpView.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/views/gui/PropertyTableView.h"

namespace corvane {

inline void PrintTo(const CPropertyTableView::ShownCells& c, std::ostream* os) {
    *os << "{" << c.Name << " = " << c.Value << ", depth " << c.Depth << "}";
}

namespace viewtest {

inline std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(CORVANE_VIEW_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string HttpViewText(const CPaneHttpView& pane, int tab) {
    wxCharBuffer raw = pane.Editor(tab)->GetEditor()->GetTextRaw();
    return std::string(raw.data(), raw.length());
}

// Whether the display has `window` under the pointer: the window the
// server finds there is `window`'s or one of its children's, not another
// top-level window lying over it.
inline bool PointerIsOver(wxWindow& window) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GtkWidget* widget = static_cast<GtkWidget*>(window.GetHandle());
    if (!pointer || !widget || !gtk_widget_get_window(widget)) return false;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    if (!under) return false;
    return gdk_window_get_toplevel(under) == gdk_window_get_toplevel(gtk_widget_get_window(widget));
}

// A click on the tab where its row draws it, through the display as a
// user's, and the refill its timer brings: a tab that is not drawn whole, or
// whose click is not heard, fails here.
inline void ClickTab(CPaneHttpView& pane, int tab) {
    wxAuiNotebook* tabs = pane.Tabs();
    ASSERT_NE(tabs, nullptr);
    const std::vector<int> ids = pane.TabIds();
    const auto it = std::find(ids.begin(), ids.end(), tab);
    ASSERT_NE(it, ids.end()) << "no tab " << tab;
    wxAuiTabCtrl* row = nullptr;
    int index = -1;
    ASSERT_TRUE(tabs->FindTab(tabs->GetPage(static_cast<size_t>(it - ids.begin())), &row, &index));
    // Raised once the display has taken every earlier request: a window
    // that took the focus just before (the main frame, when its grid row was
    // focused) is raised as the focus reaches it, which may come after a
    // first raise of this one.
    test::BringToFront(row);
    gui::SyncWithDisplay();
    gui::ProcessPendingEvents();
    test::BringToFront(row);
    gui::SyncWithDisplay();
    // The row lays its tabs out as it paints: a tab shown or hidden by the
    // last selection moves the others only at the next paint, so the places
    // are read after a paint that came after this call.
    struct PaintCounter {
        int paints = 0;
        void OnPaint(wxPaintEvent& event) {
            ++paints;
            event.Skip();
        }
    } counter;
    row->Bind(wxEVT_PAINT, &PaintCounter::OnPaint, &counter);
    row->Refresh();
    const bool painted = test::PumpUntil([&] { return counter.paints > 0; }, std::chrono::seconds(10));
    row->Unbind(wxEVT_PAINT, &PaintCounter::OnPaint, &counter);
    ASSERT_TRUE(painted) << "the row of tab " << tab << " never painted";
    {
        wxClientDC dc(row);
        ASSERT_TRUE(row->IsTabVisible(index, static_cast<int>(row->GetTabOffset()), &dc, row))
            << "tab " << tab << " is not drawn whole in its row";
    }
    const wxRect drawn = row->GetPage(static_cast<size_t>(index)).rect;
    ASSERT_FALSE(drawn.IsEmpty()) << "tab " << tab << " is not drawn";
    // Another window of the test raised late (the main frame, as the focus
    // reaches its grid) may lie over the tab: the click goes only where the
    // display shows the row under the pointer.
    wxUIActionSimulator sim;
    ASSERT_TRUE(test::PumpUntil(
        [&] {
            sim.MouseMove(row->ClientToScreen(wxPoint(drawn.x + drawn.width / 2, drawn.y + drawn.height / 2)));
            gui::SyncWithDisplay();
            if (PointerIsOver(*row)) return true;
            test::BringToFront(row);
            gui::SyncWithDisplay();
            return false;
        },
        std::chrono::seconds(10)))
        << "tab " << tab << " stays under another window";
    sim.MouseClick();
    ASSERT_TRUE(test::PumpUntil([&] { return pane.SelectedTab() == tab; }, std::chrono::seconds(10)))
        << "the click on tab " << tab << " did not select it";
    ASSERT_TRUE(test::PumpUntil([&] { return !pane.IsRefillPending(); }, std::chrono::seconds(10)))
        << "the refill timer never fired";
    gui::ProcessPendingEvents();
}

// Both views in one shown window; the save commands go to `commandTarget`
// (the window itself when null).
struct TwoViews {
    TwoViews(gui::Prompts& prompts, wxWindow* commandTarget = nullptr) {
        frame = new wxFrame(nullptr, wxID_ANY, "views", wxPoint(0, 0), wxSize(1200, 700));
        const HttpViewPaneOptions options{commandTarget ? commandTarget : frame};
        request = std::make_unique<CPaneHttpView>(1, prompts, options);
        response = std::make_unique<CPaneHttpView>(2, prompts, options);
        created = request->CreatePane(frame, "Request", 1011) && response->CreatePane(frame, "Response", 1012);
        if (!created) return;
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(request->Window(), 1, wxEXPAND);
        sizer->Add(response->Window(), 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        frame->Raise();
        gui::ProcessPendingEvents();
    }
    ~TwoViews() {
        request.reset();
        response.reset();
        frame->Destroy();
        gui::ProcessPendingEvents();
    }
    TwoViews(const TwoViews&) = delete;
    TwoViews& operator=(const TwoViews&) = delete;

    wxFrame* frame = nullptr;
    std::unique_ptr<CPaneHttpView> request, response;
    bool created = false;
};

}  // namespace viewtest
}  // namespace corvane
