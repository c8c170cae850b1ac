// The composer in the real main frame against the real service: a request
// typed into the pane goes through the capture proxy to a loopback origin
// exactly as composed, is captured under this program's name and selected
// after the send; paused capture sends nothing; edit-and-submit sends the
// captured request again; saved requests land in the service's settings.xml
// and load back from it; closing the frame mid-download ends the transfer.

#include <gtest/gtest.h>

#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "e2e/HttpPeers.h"
#include "platform/gui/FlatButton.h"
#include "shell/FrameInput.h"
#include "platform/base/Folders.h"
#include "platform/gui/GuiApp.h"
#include "platform/ipc/CaptureGate.h"
#include "rules/HttpFilter.h"
#include "rules/SettingsStorage.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "tools/ComposerFixtures.h"
#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/WxUiDispatcher.h"
#include "ui/shell/core/StartupRules.h"
#include "ui/tools/composer/ComposerSend.h"
#include "ui/tools/core/MessageHeaderText.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/tools/composer/gui/HttpSubmitterDlg.h"
#include "ui/tools/composer/gui/SavedRequestPopups.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane::e2e {
namespace {

class ComposerFrameRoad : public ServiceRoad {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ProgramExists("python3")) GTEST_SKIP() << "python3 is not installed (scripts/setup installs it)";
    }
    void TearDown() override {
        CloseFrame();
        ServiceRoad::TearDown();
    }

    // The service, the program's rules start-up, the frame and the composer
    // pane docked in it.
    void OpenFrame() {
        ASSERT_TRUE(StartService());
        IPCControllerClient& client = IPCControllerClient::Instance();
        ASSERT_TRUE(WaitUntil([&] { return client.Connect(); }, 30s));
        queue_ = std::make_unique<IpcSettingsDocumentQueue>(client);
        ASSERT_TRUE(PushStartupRules(rules, *queue_, GetSettingsFilePath(RunMode::Embedded), false).startupSent);
        dispatcher_ = std::make_unique<WxUiDispatcher>();
        user_ = std::make_unique<Registry>(Registry::ForHive(Hive::CurrentUser));
        context_ = std::make_unique<ShellContext>(ShellContext{client, rules, *dispatcher_, prompts, *user_, false, {}});
        frame = new CMainFrame(*context_);
        ASSERT_TRUE(frame->CreateFrame());
        frame->Show();
        gui::ProcessPendingEvents();

        ComposerPaneContext composer{rules,
                                     [this] { return SendRulesCatalogToService(rules, *queue_); },
                                     profile,
                                     *dispatcher_,
                                     prompts,
                                     [this] { return frame->IsCapturePaused(); },
                                     [this] {
                                         auto select = [this] {
                                             frame->SelectOwnTrafficRow();
                                             ++ownRowSelections_;
                                         };
                                         if (holdSelections_)
                                             heldSelection_ = select;
                                         else
                                             select();
                                     },
                                     {},
                                     {}};
        pane = CreateComposerPane(std::move(composer));
        ASSERT_TRUE(pane->CreatePane(frame, "Composer", kComposerPaneId));
        // Below the ribbon, whose buttons the test presses too.
        const int top = frame->Ribbon()->GetRect().GetBottom() + 1;
        pane->Dialog()->SetSize(0, top, frame->GetClientSize().x, 420);
        gui::ProcessPendingEvents();
    }

    void CloseFrame() {
        if (!frame) return;
        // The pane goes first: a send's late events (its row selected a
        // moment after the answer) then find no pane rather than no frame.
        if (pane) pane->DestroyPane();
        frame->Close(true);
        frame = nullptr;
        gui::ProcessPendingEvents();
        IPCControllerClient::Instance().Disconnect();
        dispatcher_.reset();
    }

    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return test::PumpUntil(done, limit);
    }

    // Presses a button of the composer or of its pop-ups where it is drawn,
    // through the display as a user does; true once the press reached it.
    bool Press(wxWindow* button) {
        EXPECT_NE(button, nullptr) << "no such button";
        if (!button) return false;
        auto heard = std::make_shared<int>(0);
        button->Bind(wxEVT_BUTTON, [heard](wxCommandEvent& event) {
            ++*heard;
            event.Skip();
        });
        test::PressControl(*button);
        const bool reached = Pump([&] { return *heard > 0; }, 5s);
        EXPECT_TRUE(reached) << "the press on '" << button->GetLabel().utf8_string() << "' never reached it";
        return reached;
    }
    bool PressSend() { return Press(pane->Dialog()->Button(kComposerSendId)); }
    // Send pressed, the send over, and its captured row selected: the pane
    // selects it a moment after a send that went through, so the next step
    // starts from a settled frame.
    bool Send() {
        const int selected = ownRowSelections_;
        return PressSend() && Pump([&] { return !pane->Dialog()->IsSending(); }, 60s) &&
               Pump([&] { return ownRowSelections_ > selected; }, 10s);
    }
    // A pop-up's button by its caption.
    static wxWindow* PopupButton(wxWindow* popup, const wxString& caption) {
        if (!popup) return nullptr;
        for (wxWindow* child : popup->GetChildren())
            if (child->GetLabel() == caption) return child;
        return nullptr;
    }

    std::string SettingsFile() const { return test::ReadFile(GetSettingsFilePath(RunMode::Embedded)); }
    // The names of the saved requests the service's settings.xml holds.
    std::vector<std::string> SavedNamesInFile() const {
        RulesCatalog catalog;
        std::vector<std::string> names;
        if (!catalog.LoadFromXmlText(SettingsFile())) return names;
        for (const SavedRequest& r : catalog.SavedRequests) names.push_back(r.Name);
        return names;
    }

    // How often the pane has selected its captured row so far.
    int OwnRowSelections() const { return ownRowSelections_; }
    // From now on the pane's selection of its captured row waits until the
    // test lets it run, so a test can make it come at a chosen moment.
    void HoldOwnRowSelections() { holdSelections_ = true; }
    bool OwnRowSelectionWaits() const { return static_cast<bool>(heldSelection_); }
    void LetOwnRowSelectionRun() {
        auto select = std::move(heldSelection_);
        heldSelection_ = nullptr;
        if (select) select();
    }

    RulesStore rules;
    test::MemoryProfile profile;  // the composer's own values: proxy mode 0
    test::ScriptedPrompts prompts;
    CMainFrame* frame = nullptr;
    std::unique_ptr<CPaneHttpSubmitter> pane;

