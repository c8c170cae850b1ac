// The composer's windows on a real display: the pane starts from the stored
// request, its menus fill the request, a send reaches a loopback origin as
// composed (or not at all while capture is paused), named requests are saved,
// listed, loaded and deleted through the pop-ups, the options dialog keeps
// its values, closing the pane mid-download ends the transfer, and an address
// typed and selected through the display is shown and offered to others.

#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>

#include "e2e/HttpPeers.h"
#include "platform/gui/FlatButton.h"
#include "platform/gui/GuiApp.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "tools/ComposerFixtures.h"
#include "ui/model/TransactionRecord.h"
#include "ui/shell/WxUiDispatcher.h"
#include "ui/toolkit/AppTheme.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/EditorModel.h"
#include "ui/toolkit/ThemeColors.h"
#include "ui/toolkit/gui/MyComboBox.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/toolkit/gui/ThemedStatic.h"
#include "ui/tools/composer/ComposerSend.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/tools/composer/gui/HttpSubmitterDlg.h"
#include "ui/tools/composer/gui/HttpSubmitterSettingsDlg.h"
#include "ui/tools/composer/gui/SavedRequestPopups.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
constexpr char kSection[] = "Settings\\HTTPSubmitter";

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return test::PumpUntil(done, limit);
}

std::vector<std::string> HeaderNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (!line.empty()) names.push_back(line.substr(0, line.find(':')));
        start = end + 2;
    }
    return names;
}

std::vector<std::string> SavedNames(const RulesStore& store) {
    std::vector<std::string> names;
    for (const SavedRequest& r : store.Catalog.SavedRequests) names.push_back(r.Name);
    return names;
}

class ComposerPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        // No proxy: the sends here go straight to the loopback origin.
        profile.ints[test::MemoryProfile::Key(kSection, "ProxyMode")] = 1;
        themeOverride = std::make_unique<AppTheme::ScopedOverride>(theme);
        host = new wxFrame(nullptr, wxID_ANY, "composer", wxDefaultPosition, wxSize(900, 560));
        dispatcher = std::make_unique<WxUiDispatcher>();
    }
    void TearDown() override {
        if (host) host->Destroy();
        gui::ProcessPendingEvents();
        dispatcher.reset();
        themeOverride.reset();
    }

    ComposerPaneContext Context() {
        ComposerPaneContext context{store,
                                    [this] {
                                        ++sends;
                                        return !sendRefused;
                                    },
                                    profile,
                                    *dispatcher,
                                    prompts,
                                    [this] { return paused; },
                                    [this] { ++submitterSent; },
                                    [] { return CaptureRoute{}; },
                                    {}};
        return context;
    }

    CHttpSubmitterDlg* OpenPane() {
        pane = CreateComposerPane(Context());
        EXPECT_TRUE(pane->CreatePane(host, "Composer", kComposerPaneId));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(pane->Dialog(), 1, wxEXPAND);
        host->SetSizer(sizer);
        host->Show();
        host->Layout();
        gui::ProcessPendingEvents();
        return pane->Dialog();
    }

    bool WaitUntilIdle(CHttpSubmitterDlg* dlg) {
        return Pump([&] { return !dlg->IsSending(); }, 30s);
    }

    test::MemoryProfile profile;
    test::MemoryProfile themeProfile;
    AppTheme theme{&themeProfile};
    std::unique_ptr<AppTheme::ScopedOverride> themeOverride;
    RulesStore store;
    test::ScriptedPrompts prompts;
    wxFrame* host = nullptr;
    std::unique_ptr<WxUiDispatcher> dispatcher;
    std::unique_ptr<CPaneHttpSubmitter> pane;
    int sends = 0;
    bool sendRefused = false;
    int submitterSent = 0;
    bool paused = false;
};

