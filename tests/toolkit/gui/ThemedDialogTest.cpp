#include "ui/toolkit/gui/ThemedDialog.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "platform/gui/WindowKit.h"
#include "support/GuiTestSupport.h"
#include "toolkit/MemoryProfile.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

// A dialog as the program's dialogs are written: one edit, themed by the pattern.
class SampleDialog : public CThemedDialog {
public:
    bool Build() {
        edit_ = new wxTextCtrl(this, wxID_ANY, "text");
        label_ = new wxStaticText(this, wxID_ANY, "label");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(label_, 0, wxALL, 8);
        sizer->Add(edit_, 0, wxALL | wxEXPAND, 8);
        sizer->AddStretchSpacer();
        SetSizer(sizer);
        SetMinSize(wxSize(240, 160));
        ApplyTheme();
        return true;
    }
    void ApplyTheme() override {
        ++applied;
        if (!edit_) return;
        UpdateThemeColors();
    }
    wxStaticText* label_ = nullptr;
    wxTextCtrl* edit_ = nullptr;
    int applied = 0;
};

class ThemedDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        profile_.values["Theme"] = kThemeDark;
    }
    test::MemoryProfile profile_;
    AppTheme theme_{&profile_};
    AppTheme::ScopedOverride use_{theme_};
};

TEST_F(ThemedDialogTest, ADarkDialogStartsTopLevelColoured) {
    SampleDialog dialog;
    EXPECT_EQ(dialog.Placement(), WindowPlacement::NotCreated);
    EXPECT_EQ(dialog.BackColor(), HtmlColor(0x333333));
    EXPECT_EQ(dialog.TextColor(), HtmlColor(0xD0D0D0));
    dialog.ApplyTheme();  // before the main control exists: nothing happens
    EXPECT_EQ(dialog.BackColor(), HtmlColor(0x333333));
}

TEST_F(ThemedDialogTest, DockedAndTopLevelDialogsPaintTheirBackgrounds) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "host", wxPoint(0, 0), wxSize(400, 300));
    auto* pane = new wxPanel(frame);
    auto* docked = new SampleDialog();
    ASSERT_TRUE(docked->CreateInPane(pane, 1100));
    auto* paneSizer = new wxBoxSizer(wxVERTICAL);
    paneSizer->Add(docked, 1, wxEXPAND);
    pane->SetSizer(paneSizer);
    docked->Build();
    EXPECT_TRUE(docked->IsChild());
    EXPECT_EQ(docked->BackColor(), HtmlColor(0x252525));
    frame->Show();
    wxColour seen = test::WaitForCentrePixel(docked, gui::ToColour(HtmlColor(0x252525)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x252525)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_EQ(gui::FromColour(docked->edit_->GetBackgroundColour()), HtmlColor(0x252525));
    EXPECT_EQ(gui::FromColour(docked->label_->GetForegroundColour()), HtmlColor(0xD0D0D0));

    auto* top = new SampleDialog();
    ASSERT_TRUE(top->CreateTopLevel(frame, 1100, "top-level"));
    top->Build();
    EXPECT_FALSE(top->IsChild());
    EXPECT_EQ(top->BackColor(), HtmlColor(0x333333));
    top->ShowDialog();
    // Side by side: a covered window's pixels cannot be read back.
    top->GetHostDialog()->Move(500, 0);
    seen = test::WaitForCentrePixel(top, gui::ToColour(HtmlColor(0x333333)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x333333)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(test::KeepScreenshot(frame, "themed-dialog-docked-dark"));
    EXPECT_TRUE(test::KeepScreenshot(top->GetHostDialog(), "themed-dialog-top-level-dark"));

    // Switching to light and back repaints both with the theme's colours.
    ASSERT_TRUE(theme_.SetTheme(kThemeLight).ok());
    docked->ApplyTheme();
    top->ApplyTheme();
    seen = test::WaitForCentrePixel(docked, *wxWHITE);
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0xFFFFFF));
    EXPECT_EQ(top->TextColor(), HtmlColor(0x0C0C0C));
    // Its controls follow: a text box switched from dark shows the light
    // background, not the dark one it had.
    seen = test::WaitForPixel(docked->edit_, [](wxSize size) { return wxPoint(size.x - 8, size.y / 2); }, *wxWHITE);
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0xFFFFFF)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(test::KeepScreenshot(frame, "themed-dialog-docked-light"));
    EXPECT_TRUE(test::KeepScreenshot(top->GetHostDialog(), "themed-dialog-top-level-light"));
    ASSERT_TRUE(theme_.SetTheme(kThemeDark).ok());
    top->ApplyTheme();
    seen = test::WaitForCentrePixel(top, gui::ToColour(HtmlColor(0x333333)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x333333));

    top->DestroyDialog();
    frame->Destroy();
    gui::ProcessPendingEvents();
}

}  // namespace
}  // namespace corvane
