// The application dialogs as a user drives them: real windows on a display
// of their own, real key, mouse and text events, no sleeping for a dialog.

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/base/Clock.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "ui/shell/commands/gui/AppDialogs.h"
#include "ui/shell/commands/gui/FirstRunDlg.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "platform/registry/Registry.h"
#include "ui/toolkit/ProfileStore.h"

namespace corvane {
namespace {

void SendKey(wxWindow* window, int key) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = key;
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

void Click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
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
    Click(dlg->OkButton());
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

TEST(ShareLogDialogs, CopyPutsTheWholeIdOnTheClipboardAndCloses) {
    CORVANE_REQUIRE_DISPLAY();
    test::ScriptedPrompts prompts;
    const std::string id = "LOG-" + std::string(60, '7');
    auto* dlg = new CShareLogsDone(nullptr, prompts, id);
    dlg->Show();
    auto* copy = dynamic_cast<wxButton*>(dlg->FindWindow(kShareLogCopy));
    ASSERT_NE(copy, nullptr);
    Click(copy);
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
        Click(dynamic_cast<wxButton*>(chat->FindWindow(id)));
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

// The box a help command shows while no web site is set names a page of the
// documentation; that page names every setting the box names, and its
// example, run as written (twice, as a user setting one value after another
// does), writes a profile the program reads the value from.
TEST(HelpBox, ItsPageNamesItsSettingsAndItsExampleWritesAProfileTheProgramReads) {
    const std::string box = CShellCommands::NotConfiguredText();
    const size_t at = box.find("docs/");
    ASSERT_NE(at, std::string::npos) << box;
    const std::string page = box.substr(at, box.find(' ', at) - at);
    std::ifstream in(std::filesystem::path(CORVANE_SOURCE_DIR) / page);
    ASSERT_TRUE(in) << page << " does not exist";
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    for (const char* setting : {"WebServiceUrl", "WebSiteUrl", "BookingUrl"}) {
        EXPECT_NE(box.find(setting), std::string::npos) << setting;
        EXPECT_NE(text.find(std::string("`") + setting + "`"), std::string::npos) << page << " does not name " << setting;
    }

    // The example: the indented block after "For example".
    std::istringstream lines(text.substr(text.find("For example")));
    std::string line, script;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        const bool code = line.rfind("    ", 0) == 0;
        if (inBlock && !code) break;
        if (code) {
            inBlock = true;
            script += line.substr(4) + "\n";
        }
    }
    ASSERT_NE(script.find("https://service.example"), std::string::npos) << script;
    char folder[] = "/tmp/corvane-help-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::filesystem::path home(folder);
    std::ofstream(home / "example.sh") << script;
    const std::string run = "env -u CORVANE_REGISTRY_USER_DIR XDG_CONFIG_HOME='" + home.string() +
                            "' bash -eu '" + (home / "example.sh").string() + "'";
    ASSERT_EQ(std::system(run.c_str()), 0) << script;
    ASSERT_EQ(std::system(run.c_str()), 0) << "a second run fails";

    const std::string kept = std::getenv("CORVANE_REGISTRY_USER_DIR") ? std::getenv("CORVANE_REGISTRY_USER_DIR") : "";
    ::setenv("CORVANE_REGISTRY_USER_DIR", (home / "Corvane").c_str(), 1);
    const std::optional<RegistryValue> value = Registry::ForHive(Hive::CurrentUser).Get(kProfileKey, "WebServiceUrl");
    if (kept.empty()) ::unsetenv("CORVANE_REGISTRY_USER_DIR");
    else ::setenv("CORVANE_REGISTRY_USER_DIR", kept.c_str(), 1);
    std::filesystem::remove_all(home);
    ASSERT_TRUE(value) << "the program does not read the value the example wrote";
    EXPECT_EQ(value->type, RegistryType::String);
    EXPECT_EQ(value->data, "https://service.example");
}

}  // namespace
}  // namespace corvane