TEST_F(ComposerPaneTest, StartsFromTheStoredRequestAndUpperCasesTheMethod) {
    store.Catalog.ComposerRequest.Method = "PUT";
    store.Catalog.ComposerRequest.Url = "http://stored.example/x";
    store.Catalog.ComposerRequest.Header = "Accept: */*\r\n";
    store.Catalog.ComposerRequest.Content = "abc";
    profile.ints[test::MemoryProfile::Key(kSection, "ProtocolMode")] = 2;
    CHttpSubmitterDlg* dlg = OpenPane();
    ASSERT_NE(dlg, nullptr);

    const ComposerForm shown = dlg->GetForm();
    EXPECT_EQ(shown.Method, "PUT");
    EXPECT_EQ(shown.Url, "http://stored.example/x");
    EXPECT_EQ(shown.Header, "Accept: */*\r\nContent-Length: 3\r\n");
    EXPECT_EQ(shown.Body, "abc");
    EXPECT_EQ(dlg->ProtocolMode(), 2);
    EXPECT_EQ(dlg->HeaderEditor()->GetLanguage(), kEditorLanguageHeaders);
    EXPECT_EQ(dlg->Tabs()->GetPageCount(), 2u);

    // What is typed into the method box shows in upper case.
    dlg->MethodBox()->SetValue("patch");
    EXPECT_EQ(dlg->GetForm().Method, "PATCH");

    dlg->ClearRequest();
    const ComposerForm cleared = dlg->GetForm();
    EXPECT_EQ(cleared.Method, "GET");
    EXPECT_EQ(cleared.Url, "http://");
    EXPECT_EQ(HeaderNames(cleared.Header), (std::vector<std::string>{"User-Agent", "Accept"}));
    EXPECT_EQ(cleared.Body, "");

    dlg->ChooseTemplate(static_cast<int>(RequestTemplate::RestApi));
    wxStyledTextCtrl* editor = dlg->HeaderEditor()->GetEditor();
    const wxColour back(GetRValue(dlg->HeaderEditor()->BackColor()), GetGValue(dlg->HeaderEditor()->BackColor()),
                        GetBValue(dlg->HeaderEditor()->BackColor()));
    EXPECT_EQ(test::WaitForPixel(editor, [](wxSize s) { return wxPoint(s.x - 30, s.y - 10); }, back), back)
        << "the header editor paints in its theme's background";
    EXPECT_TRUE(test::KeepScreenshot(host, "composer-pane"));
}

TEST_F(ComposerPaneTest, MenusFillTheRequest) {
    CHttpSubmitterDlg* dlg = OpenPane();
    std::unique_ptr<wxMenu> templates(CHttpSubmitterDlg::BuildTemplatesMenu());
    const std::pair<int, const char*> items[] = {
        {1, "REST API Call"}, {2, "SOAP API Call"}, {3, "Form Url Encoded"}, {4, "Flat Text"}, {5, "HTML"}};
    for (const auto& [id, caption] : items) EXPECT_EQ(templates->GetLabelText(id), caption);
    EXPECT_EQ(templates->GetMenuItemCount(), 7u) << "two separators";
    std::unique_ptr<wxMenu> agents(CHttpSubmitterDlg::BuildUserAgentMenu());
    EXPECT_EQ(agents->GetMenuItemCount(), 8u);
    EXPECT_EQ(agents->GetLabelText(8), "Corvane");
    std::unique_ptr<wxMenu> types(CHttpSubmitterDlg::BuildContentTypeMenu());
    EXPECT_EQ(types->GetLabelText(6), "Form Multipart Data");

    dlg->ChooseTemplate(1);
    ComposerForm form = dlg->GetForm();
    EXPECT_EQ(form.Method, "POST");
    EXPECT_EQ(HeaderNames(form.Header), (std::vector<std::string>{"User-Agent", "Accept", "Content-Type", "Host",
                                                                   "Connection", "Content-Length"}));
    dlg->Tabs()->SetSelection(1);  // the body tab takes the language of the content type
    gui::ProcessPendingEvents();
    EXPECT_EQ(dlg->BodyEditor()->GetLanguage(), kEditorLanguageJson);

    // A preset replaces its header in place; no choice changes nothing.
    dlg->ChooseUserAgent(8);
    dlg->ChooseContentType(6);
    dlg->ChooseContentType(0);
    form = dlg->GetForm();
    EXPECT_EQ(HeaderNames(form.Header)[0], "User-Agent");
    EXPECT_NE(form.Header.find("User-Agent: Corvane\r\n"), std::string::npos) << form.Header;
    EXPECT_NE(form.Header.find("Content-Type: multipart/form-data; boundary=__corvane__\r\n"), std::string::npos);

    // Back on the header tab the length follows the body as edited.
    dlg->BodyEditor()->SetText("12345678", kEditorLanguagePlain);
    dlg->Tabs()->SetSelection(0);
    gui::ProcessPendingEvents();
    EXPECT_NE(dlg->GetForm().Header.find("Content-Length: 8\r\n"), std::string::npos);
}

