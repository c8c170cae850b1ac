#pragma once
// The request and response views side by side in a window of their own, and
// what their window tests read back: fixtures, table rows, editor texts.

#include <gtest/gtest.h>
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
    row->Update();
    {
        wxClientDC dc(row);
        ASSERT_TRUE(row->IsTabVisible(index, static_cast<int>(row->GetTabOffset()), &dc, row))
            << "tab " << tab << " is not drawn whole in its row";
    }
    const wxRect drawn = row->GetPage(static_cast<size_t>(index)).rect;
    ASSERT_FALSE(drawn.IsEmpty()) << "tab " << tab << " is not drawn";
    wxUIActionSimulator sim;
    sim.MouseMove(row->ClientToScreen(wxPoint(drawn.x + drawn.width / 2, drawn.y + drawn.height / 2)));
    gui::ProcessPendingEvents();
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
