// The tool-pane host and the left action pane on a real display, without
// the service: what a hosted dialog is handed, how it follows the host's
// size and goes with it, and which commands the pane's popups offer.

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/menu.h>

#include "platform/gui/RibbonBar.h"
#include "support/GuiTestSupport.h"
#include "ui/model/TransactionRecord.h"
#include "ui/shell/LeftActionPane.h"
#include "ui/shell/PaneHosts.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/toolkit/gui/SvgIconButton.h"

namespace corvane {
namespace {

// A dialog that keeps every default and says when its window goes.
class DefaultsDlg final : public CPaneBaseDlg {
public:
    static inline int destroyed = 0;
    ~DefaultsDlg() override { ++destroyed; }
};

TEST(PaneToolsHost, ADialogWithTheDefaultsStoresTheDirectionFollowsTheHostAndGoesWithIt) {
    CORVANE_REQUIRE_DISPLAY();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(500, 400));
    auto* host = new CPaneToolsBase<DefaultsDlg>();
    ASSERT_TRUE(host->CreatePane(frame, "Filter", 1021));
    frame->Show();
    gui::ProcessPendingEvents();
    ASSERT_NE(host->Dialog(), nullptr);
    auto* dialog = static_cast<DefaultsDlg*>(host->Dialog());
    EXPECT_EQ(dialog->GetParent(), static_cast<wxWindow*>(host));
    EXPECT_EQ(host->GetName(), "Filter");
    EXPECT_EQ(host->GetId(), 1021);

    TransactionRecord record;
    RowEntry row{7, &record, nullptr};
    std::vector<RowEntry*> rows{&row};
    EXPECT_TRUE(host->NeedsRefresh(&rows, 0));
    EXPECT_EQ(dialog->m_bOutgoing, 0);
    host->ShowTransactions(&rows, 1);
    EXPECT_EQ(dialog->m_bOutgoing, 1);
    EXPECT_EQ(host->m_bOutgoing, 1);
    host->ShowTransaction(&row, 0);
    EXPECT_EQ(dialog->m_bOutgoing, 1) << "the default single-row call does nothing";
    EXPECT_FALSE(dialog->ReloadAndSend());
    EXPECT_FALSE(dialog->Query());

    host->SetSize(310, 220);
    gui::ProcessPendingEvents();
    EXPECT_EQ(dialog->GetSize(), host->GetClientSize());

    const int before = DefaultsDlg::destroyed;
    host->DestroyPane();
    gui::ProcessPendingEvents();
    EXPECT_EQ(DefaultsDlg::destroyed, before + 1);
    frame->Destroy();
    gui::ProcessPendingEvents();
}

TEST(LeftActionPane, ButtonsSendTheirCommandsAndPopupsOfferTheirItemsWithKeysAndChecks) {
    CORVANE_REQUIRE_DISPLAY();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "left", wxDefaultPosition, wxSize(200, 700));
    CommandRouter router;
    router.Register(kCmdThemeDark, [] {}, [] { return CommandState{true, true}; });
    router.Register(kCmdThemeLight, [] {}, [] { return CommandState{true, false}; });
    router.Register(32906, [] {});
    std::vector<int> sent;
    // A panel between: a frame's only child would fill the frame.
    auto* holder = new wxPanel(frame);
    auto* pane = new CLeftActionPane(router, [&](int command) { sent.push_back(command); });
    ASSERT_TRUE(pane->Create(holder, 1031));
    pane->SetSize(58, 600);
    frame->Show();
    gui::ProcessPendingEvents();
    EXPECT_EQ(pane->GetMinimumHeight(), LeftPaneMinimumHeight(pane->GetDPIScaleFactor()));
    EXPECT_EQ(pane->GetButton(0)->GetPosition(), wxPoint(13, 8));
    EXPECT_EQ(pane->GetButton(12)->GetRect().GetBottom() + 1, 600 - 6);
    EXPECT_TRUE(test::KeepScreenshot(pane, "left-action-pane"));

    pane->ClickButton(0);
    // A real press and release on the summary button.
    CSvgIconButton* summary = pane->GetButton(7);
    test::SendMouse(summary, wxEVT_LEFT_DOWN, wxPoint(10, 10));
    test::SendMouse(summary, wxEVT_LEFT_UP, wxPoint(10, 10));
    EXPECT_EQ(sent, (std::vector<int>{32829, 59396}));

    // The Performance popup: four charts with their keys, greyed without a handler.
    wxMenu performance;
    pane->FillPopup(performance, LeftPaneButtons()[6].popup);
    ASSERT_EQ(performance.GetMenuItemCount(), 4u);
    wxMenuItem* domains = performance.FindItem(gui::RibbonBar::MenuIdOf(32906));
    ASSERT_NE(domains, nullptr);
    EXPECT_TRUE(domains->GetItemLabel().Contains("Shift+5"));
    EXPECT_TRUE(domains->IsEnabled());
    EXPECT_FALSE(performance.FindItem(gui::RibbonBar::MenuIdOf(32900))->IsEnabled());

    // The Settings popup's Theme submenu checks exactly the current theme.
    wxMenu settings;
    pane->FillPopup(settings, LeftPaneButtons()[11].popup);
    wxMenuItem* dark = settings.FindItem(gui::RibbonBar::MenuIdOf(kCmdThemeDark));
    wxMenuItem* light = settings.FindItem(gui::RibbonBar::MenuIdOf(kCmdThemeLight));
    ASSERT_TRUE(dark && light);
    EXPECT_TRUE(dark->IsChecked());
    EXPECT_FALSE(light->IsChecked());
    frame->Destroy();
    gui::ProcessPendingEvents();
}

}  // namespace
}  // namespace corvane