TEST_F(ComposerPaneTest, ASendReachesTheOriginAsComposedAndSelectsTheCapture) {
    e2e::RecordingOrigin origin;
    ASSERT_TRUE(origin.Start());
    CHttpSubmitterDlg* dlg = OpenPane();
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port) + "/echo?q=1";
    ComposerForm form;
    form.Method = "post";
    form.Url = "  " + url;
    form.Header = "X-One: 1\r\nHost: stale.example\r\nX-Empty:\r\n";
    form.Body = "hello";
    dlg->SetForm(form);
    dlg->SetProtocolMode(1);

    dlg->OnSend();
    EXPECT_FALSE(dlg->Button(kComposerSendId)->IsEnabled());
    EXPECT_FALSE(dlg->Button(kComposerClearId)->IsEnabled());
    ASSERT_TRUE(WaitUntilIdle(dlg));
    EXPECT_TRUE(dlg->Button(kComposerSendId)->IsEnabled());
    EXPECT_TRUE(dlg->Button(kComposerClearId)->IsEnabled());
    EXPECT_NE(dlg->StatusText().find("HTTP/1.1"), std::string::npos) << dlg->StatusText();
    EXPECT_GE(dlg->StatusLine()->GetSize().y, dlg->StatusLine()->GetCharHeight()) << "a whole line of text shows";

    const std::vector<e2e::RecordedRequest> log = origin.Log();
    ASSERT_EQ(log.size(), 1u);
    const std::string hostPort = "127.0.0.1:" + std::to_string(origin.port);
    EXPECT_EQ(log[0].Method, "POST");
    EXPECT_EQ(log[0].Target, "/echo?q=1");
    EXPECT_EQ(log[0].Values("Host"), (std::vector<std::string>{hostPort})) << "the Host of the URL, not the stale one";
    EXPECT_EQ(log[0].Values("Content-Length"), (std::vector<std::string>{"5"}));
    EXPECT_EQ(log[0].Values("X-One"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(log[0].Values("X-Empty"), (std::vector<std::string>{""}));
    EXPECT_FALSE(log[0].Has("Expect"));
    EXPECT_FALSE(log[0].Has("Content-Type"));
    EXPECT_EQ(log[0].Body, "hello");

    // The editor shows what went out, the URL as typed; the request is kept
    // as the current one and the protocol choice in the profile.
    EXPECT_NE(dlg->GetForm().Header.find("Host: " + hostPort + "\r\n"), std::string::npos);
    EXPECT_EQ(dlg->GetForm().Url, "  " + url);
    EXPECT_EQ(store.Catalog.ComposerRequest.Content, "hello");
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(profile.GetProfileInt(kSection, "ProtocolMode"), 1);
    EXPECT_TRUE(Pump([&] { return submitterSent == 1; }, 5s)) << "the frame is asked to select the capture";

    // A refused request says why and brings the buttons back.
    form.Url = "ftp://files.example/";
    dlg->SetForm(form);
    dlg->OnSend();
    ASSERT_TRUE(WaitUntilIdle(dlg));
    EXPECT_FALSE(dlg->StatusText().empty());
    EXPECT_TRUE(dlg->Button(kComposerSendId)->IsEnabled());
    EXPECT_EQ(origin.Log().size(), 1u);
    // The send's thread posts its events in order, the end last: whatever it
    // posted before is in the queue now.
    gui::ProcessPendingEvents();
    EXPECT_EQ(submitterSent, 1) << "a failed send selects nothing";
}

TEST_F(ComposerPaneTest, APausedCaptureShowsWhyAndSendsNothing) {
    e2e::RecordingOrigin origin;
    ASSERT_TRUE(origin.Start());
    CHttpSubmitterDlg* dlg = OpenPane();
    paused = true;
    ComposerForm form;
    form.Url = "http://127.0.0.1:" + std::to_string(origin.port) + "/paused";
    dlg->SetForm(form);
    // The Send button as a user presses it.
    test::PressControl(*dlg->Button(kComposerSendId));
    ASSERT_TRUE(Pump([&] { return !prompts.boxes.empty(); }, 10s)) << "the press reached no send";
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, kComposerCapturePausedText);
    EXPECT_EQ(prompts.boxes[0].icon, gui::BoxIcon::Information);
    EXPECT_FALSE(dlg->IsSending());
    EXPECT_TRUE(dlg->Button(kComposerSendId)->IsEnabled());
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(store.Catalog.ComposerRequest.Url, "http://") << "nothing stored";
    // Refused before any send began: no thread is left that could reach the origin.
    EXPECT_TRUE(origin.Log().empty());
}

