#include "ui/toolkit/gui/ThemedMessageBar.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>

#include <vector>

#include "platform/gui/WindowKit.h"
#include "support/GuiTestSupport.h"
#include "toolkit/MemoryProfile.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

wxPoint Centre(const wxRect& r) { return wxPoint(r.x + r.width / 2, r.y + r.height / 2); }

class ThemedMessageBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        frame_ = new wxFrame(nullptr, wxID_ANY, "bars", wxPoint(0, 0), wxSize(700, 240));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        bar_ = new CThemedMessageBar();
        sizer->Add(new wxPanel(frame_), 1, wxEXPAND);
        frame_->SetSizer(sizer);
        frame_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { commands_.push_back(e.GetId()); });
        frame_->Show();
        bar_->SetButtonKind(kUndecryptedTrafficCommand, MessageBarButtonKind::Primary);
        ASSERT_TRUE(bar_->ShowBar(frame_, UndecryptedTrafficBarButtons(),
                                  BuildUndecryptedTrafficMarkup(GetAppTheme(), "a<b>&c", "host.test")));
        frame_->GetSizer()->Prepend(bar_, 0, wxEXPAND);
        frame_->Layout();
        gui::ProcessPendingEvents();
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        gui::ProcessPendingEvents();
    }
    void Click(size_t button, bool releaseInside = true) {
        const wxRect rect = bar_->ButtonRect(button);
        test::SendMouse(bar_, wxEVT_LEFT_DOWN, Centre(rect));
        test::SendMouse(bar_, wxEVT_LEFT_UP, releaseInside ? Centre(rect) : wxPoint(2, 2));
    }

    test::MemoryProfile profile_;
    AppTheme theme_{&profile_};
    AppTheme::ScopedOverride use_{theme_};
    wxFrame* frame_ = nullptr;
    CThemedMessageBar* bar_ = nullptr;
    std::vector<int> commands_;
};

TEST_F(ThemedMessageBarTest, PaintsTheBarAndItsPrimaryButtonInTheThemesColours) {
    EXPECT_GE(bar_->GetSize().y, kMessageBarMinHeight);
    EXPECT_EQ(bar_->ControlId(), kMessageBarControlId);
    wxColour seen = test::WaitForPixel(bar_, [](wxSize) { return wxPoint(2, 2); },
                                       gui::ToColour(HtmlColor(0xF3F5F7)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0xF3F5F7)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    const wxRect primary = bar_->ButtonRect(0);
    seen = test::WaitForPixel(bar_, [&](wxSize) { return wxPoint(primary.x + 2, primary.y + 2); },
                              gui::ToColour(HtmlColor(0x4C7AB5)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x4C7AB5)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(test::KeepScreenshot(frame_, "message-bar-light"));

    // The theme switch recolours the bar, then sets its markup again with the
    // new theme's text colour; until then the text keeps the old one.
    ASSERT_TRUE(theme_.SetTheme(kThemeDark).ok());
    bar_->ApplyThemeColors();
    seen = test::WaitForPixel(bar_, [](wxSize) { return wxPoint(2, 2); }, gui::ToColour(HtmlColor(0x202631)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x202631)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    ASSERT_TRUE(bar_->ShowBar(frame_, UndecryptedTrafficBarButtons(),
                              BuildUndecryptedTrafficMarkup(GetAppTheme(), "a<b>&c", "host.test")));
    gui::ProcessPendingEvents();
    EXPECT_GT(test::BrightPixels(bar_, 0xB0), 20u) << "the message reads light on the dark bar";
    EXPECT_TRUE(test::KeepScreenshot(frame_, "message-bar-dark"));
}

TEST_F(ThemedMessageBarTest, ButtonsReachTheOwnerWithTheirCommandIds) {
    ASSERT_EQ(bar_->ButtonCount(), 2u);
    Click(0);
    EXPECT_EQ(commands_, std::vector<int>{kUndecryptedTrafficCommand});
    Click(0, false);  // released outside: no command
    EXPECT_EQ(commands_.size(), 1u);
    EXPECT_TRUE(bar_->IsShown());
    Click(1);  // the close glyph hides the bar and tells the owner
    EXPECT_FALSE(bar_->IsShown());
    EXPECT_EQ(commands_, (std::vector<int>{kUndecryptedTrafficCommand, kMessageBarCloseId}));
}

TEST_F(ThemedMessageBarTest, MarkupThatIsNotTheSubsetShowsAsText) {
    EXPECT_EQ(MessageMarkupToPango("<b>bold?</b>"), "&lt;b&gt;bold?&lt;/b&gt;");
    EXPECT_EQ(MessageMarkupToPango(BuildUndecryptedTrafficMarkup(kThemeLight, "a<b>", "h")),
              "<span foreground='#1F2933'>HTTPS from a&lt;b&gt; to h was not decrypted and is missing from the "
              "session.</span>");
    ASSERT_TRUE(bar_->ShowBar(frame_, UpdateBarButtons(), "<Unknown/>"));
    EXPECT_TRUE(bar_->WasShown());
    EXPECT_EQ(bar_->ButtonCount(), 2u);
    EXPECT_EQ(bar_->ButtonAt(0).id, kUpdateDownloadCommand);
}

}  // namespace
}  // namespace corvane