private:
    std::unique_ptr<IpcSettingsDocumentQueue> queue_;
    std::unique_ptr<WxUiDispatcher> dispatcher_;
    std::unique_ptr<Registry> user_;
    std::unique_ptr<ShellContext> context_;
    int ownRowSelections_ = 0;  // the pane's selections of its captured row
    bool holdSelections_ = false;
    std::function<void()> heldSelection_;
};

TEST_F(ComposerFrameRoad, ComposedRequestsAreCapturedSelectedResentSavedAndLoaded) {
    RecordingOrigin origin;
    ASSERT_TRUE(origin.Start());
    OpenFrame();
    if (HasFatalFailure()) return;
    CHttpSubmitterDlg* dlg = pane->Dialog();
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port) + "/composed?x=1";

    // Typed and sent: the origin gets exactly that, through the service.
    ComposerForm form;
    form.Method = "PATCH";
    form.Url = url;
    form.Header = "Accept: application/json\r\nX-Composed: yes\r\nContent-Type: application/json\r\n";
    form.Body = "{\"id\": 12345}";
    dlg->SetForm(form);
    ASSERT_TRUE(Send());
    EXPECT_NE(dlg->StatusText().find("HTTP/1.1"), std::string::npos) << dlg->StatusText();
    std::vector<RecordedRequest> log = origin.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Method, "PATCH");
    EXPECT_EQ(log[0].Target, "/composed?x=1");
    EXPECT_EQ(log[0].Values("X-Composed"), (std::vector<std::string>{"yes"}));
    EXPECT_EQ(log[0].Values("Accept"), (std::vector<std::string>{"application/json"}));
    EXPECT_EQ(log[0].Values("Content-Type"), (std::vector<std::string>{"application/json"}));
    EXPECT_EQ(log[0].Values("Content-Length"), (std::vector<std::string>{"13"}));
    EXPECT_EQ(log[0].Body, form.Body);

    // Over TLS too: the service's root is trusted on the way through it.
    RecordingOrigin tls;
    ASSERT_TRUE(tls.Start(originCert, originKey));
    ComposerForm secure = form;
    secure.Url = "https://127.0.0.1:" + std::to_string(tls.port) + "/secure";
    dlg->SetForm(secure);
    ASSERT_TRUE(Send());
    const std::vector<RecordedRequest> tlsLog = tls.Log();
    ASSERT_EQ(tlsLog.size(), 1u) << dlg->StatusText();
    EXPECT_EQ(tlsLog[0].Target, "/secure");
    EXPECT_EQ(tlsLog[0].Body, form.Body);
    EXPECT_TRUE(Pump(
        [&] {
            for (const auto& record : frame->store().Records())
                if (record->Url == secure.Url) return true;
            return false;
        },
        10s))
        << "the TLS request went around the service";
    dlg->SetForm(form);
    ASSERT_TRUE(Send());
    ASSERT_EQ(origin.Log().size(), 2u);
    const RecordedRequest first = log[0];
    origin.Clear();

    // Captured under this program's name, and selected once the send is over.
    TransactionRecord* captured = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            captured = frame->GetSelectedTransaction();
            return captured && captured->Url == url;
        },
        10s))
        << "the composed request was not selected";
    EXPECT_TRUE(modeltext::EqualsNoCase(StripProcessBitnessSuffix(captured->App), ExecutableName())) << captured->App;
    EXPECT_TRUE(test::KeepScreenshot(frame, "composer-in-frame"));

    // Edit-and-submit fills the pane from the capture; sending it again
    // reproduces the request.
    ASSERT_TRUE(Press(dlg->Button(kComposerClearId)));
    RowEntry row{captured->Id, captured, nullptr};
    pane->ShowTransaction(&row, 1);
    EXPECT_EQ(dlg->GetForm().Method, "PATCH");
    EXPECT_EQ(dlg->GetForm().Url, url);
    EXPECT_EQ(dlg->GetForm().Body, form.Body);
    ASSERT_TRUE(Send());
    log = origin.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Method, first.Method);
    EXPECT_EQ(log[0].Target, first.Target);
    EXPECT_EQ(log[0].Body, first.Body);
    for (const char* name : {"Accept", "X-Composed", "Content-Type", "Content-Length", "Host", "User-Agent"})
        EXPECT_EQ(log[0].Values(name), first.Values(name)) << name;

    // Paused capture from the ribbon: the message, and nothing goes out.
    test::ClickRibbon(*frame, kCmdStopCapture);
    ASSERT_TRUE(Pump([&] { return frame->IsCapturePaused(); }, 10s)) << "Stop Capture did not pause";
    ASSERT_TRUE(PressSend());
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, kComposerCapturePausedText);
    EXPECT_FALSE(dlg->IsSending());
    // Refused before any send began: no thread is left that could reach the origin.
    EXPECT_EQ(origin.Log().size(), 1u);
    test::ClickRibbon(*frame, kCmdStartCapture);
    ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 10s)) << "Start Capture did not resume";

    // Two different requests saved as "Api" reach the service's settings.xml.
    auto save = [&](const std::string& body) {
        form.Body = body;
        headertext::UpdateContentLength(form.Header, form.Body, nullptr);  // as a load will show it
        dlg->SetForm(form);
        ASSERT_TRUE(Press(dlg->Button(kComposerSaveId)));
        ASSERT_NE(dlg->SavePopup(), nullptr);
        dlg->SavePopup()->NameBox()->ChangeValue("Api");
        CHttpSubmitterSaveDlg* popup = dlg->SavePopup();
        ASSERT_TRUE(Press(PopupButton(popup, "Save")));
        ASSERT_TRUE(Pump([&] { return dlg->SavePopup() == nullptr; }, 10s)) << "the pop-up stayed after Save";
    };
    save("{\"id\": 1}");
    save("{\"id\": 2}");
    const std::vector<std::string> both{"Api", "Api (2)"};
    ASSERT_TRUE(Pump([&] { return SavedNamesInFile() == both; }, 20s)) << "settings.xml never held both requests";
    const SavedRequest second = rules.Catalog.SavedRequests.back();
    EXPECT_EQ(second.Name, "Api (2)");

    // The store read again from that file lists both, and loading restores
    // the request byte for byte.
    rules.Catalog = RulesCatalog();
    ASSERT_TRUE(rules.Catalog.LoadFromXmlText(SettingsFile()));
    ASSERT_TRUE(Press(dlg->Button(kComposerClearId)));
    EXPECT_EQ(dlg->GetForm().Body, "") << "Clear left the body";
    ASSERT_TRUE(Press(dlg->Button(kComposerLoadId)));
    CHttpSubmitterLoadDlg* load = dlg->LoadPopup();
    ASSERT_NE(load, nullptr);
    ASSERT_EQ(load->List()->Rows().size(), 2u);
    EXPECT_EQ(load->List()->Rows()[0].Name, "Api");
    EXPECT_EQ(load->List()->Rows()[1].Name, "Api (2)");
    load->List()->SetSelection(1);
    ASSERT_TRUE(Press(PopupButton(load, "Load")));
    const SavedRequest restored = dlg->GetCurrentRequest("Api (2)");
    EXPECT_EQ(restored.Method, second.Method);
    EXPECT_EQ(restored.Url, second.Url);
    EXPECT_EQ(restored.Header, second.Header);
    EXPECT_EQ(restored.Content, second.Content);

    // Delete takes it out of the file.
    ASSERT_TRUE(Press(dlg->Button(kComposerLoadId)));
    load = dlg->LoadPopup();
    ASSERT_NE(load, nullptr);
    load->List()->SetSelection(1);
    ASSERT_TRUE(Press(PopupButton(load, "Delete")));
    EXPECT_TRUE(Pump([&] { return SavedNamesInFile() == std::vector<std::string>{"Api"}; }, 20s));
    // Cancel closes the pop-up, which stays up after a delete.
    ASSERT_TRUE(Press(PopupButton(load, "Cancel")));
    ASSERT_TRUE(Pump([&] { return !dlg->LoadPopup() || !dlg->LoadPopup()->IsShown(); }, 10s))
        << "Cancel left the pop-up up";

    // Closing the frame during a large download through the service ends it.
    // The origin paces the body (about 6 MB/s): at loopback speed 4 GB pass
    // in seconds, and a stream that keeps the toolkit's loop busy all along
    // keeps a test's yield from returning until it has ended.
    form.Method = "GET";
    form.Url = "http://127.0.0.1:" + std::to_string(origin.port) + "/big/4000000000?pace=10";
    form.Header.clear();
    form.Body.clear();
    dlg->SetForm(form);
    origin.Clear();
    ASSERT_TRUE(PressSend());
    // Under way: the body arrives and the origin has the request. Every
    // status text seen meanwhile is kept, so a send that ended says how.
    std::vector<std::string> shown;
    const auto underWay = [&] {
        const std::string text = dlg->StatusText();
        if (shown.empty() || shown.back() != text) shown.push_back(text);
        if (!dlg->IsSending()) return true;
        return text.find("Receiv") != std::string::npos && !origin.Log().empty();
    };
    ASSERT_TRUE(Pump(underWay, 20s)) << "the download never began; the status: " << dlg->StatusText();
    ASSERT_TRUE(dlg->IsSending()) << "the download ended before the close; the status read: "
                                  << ::testing::PrintToString(shown);
    CloseFrame();
    EXPECT_EQ(pane->Dialog(), nullptr);
}