// Send pressed through the display takes the keyboard; disabled while its
// request is under way, it gets the keyboard back once the send is over, so
// Enter sends again.
TEST_F(ComposerPaneTest, EnterAfterASendSendsAgain) {
    e2e::RecordingOrigin origin;
    ASSERT_TRUE(origin.Start());
    CHttpSubmitterDlg* dlg = OpenPane();
    ComposerForm form;
    form.Url = "http://127.0.0.1:" + std::to_string(origin.port) + "/again";
    dlg->SetForm(form);
    test::PressControl(*dlg->Button(kComposerSendId));
    ASSERT_TRUE(Pump([&] { return origin.Log().size() == 1u && !dlg->IsSending(); }, 30s)) << "the press sent nothing";
    gui::ProcessPendingEvents();
    EXPECT_EQ(wxWindow::FindFocus(), dlg->Button(kComposerSendId)) << "Send did not get the keyboard back";
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
    EXPECT_TRUE(Pump([&] { return origin.Log().size() == 2u && !dlg->IsSending(); }, 30s)) << "Enter sent nothing";
}

// At the pane's narrowest, the status after a send shows whole: the buttons
// of its row are not laid over its end.
TEST_F(ComposerPaneTest, TheStatusAfterASendIsNotCutByTheButtons) {
    e2e::RecordingOrigin origin;
    ASSERT_TRUE(origin.Start());
    CHttpSubmitterDlg* dlg = OpenPane();
    host->SetClientSize(dlg->FromDIP(kComposerMinTrackWidth), host->GetClientSize().y);
    host->Layout();
    ComposerForm form;
    form.Url = "http://127.0.0.1:" + std::to_string(origin.port) + "/status";
    dlg->SetForm(form);
    dlg->OnSend();
    ASSERT_TRUE(WaitUntilIdle(dlg));
    gui::ProcessPendingEvents();
    ASSERT_NE(dlg->StatusText().find("Finished receiving"), std::string::npos) << dlg->StatusText();
    const wxRect status = dlg->StatusLine()->GetRect();
    // Its whole width, or the pane's less its margins where the text is wider.
    const int text = dlg->StatusLine()->GetTextExtent(dlg->StatusLine()->GetLabel()).x;
    EXPECT_GE(status.width, std::min(text, dlg->GetClientSize().x - dlg->FromDIP(12))) << dlg->StatusText();
    for (int id : {kComposerTemplatesId, kComposerUserAgentId, kComposerContentTypeId, kComposerSaveId, kComposerLoadId,
                   kComposerOptionsId})
        EXPECT_FALSE(status.Intersects(dlg->Button(id)->GetRect())) << "button " << id << " lies over the status";
}

