// The application dialogs as a user drives them: real windows on a display
// of their own, real key, mouse and text events, no sleeping for a dialog.

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/base/Clock.h"
#include "support/GtkDrawnPress.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "ui/shell/commands/gui/AppDialogs.h"
#include "ui/shell/commands/gui/FirstRunDlg.h"

namespace corvane {
namespace {

void SendKey(wxWindow* window, int key) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = key;
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

// A button pressed where it is drawn, as a user does; true once the window
// that holds it has closed (each of these buttons ends its window).
bool Click(wxButton* button) {
    if (!button) {
        ADD_FAILURE() << "no such button";
        return false;
    }
    wxWindow* top = wxGetTopLevelParent(button);
    test::PressDrawn(*button);
    return test::PumpUntil([&] { return !top->IsShown(); }, std::chrono::seconds(10));
}

// The wizard's palette: background 0x271E18 as red, green, blue.
const wxColour kWizardBackground(0x18, 0x1E, 0x27);

struct Installs {
    int started = 0;
    std::function<void(bool, const std::string&)> pending;
    CFirstRunDlg::InstallFn Fn() {
        return [this](std::function<void(bool, const std::string&)> done) {
            ++started;
            pending = std::move(done);
        };
    }
};

TEST(FirstRunDialog, ReturnWalksTheStepsAndInstalls) {
    CORVANE_REQUIRE_DISPLAY();
    Installs installs;
    auto* dlg = new CFirstRunDlg(nullptr, installs.Fn());
    dlg->Show();
    EXPECT_EQ(dlg->GetSize().x, kFirstRunWidth);
    EXPECT_GE(dlg->GetSize().y, kFirstRunMinHeight);
    EXPECT_EQ(test::WaitForPixel(dlg, [](wxSize) { return wxPoint(20, 120); }, kWizardBackground), kWizardBackground);
    EXPECT_GT(test::BrightPixels(dlg, 200), 500u) << "the title and the list are drawn light";
    EXPECT_TRUE(test::KeepScreenshot(dlg, "first-run-step1"));

    SendKey(dlg, WXK_RETURN);
    EXPECT_EQ(dlg->Step(), 1);
    EXPECT_EQ(installs.started, 0);
    EXPECT_TRUE(dlg->Buttons().BackShown);
    SendKey(dlg, WXK_RETURN);
    EXPECT_EQ(installs.started, 1);
    EXPECT_TRUE(dlg->IsShown()) << "the wizard waits for the store before it closes";
    // A second Return while the install waits starts nothing more.
    SendKey(dlg, WXK_RETURN);
    EXPECT_EQ(installs.started, 1);

    installs.pending(false, "The certificate did not reach the store.");
    EXPECT_EQ(dlg->ErrorText(), "The certificate did not reach the store.");
    EXPECT_TRUE(dlg->IsShown());
    test::WaitForPixel(dlg, [](wxSize) { return wxPoint(20, 120); }, kWizardBackground);
    EXPECT_TRUE(test::KeepScreenshot(dlg, "first-run-install-failed"));

    SendKey(dlg, WXK_RETURN);
    ASSERT_EQ(installs.started, 2);
    installs.pending(true, "");
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
    EXPECT_TRUE(dlg->InstallSucceeded());
    dlg->Destroy();
    gui::ProcessPendingEvents();
}

TEST(FirstRunDialog, EscapeClosesWithoutInstalling) {
    CORVANE_REQUIRE_DISPLAY();
    for (int step : {0, 1}) {
        SCOPED_TRACE(step);
        Installs installs;
        auto* dlg = new CFirstRunDlg(nullptr, installs.Fn());
        dlg->Show();
        dlg->ShowStep(step);
        SendKey(dlg, WXK_ESCAPE);
        EXPECT_FALSE(dlg->IsShown());
        EXPECT_EQ(dlg->GetReturnCode(), wxID_CANCEL);
        EXPECT_EQ(installs.started, 0);
        dlg->Destroy();
        gui::ProcessPendingEvents();
    }
}

TEST(FirstRunDialog, ButtonsAndDragBandByMouse) {
    CORVANE_REQUIRE_DISPLAY();
    Installs installs;
    auto* dlg = new CFirstRunDlg(nullptr, installs.Fn());
    dlg->Show();
    dlg->ShowStep(1);
    const FirstRunRect back = dlg->Buttons().Back;
    const wxPoint inBack(back.x + 5, back.y + 5);
    test::SendMouse(dlg, wxEVT_LEFT_DOWN, inBack);
    test::SendMouse(dlg, wxEVT_LEFT_UP, inBack);
    EXPECT_EQ(dlg->Step(), 0);

    const wxPoint before = dlg->GetPosition();
    test::SendMouse(dlg, wxEVT_LEFT_DOWN, wxPoint(300, 30));
    test::SendMouse(dlg, wxEVT_MOTION, wxPoint(340, 50));
    test::SendMouse(dlg, wxEVT_LEFT_UP, wxPoint(340, 50));
    gui::ProcessPendingEvents();
    EXPECT_EQ(dlg->GetPosition(), before + wxPoint(40, 20));
    dlg->Destroy();
    gui::ProcessPendingEvents();
}

TEST(MissedFeaturesDialog, OkFollowsTheDescriptionLength) {
    CORVANE_REQUIRE_DISPLAY();
    auto* dlg = new CMissedFeatures(nullptr);
    dlg->Show();
    EXPECT_FALSE(dlg->OkButton()->IsEnabled());
    struct Step {
        const char* text;
        bool enabled;
    } steps[] = {{"123456789", false}, {"1234567890", true}, {"123456789", false}};
    for (const Step& s : steps) {
        dlg->DescriptionEdit()->SetValue(s.text);  // sends the text event a keystroke would
        EXPECT_EQ(dlg->OkButton()->IsEnabled(), s.enabled) << s.text;
    }
    dlg->DescriptionEdit()->SetValue("Export to HAR, please.");
    dlg->EmailEdit()->SetValue("me@x.test");
    ASSERT_TRUE(Click(dlg->OkButton())) << "OK left the form open";
    EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
    EXPECT_EQ(dlg->Description(), "Export to HAR, please.");
    EXPECT_EQ(dlg->Email(), "me@x.test");
    dlg->Destroy();
    gui::ProcessPendingEvents();
}

TEST(AboutDialog, DraggedByItsBody) {
    CORVANE_REQUIRE_DISPLAY();
    auto* dlg = new CAboutDlg(nullptr);
    dlg->Show();
    gui::ProcessPendingEvents();
    wxStaticText* text = nullptr;
    for (wxWindow* child : dlg->GetChildren())
        if (auto* t = dynamic_cast<wxStaticText*>(child); t && t->GetLabel() == "Corvane") text = t;
    ASSERT_NE(text, nullptr);
    const wxPoint start = dlg->GetPosition();
    // A press and release without moving leaves it where it is.
    test::SendMouse(text, wxEVT_LEFT_DOWN, wxPoint(3, 3));
    test::SendMouse(text, wxEVT_LEFT_UP, wxPoint(3, 3));
    gui::ProcessPendingEvents();
    EXPECT_EQ(dlg->GetPosition(), start);
    test::SendMouse(text, wxEVT_LEFT_DOWN, wxPoint(3, 3));
    test::SendMouse(text, wxEVT_MOTION, wxPoint(33, 13));
    test::SendMouse(text, wxEVT_LEFT_UP, wxPoint(33, 13));
    gui::ProcessPendingEvents();
    EXPECT_EQ(dlg->GetPosition(), start + wxPoint(30, 10));
    test::WaitForPixel(dlg, [](wxSize s) { return wxPoint(s.x / 2, s.y - 4); }, wxColour());
    EXPECT_TRUE(test::KeepScreenshot(dlg, "about"));
    dlg->Destroy();
    gui::ProcessPendingEvents();
}

// Escape typed on the display closes the compare window, as its Close
// button does; the window ends with it.
TEST(CompareTextWindow, EscapeClosesIt) {
    CORVANE_REQUIRE_DISPLAY();
    // Another window of the program, under the pointer, as the main window
    // would be when the compare window opens over it.
    auto* under = new wxFrame(nullptr, wxID_ANY, "under", wxDefaultPosition, wxSize(900, 700));
    under->Show();
    gui::ProcessPendingEvents();
    wxUIActionSimulator sim;
    sim.MouseMove(under->GetScreenPosition() + wxPoint(10, under->GetSize().y - 10));
    gui::ProcessPendingEvents();
    wxWeakRef<wxDialog> window(new CCompareTextDlg(under, "--- first\n+++ second\n-a\n+b\n", "note"));
    window->Show();
    ASSERT_TRUE(test::PumpUntil([&] { return window && window->IsShownOnScreen(); }, std::chrono::seconds(10)));
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(test::PumpUntil([&] { return !window; }, std::chrono::seconds(10))) << "Escape left it open";
    if (window) window->Destroy();
    under->Destroy();
    gui::ProcessPendingEvents();
}

TEST(ShareLogDialogs, CopyPutsTheWholeIdOnTheClipboardAndCloses) {
    CORVANE_REQUIRE_DISPLAY();
    test::ScriptedPrompts prompts;
    const std::string id = "LOG-" + std::string(60, '7');
    auto* dlg = new CShareLogsDone(nullptr, prompts, id);
    dlg->Show();
    auto* copy = dynamic_cast<wxButton*>(dlg->FindWindow(kShareLogCopy));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(Click(copy)) << "Copy left the box open";
    ASSERT_EQ(prompts.clipboard.size(), 1u);
    EXPECT_EQ(prompts.clipboard[0], id);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
    dlg->Destroy();
    gui::ProcessPendingEvents();
}

TEST(ChatDialog, ButtonsEndWithTheirIds) {
    CORVANE_REQUIRE_DISPLAY();
    for (int id : {kChatBookNow, kChatNoThanks}) {
        auto* chat = new CChatDlg(nullptr);
        chat->ShowDialog(true);
        EXPECT_TRUE(Click(dynamic_cast<wxButton*>(chat->FindWindow(id)))) << id << " left the box open";
        EXPECT_EQ(chat->GetHostDialog()->GetReturnCode(), id);
        chat->DestroyDialog();
        gui::ProcessPendingEvents();
    }
}

TEST(UpdatePopup, SizeAndThirtySeconds) {
    CORVANE_REQUIRE_DISPLAY();
    FakeClock clock;
    QueueUiDispatcher dispatcher(clock);
    int pressed = 0;
    auto* popup = new CUpdatePopup(nullptr, dispatcher, "A new version of Corvane is available.\n\n",
                                   [&](int item) { pressed = item; });
    bool destroyed = false;
    popup->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == popup) destroyed = true;
        e.Skip();
    });
    gui::ProcessPendingEvents();
    EXPECT_EQ(popup->GetClientSize().x, kUpdatePopupWidth);
    EXPECT_EQ(popup->GetClientSize().y, popup->TextHeight() + kUpdatePopupExtraHeight);
    EXPECT_GT(popup->TextHeight(), 0);
    clock.Advance(kUpdatePopupShowMs - 1);
    dispatcher.RunPending();
    gui::ProcessPendingEvents();
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(popup->IsShown());
    clock.Advance(1);
    dispatcher.RunPending();
    for (int i = 0; i < 20 && !destroyed; ++i) gui::ProcessPendingEvents();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(pressed, 0);
}

}  // namespace
}  // namespace corvane