// Send pressed twice by a person, the second press a quarter of a second
// after the first and held 90 ms, while the first send's row is selected
// (the pane selects it a moment after the send): the keyboard stays in the
// composer, so what is typed next goes there and not to the grid, and the
// release sends again.
TEST_F(ComposerFrameRoad, ASecondSendPressedAsTheFirstSendsRowIsSelectedSendsAgain) {
    if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    RecordingOrigin origin;
    ASSERT_TRUE(origin.Start());
    OpenFrame();
    if (HasFatalFailure()) return;
    CHttpSubmitterDlg* dlg = pane->Dialog();
    ComposerForm form;
    form.Method = "GET";
    form.Url = "http://127.0.0.1:" + std::to_string(origin.port) + "/twice";
    dlg->SetForm(form);
    gui::FlatButton* send = dlg->Button(kComposerSendId);
    ASSERT_NE(send, nullptr);
    auto heard = std::make_shared<int>(0);
    send->Bind(wxEVT_BUTTON, [heard](wxCommandEvent& event) {
        ++*heard;
        event.Skip();
    });
    ASSERT_TRUE(test::CanBePressed(*send));
    test::BringToFront(send);
    gui::ProcessPendingEvents();
    send->Update();
    const wxPoint at = send->GetScreenPosition() + wxPoint(send->GetSize().x / 2, send->GetSize().y / 2);
    const auto mouse = [&](const char* action) {
        return RunProgram({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), action, "1"}).code;
    };
    using Clock = std::chrono::steady_clock;
    constexpr auto kPress = 90ms, kSecondPressAfter = 250ms;
    const auto until = [&](Clock::time_point when) { (void)Pump([&] { return Clock::now() >= when; }, 10s); };
    // On a loaded machine the row's selection could come before or after
    // the second press: it is made to come while the button is held down.
    HoldOwnRowSelections();

    const Clock::time_point first = Clock::now();
    ASSERT_EQ(mouse("mousedown"), 0);
    until(first + kPress);
    ASSERT_EQ(mouse("mouseup"), 0);
    ASSERT_TRUE(Pump([&] { return *heard == 1; }, 10s)) << "the first press never reached Send";
    // Send is pressable again once the first send is over.
    ASSERT_TRUE(Pump([&] { return !dlg->IsSending() && send->IsEnabled(); }, 60s)) << "the first send never ended";
    until(first + kSecondPressAfter);
    const Clock::time_point second = Clock::now();
    ASSERT_EQ(mouse("mousedown"), 0);
    ASSERT_TRUE(Pump([&] { return send->HasCapture(); }, 10s)) << "the second press never went down on Send";
    ASSERT_TRUE(Pump([&] { return OwnRowSelectionWaits(); }, 10s)) << "the first send's row never came";
    const int selections = OwnRowSelections();
    LetOwnRowSelectionRun();
    EXPECT_GT(OwnRowSelections(), selections);
    gui::ProcessPendingEvents();
    // The press put the keyboard on Send; the row's selection leaves it there.
    wxWindow* focus = wxWindow::FindFocus();
    EXPECT_EQ(focus, send) << "the keyboard left the composer for "
                           << (focus ? focus->GetClassInfo()->GetClassName() + wxString(" ") + focus->GetName()
                                     : wxString("nothing"));
    until(second + kPress);
    ASSERT_EQ(mouse("mouseup"), 0);
    EXPECT_TRUE(Pump([&] { return *heard == 2; }, 10s)) << "the second press sent nothing";
    EXPECT_TRUE(Pump([&] { return !dlg->IsSending() && origin.Log().size() == 2u; }, 60s))
        << "the origin got " << origin.Log().size() << " requests";
}

}  // namespace
}  // namespace corvane::e2e