TEST_F(ComposerPaneTest, PopupsSaveListLoadAndDeleteNamedRequests) {
    CHttpSubmitterDlg* dlg = OpenPane();
    ComposerForm first;
    first.Method = "POST";
    first.Url = "http://api.example/v1";
    first.Header = "Content-Type: text/plain\r\nContent-Length: 3\r\n";
    first.Body = "one";
    dlg->SetForm(first);

    auto save = [&](const std::string& name) {
        dlg->OnSave();
        CHttpSubmitterSaveDlg* popup = dlg->SavePopup();
        if (!popup) return std::string("no pop-up");
        const std::string offered = popup->NameBox()->GetValue().utf8_string();
        popup->NameBox()->ChangeValue(wxString::FromUTF8(name));
        popup->Confirm();
        gui::ProcessPendingEvents();
        return offered;
    };

    // The Save button as a user presses it.
    test::PressControl(*dlg->Button(kComposerSaveId));
    ASSERT_TRUE(Pump([&] { return dlg->SavePopup() != nullptr; }, 10s)) << "the press opened no pop-up";
    CHttpSubmitterSaveDlg* popup = dlg->SavePopup();
    EXPECT_EQ(popup->NameBox()->GetValue(), "api.example") << "the URL's host is offered";
    const wxRect button = dlg->Button(kComposerSaveId)->GetScreenRect();
    const wxRect placed = popup->GetScreenRect();
    EXPECT_EQ(placed.GetRight(), button.GetRight()) << "stands against its button";
    EXPECT_EQ(placed.GetBottom() + 1, button.GetTop());
    popup->NameBox()->ChangeValue("Api");
    popup->Confirm();
    EXPECT_TRUE(Pump([&] { return dlg->SavePopup() == nullptr; }, 2s)) << "the pop-up goes after OK";
    EXPECT_EQ(SavedNames(store), (std::vector<std::string>{"Api"}));

    ComposerForm second = first;
    second.Body = "two";
    dlg->SetForm(second);
    save("Api");
    EXPECT_EQ(SavedNames(store), (std::vector<std::string>{"Api", "Api (2)"}));
    save("api");  // the same request again: already kept, nothing said
    EXPECT_EQ(SavedNames(store), (std::vector<std::string>{"Api", "Api (2)"}));
    EXPECT_EQ(dlg->StatusText(), "");
    ComposerForm big = first;
    big.Body = std::string(4097, 'x');
    dlg->SetForm(big);
    save("Big");
    EXPECT_EQ(dlg->StatusText(), "Request body is too large to save (limit 4 KB).");
    EXPECT_EQ(SavedNames(store), (std::vector<std::string>{"Api", "Api (2)"}));
    const int sendsAfterSaves = sends;
    EXPECT_EQ(sendsAfterSaves, 2);

    dlg->ClearRequest();
    // The Load button as a user presses it.
    test::PressControl(*dlg->Button(kComposerLoadId));
    ASSERT_TRUE(Pump([&] { return dlg->LoadPopup() != nullptr; }, 10s)) << "the press opened no pop-up";
    CHttpSubmitterLoadDlg* load = dlg->LoadPopup();
    ASSERT_EQ(load->List()->Rows().size(), 2u);
    EXPECT_EQ(load->List()->Rows()[1].Name, "Api (2)");
    EXPECT_EQ(load->List()->GetSelection(), 0) << "the first row is selected";
    EXPECT_TRUE(test::KeepScreenshot(load, "composer-load-popup"));
    load->List()->SetSelection(1);
    load->LoadSelected();
    const ComposerForm loaded = dlg->GetForm();
    EXPECT_EQ(loaded.Method, second.Method);
    EXPECT_EQ(loaded.Url, second.Url);
    EXPECT_EQ(loaded.Header, second.Header);
    EXPECT_EQ(loaded.Body, "two");

    // The list changed under an open pop-up: its row still finds its request.
    dlg->OnLoad();
    load = dlg->LoadPopup();
    ASSERT_NE(load, nullptr);
    store.Catalog.SavedRequests.erase(store.Catalog.SavedRequests.begin());
    dlg->ClearRequest();
    load->List()->SetSelection(1);
    load->LoadSelected();
    EXPECT_EQ(dlg->GetForm().Body, "two");

    // Delete keeps the pop-up open and takes the row and the request away.
    store.Catalog.SavedRequests.insert(store.Catalog.SavedRequests.begin(), GetCurrentRequest(first, "Api"));
    dlg->OnLoad();
    load = dlg->LoadPopup();
    ASSERT_NE(load, nullptr);
    load->List()->SetSelection(0);
    load->DeleteSelected();
    gui::ProcessPendingEvents();
    ASSERT_EQ(dlg->LoadPopup(), load);
    EXPECT_EQ(load->List()->Rows().size(), 1u);
    EXPECT_EQ(SavedNames(store), (std::vector<std::string>{"Api (2)"}));
    EXPECT_EQ(sends, sendsAfterSaves + 1);
}

// A delete the service side does not take (the catalog could not be sent)
// leaves the row in the list and the request saved; the status line says why.
TEST_F(ComposerPaneTest, ARefusedDeleteKeepsTheRowAndTheRequest) {
    SavedRequest a, b;
    a.Name = "Api";
    a.Url = "http://a.example/";
    b.Name = "Other";
    b.Url = "http://b.example/";
    store.Catalog.SavedRequests = {a, b};
    CHttpSubmitterDlg* dlg = OpenPane();
    dlg->OnLoad();
    CHttpSubmitterLoadDlg* load = dlg->LoadPopup();
    ASSERT_NE(load, nullptr);
    sendRefused = true;
    load->List()->SetSelection(0);
    load->DeleteSelected();
    gui::ProcessPendingEvents();
    ASSERT_EQ(dlg->LoadPopup(), load);
    ASSERT_EQ(load->List()->Rows().size(), 2u) << "the row stays while the request is still saved";
    EXPECT_EQ(load->List()->Rows()[0].Name, "Api");
    EXPECT_EQ(SavedNames(store), (std::vector<std::string>{"Api", "Other"}));
    EXPECT_FALSE(dlg->StatusText().empty());

    sendRefused = false;
    load->List()->SetSelection(0);
    load->DeleteSelected();
    ASSERT_EQ(load->List()->Rows().size(), 1u);
    EXPECT_EQ(load->List()->Rows()[0].Name, "Other");
    EXPECT_EQ(SavedNames(store), (std::vector<std::string>{"Other"}));
}

TEST_F(ComposerPaneTest, APaneClosedWithItsPopupsOpenOrGoingLeavesNothingBehind) {
    SavedRequest r;
    r.Name = "Api";
    store.Catalog.SavedRequests = {r};
    CHttpSubmitterDlg* dlg = OpenPane();
    dlg->OnLoad();
    dlg->OnSave();
    ASSERT_NE(dlg->LoadPopup(), nullptr);
    ASSERT_NE(dlg->SavePopup(), nullptr);
    pane->DestroyPane();
    gui::ProcessPendingEvents();

    // A pop-up that is already on its way out when the pane goes.
    dlg = OpenPane();
    dlg->OnSave();
    ASSERT_NE(dlg->SavePopup(), nullptr);
    dlg->SavePopup()->NameBox()->ChangeValue("Other");
    dlg->SavePopup()->Confirm();
    pane->DestroyPane();
    gui::ProcessPendingEvents();
    EXPECT_EQ(SavedNames(store).size(), 2u);
}

TEST_F(ComposerPaneTest, TheDarkThemeDarkensTheEditorsAndMarksTheLoadListInBlueGrey) {
    ASSERT_TRUE(theme.SetTheme(kThemeDark));
    CHttpSubmitterDlg* dlg = OpenPane();
    const COLORREF editorBack = dlg->HeaderEditor()->BackColor();
    EXPECT_LT(GetRValue(editorBack) + GetGValue(editorBack) + GetBValue(editorBack), 3u * 96) << "a dark editor";
    const wxColour back(GetRValue(editorBack), GetGValue(editorBack), GetBValue(editorBack));
    EXPECT_EQ(test::WaitForPixel(
                  dlg->HeaderEditor()->GetEditor(), [](wxSize s) { return wxPoint(s.x - 30, s.y - 10); }, back),
              back);
    EXPECT_TRUE(test::KeepScreenshot(host, "composer-pane-dark"));
    SavedRequest r;
    r.Name = "Api";
    r.Method = "GET";
    r.Url = "http://a.example/";
    store.Catalog.SavedRequests = {r};
    dlg->OnLoad();
    CHttpSubmitterLoadDlg* load = dlg->LoadPopup();
    ASSERT_NE(load, nullptr);
    const wxColour blueGrey(0x33, 0x55, 0x77);
    EXPECT_EQ(test::WaitForPixel(load->List(), [](wxSize) { return wxPoint(2, 2); }, blueGrey), blueGrey);
    EXPECT_TRUE(test::KeepScreenshot(load, "composer-load-popup-dark"));
}

// Send, the composer's action button, takes the theme's disabled face while
// a send is under way, and its own face again once enabled, in both themes.
TEST_F(ComposerPaneTest, TheSendButtonTakesTheThemesDisabledColours) {
    CHttpSubmitterDlg* dlg = OpenPane();
    gui::FlatButton* send = dlg->Button(kComposerSendId);
    ASSERT_NE(send, nullptr);
    for (int t : {kThemeDark, kThemeLight}) {
        SCOPED_TRACE(t == kThemeDark ? "dark" : "light");
        ASSERT_TRUE(theme.SetTheme(t));
        dlg->ApplyTheme();
        // Dark: disabled on the pane's own background, enabled a little
        // lighter; light: the light look's faces.
        const COLORREF paneBack = dlg->BackColor();
        send->Enable(false);
        const wxColour disabled = gui::ToColour(t == kThemeDark ? paneBack : HtmlColor(0xF4F4F4));
        EXPECT_EQ(test::MostCommonOnMiddleLine(send, disabled), disabled) << "a disabled Send";
        EXPECT_TRUE(test::KeepScreenshot(host, t == kThemeDark ? "composer-send-disabled-dark"
                                                               : "composer-send-disabled-light"));
        send->Enable(true);
        const wxColour face = gui::ToColour(t == kThemeDark ? Lighten(paneBack, 0.08) : HtmlColor(0xFDFDFD));
        EXPECT_EQ(test::MostCommonOnMiddleLine(send, face), face) << "an enabled Send";
    }
}

TEST_F(ComposerPaneTest, EditAndSubmitFillsThePaneFromTheSelectedTransaction) {
    OpenPane();
    TransactionRecord record;
    record.Url = "http://h.example:8080/a?b=1";
    record.Request.HeaderText = "DELETE /a?b=1 HTTP/1.1\r\nHost: h.example:8080\r\nX-K: v\r\n\r\n";
    ASSERT_EQ(record.Request.AddBlockCopy(1, "body", 4, 0), 0);
    RowEntry row{1, &record, nullptr};
    pane->ShowTransaction(&row, 1);
    const ComposerForm form = pane->Dialog()->GetForm();
    EXPECT_EQ(form.Method, "DELETE");
    EXPECT_EQ(form.Url, record.Url);
    EXPECT_EQ(form.Header, "Host: h.example:8080\r\nX-K: v\r\nContent-Length: 4\r\n");
    EXPECT_EQ(form.Body, "body");
    pane->ShowTransaction(nullptr, 1);
    EXPECT_EQ(pane->Dialog()->GetForm(), form) << "no row changes nothing";
}

TEST_F(ComposerPaneTest, ClosingThePaneDuringALargeDownloadEndsTheTransfer) {
    e2e::RecordingOrigin origin;
    ASSERT_TRUE(origin.Start());
    CHttpSubmitterDlg* dlg = OpenPane();
    ComposerForm form;
    form.Url = "http://127.0.0.1:" + std::to_string(origin.port) + "/big/4000000000";
    dlg->SetForm(form);
    dlg->OnSend();
    ASSERT_TRUE(dlg->IsSending());
    ASSERT_TRUE(Pump([&] { return dlg->StatusText().find("Receiv") != std::string::npos; }, 10s))
        << dlg->StatusText();
    pane->DestroyPane();
    EXPECT_EQ(pane->Dialog(), nullptr);
    // The pane waited for the send's thread to end; what it posted last is
    // in the queue and finds no pane.
    gui::ProcessPendingEvents();

    // The same with the whole window closed under a fresh pane.
    dlg = OpenPane();
    dlg->SetForm(form);
    dlg->OnSend();
    ASSERT_TRUE(Pump([&] { return dlg->StatusText().find("Receiv") != std::string::npos; }, 10s));
    host->Destroy();
    host = nullptr;
    gui::ProcessPendingEvents();
    EXPECT_EQ(pane->Dialog(), nullptr);
}

// Typed into the address field through the display, then selected with
// Ctrl+A: the field shows the keys and the selection is offered to other
// programs as the primary selection. That offer is the toolkit's copy of the
// text, which the program gives up when it ends; when it does not, the leak
// check at this program's end fails the run.
TEST_F(ComposerPaneTest, AnAddressTypedAndSelectedIsShownAndOffered) {
    CHttpSubmitterDlg* dlg = OpenPane();
    wxStyledTextCtrl* url = dlg->UrlEditor()->GetEditor();
    test::PressControl(*url);
    ASSERT_TRUE(Pump([&] { return wxWindow::FindFocus() == url; })) << "the click gave the field no focus";
    const std::string typed = "http://typed.test/a?b=1";
    wxUIActionSimulator sim;
    sim.Char('a', wxMOD_CONTROL);
    sim.Text(typed.c_str());
    EXPECT_TRUE(Pump([&] { return dlg->UrlEditor()->GetText() == typed; })) << dlg->UrlEditor()->GetText();

    sim.Char('a', wxMOD_CONTROL);
    EXPECT_TRUE(Pump([&] { return url->GetSelectedText().utf8_string() == typed; }))
        << url->GetSelectedText().utf8_string();
    // Read back as a middle-click elsewhere would.
    wxTextDataObject offered;
    wxTheClipboard->UsePrimarySelection(true);
    const bool opened = wxTheClipboard->Open();
    const bool read = opened && wxTheClipboard->GetData(offered);
    if (opened) wxTheClipboard->Close();
    wxTheClipboard->UsePrimarySelection(false);
    ASSERT_TRUE(read) << "nothing is offered as the primary selection";
    EXPECT_EQ(offered.GetText().utf8_string(), typed);
}

class ComposerSettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override { CORVANE_REQUIRE_DISPLAY(); }
    void TearDown() override {
        if (dialog) dialog->DestroyDialog();
        gui::ProcessPendingEvents();
    }
    CHTTPSubmitterSettingsDlg* Open() {
        if (dialog) dialog->DestroyDialog();
        dialog = new CHTTPSubmitterSettingsDlg(profile);
        EXPECT_TRUE(dialog->Create(nullptr));
        dialog->ShowDialog(true);
        gui::ProcessPendingEvents();
        return dialog;
    }
    void ClickRadio(int mode) {
        wxRadioButton* radio = dialog->ProxyRadio(mode);
        radio->SetValue(true);
        wxCommandEvent click(wxEVT_RADIOBUTTON, radio->GetId());
        click.SetEventObject(radio);
        click.SetInt(1);
        radio->GetEventHandler()->ProcessEvent(click);
    }
    int Stored(const char* entry) { return profile.GetProfileInt(kSection, entry).value_or(-100); }

    test::MemoryProfile profile;
    CHTTPSubmitterSettingsDlg* dialog = nullptr;
};

TEST_F(ComposerSettingsDialogTest, AnEmptyProfileShowsTheDefaultsAndARadioClickIsKeptAtOnce) {
    Open();
    EXPECT_TRUE(dialog->ProxyRadio(0)->GetValue());
    EXPECT_EQ(dialog->PortBox()->GetValue(), "80");
    EXPECT_TRUE(dialog->RedirectBox()->GetValue());
    EXPECT_FALSE(dialog->AuthBox()->GetValue());
    EXPECT_FALSE(dialog->CookiesBox()->IsShown());
    EXPECT_FALSE(dialog->ServerBox()->IsEnabled());
    EXPECT_FALSE(dialog->PortBox()->IsEnabled());
    EXPECT_TRUE(test::KeepScreenshot(dialog->GetHostDialog(), "composer-settings"));
    const wxColour disabledText = dialog->PortBox()->GetForegroundColour();

    ClickRadio(2);
    EXPECT_NE(dialog->PortBox()->GetForegroundColour(), disabledText) << "the boxes no longer look disabled";
    EXPECT_EQ(Stored("ProxyMode"), 2) << "kept before OK or Cancel";
    EXPECT_TRUE(dialog->ServerBox()->IsEnabled());
    EXPECT_TRUE(dialog->PortBox()->IsEnabled());
    dialog->ServerBox()->ChangeValue("proxy.local");
    dialog->PortBox()->ChangeValue("abc");
    dialog->RedirectBox()->SetValue(false);
    dialog->AuthBox()->SetValue(true);
    dialog->OnOk();
    EXPECT_EQ(profile.GetProfileString(kSection, "ProxyServer"), "proxy.local");
    EXPECT_EQ(Stored("ProxyPort"), 0) << "letters read as 0";
    EXPECT_EQ(Stored("Redirect"), 0);
    EXPECT_EQ(Stored("Auth"), 1);

    // An emptied server keeps the one saved before; no proxy disables the fields.
    Open();
    EXPECT_TRUE(dialog->ProxyRadio(2)->GetValue());
    EXPECT_EQ(dialog->ServerBox()->GetValue(), "proxy.local");
    dialog->ServerBox()->ChangeValue("");
    ClickRadio(1);
    EXPECT_EQ(Stored("ProxyMode"), 1);
    EXPECT_FALSE(dialog->ServerBox()->IsEnabled());
    dialog->OnOk();
    EXPECT_EQ(profile.GetProfileString(kSection, "ProxyServer"), "proxy.local");
}

TEST_F(ComposerSettingsDialogTest, AStoredModeOfNoChoiceIsNotOverwrittenByOk) {
    profile.ints[test::MemoryProfile::Key(kSection, "ProxyMode")] = 7;
    Open();
    dialog->OnOk();
    EXPECT_EQ(Stored("ProxyMode"), 7);
    EXPECT_EQ(Stored("ProxyPort"), 80);
}

}  // namespace
}  // namespace corvane
