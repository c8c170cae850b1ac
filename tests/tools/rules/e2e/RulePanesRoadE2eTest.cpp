// The rules road through the windows: the real service, the desktop side in
// this process holding the gate, the rule editors, list panes and profiles
// dialog on a virtual display, loopback origins and curl through the proxy.
// Every rule is typed into its editor and saved with its Save button.

// The rule windows first: their grid field names come before any other Status.
#include "ui/tools/rules/gui/RuleEditorDlgs.h"
#include "ui/tools/rules/gui/RuleListPanes.h"
#include "ui/tools/rules/gui/RulesProfilesDlg.h"

#include <wx/frame.h>

#include <deque>

#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "tools/rules/gui/RulePaneGuiSupport.h"
#include "toolkit/MemoryProfile.h"
#include "ui/toolkit/AppTheme.h"
#include "rules/SettingsXmlFormat.h"
#include "ui/tools/core/SettingsDocumentSend.h"
#include "e2e/DesktopSideRoad.h"
#include "e2e/RulesRoadPeers.h"

namespace corvane::e2e {
namespace {

using namespace std::chrono_literals;

// The frame's part for this road: sends go to the service's settings queue.
class ServiceFrameHost : public test::RecordingFrameHost {
public:
    ServiceFrameHost(test::ScriptedPrompts& prompts, CaptureHarness& harness)
        : RecordingFrameHost(prompts, harness.rules()), harness_(harness) {}
    bool SendCatalog() override {
        RecordingFrameHost::SendCatalog();
        return SendRulesCatalogToService(harness_.rules(), harness_.settingsQueue());
    }

private:
    CaptureHarness& harness_;
};

class RulePanesRoad : public DesktopSideRoad {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ProgramExists("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
        ASSERT_TRUE(StartService());
        originA = StartOrigin("origin-a");
        ASSERT_NE(originA, 0);
        ASSERT_TRUE(StartDesktopSide());
        host_ = std::make_unique<ServiceFrameHost>(prompts_, *harness_);
        frame_ = new wxFrame(nullptr, wxID_ANY, "rules road", wxPoint(20, 20), wxSize(600, 480));
        frame_->Show();
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        gui::ProcessPendingEvents();
        DesktopSideRoad::TearDown();
    }

    uint16_t StartOrigin(const std::string& name) {
        Child child = Keep(Spawn({"python3", CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey,
                                  "--name", name}));
        unsigned port = 0;
        std::sscanf(ReadLine(child.out, 30s).c_str(), "ports %u", &port);
        return static_cast<uint16_t>(port);
    }

    // An editor or pane placed in the frame's one pane host.
    template <class Window>
    Window* Place(Window* window) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(window, 1, wxEXPAND);
        paneHost_->SetSizer(sizer, true);
        paneHost_->Layout();
        test::Settle(5);
        return window;
    }
    template <class Editor>
    Editor* OpenEditor() {
        NewPaneHost();
        auto* editor = new Editor(rules(), *host_, prompts_);
        EXPECT_TRUE(editor->Create(paneHost_, 1200));
        return Place(editor);
    }
    CPaneBaseGridDlg* OpenList(RuleKind kind) {
        NewPaneHost();
        return Place(CreateRuleListPane(kind, paneHost_, 1144, rules(), *host_));
    }
    void NewPaneHost() {
        if (paneHost_) paneHost_->Destroy();
        paneHost_ = new wxPanel(frame_);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(paneHost_, 1, wxEXPAND);
        frame_->SetSizer(sizer, true);
        frame_->Layout();
    }
    RuleEditRequest NewRequest(int32_t id) { return {catalog().ActiveId, id, catalog().CatalogRevision}; }
    void Click(wxWindow* button) { test::ClickAt(button, wxPoint(button->GetSize().x / 2, button->GetSize().y / 2)); }

    RulesStore& rules() { return harness_->rules(); }
    RulesCatalog& catalog() { return harness_->rules().Catalog; }

    // The service confirmed the store's revision and saved what the store holds.
    ::testing::AssertionResult Confirmed() {
        const uint64_t revision = catalog().CatalogRevision, generation = catalog().ActiveGeneration;
        const bool answered = Pump(
            [&] {
                for (const auto& a : harness_->SettingsAnswers())
                    if (a.Kind == 1 && a.Status == 0 && a.AuthoritativeRevision == revision &&
                        a.ActiveGeneration == generation)
                        return true;
                return false;
            },
            20s);
        if (!answered) return ::testing::AssertionFailure() << "the service never confirmed revision " << revision;
        if (test::ReadFile(GetSettingsFilePath(RunMode::Embedded)) != catalog().ToXmlText())
            return ::testing::AssertionFailure() << "settings.xml differs from the store";
        return ::testing::AssertionSuccess();
    }

    Fetched Fetch(const std::string& url) { return ParseFetched(RunProgram(FetchArgs(proxyUrl(), url), 60s).out); }
    std::string Echo(uint16_t port, const std::string& path) { return EchoUrl(port, path); }
    bool Captured(const std::string& urlPart) {
        return Pump([&] { return HoldsRecordOf(harness_->store(), urlPart, true); }, 10s);
    }
    bool EverCaptured(const std::string& urlPart) { return HoldsRecordOf(harness_->store(), urlPart, false); }

    test::MemoryProfile profile_;
    AppTheme theme_{&profile_};
    AppTheme::ScopedOverride use_{theme_};
    test::ScriptedPrompts prompts_;
    std::unique_ptr<ServiceFrameHost> host_;
    wxFrame* frame_ = nullptr;
    wxPanel* paneHost_ = nullptr;
    uint16_t originA = 0;
};

TEST_F(RulePanesRoad, AutoResponderSavedInItsEditorThenSwitchedOffInItsList) {
    auto* editor = OpenEditor<CAutoResponderRuleDlg>();
    editor->BeginNewRule({}, NewRequest(0));
    test::TypeText(editor->NameBox(), "teapot");
    test::TypeText(editor->UrlBox(), Echo(originA, "/canned").c_str());
    test::TypeText(editor->StatusBox(), "418 I'm a teapot");
    editor->Tabs()->SetSelection(1);
    SetRuleEditorText(editor->BodyEditor(), "short and stout");
    Click(editor->SaveButton());
    ASSERT_EQ(prompts_.boxes.size(), 0u) << prompts_.boxes.back().text;
    ASSERT_TRUE(Confirmed());
    Fetched canned = Fetch(Echo(originA, "/canned"));
    EXPECT_EQ(canned.status, 418) << canned.head;
    EXPECT_EQ(canned.body, "short and stout");

    const int32_t ruleId = editor->Presenter().Request().RuleId;
    CPaneBaseGridDlg* list = OpenList(RuleKind::AutoResponder);  // the editor's pane goes
    const int row = list->Grid()->RowOfRule(ruleId);
    ASSERT_GT(row, 0);
    const wxRect box = list->Grid()->CellToRect(row, CRulesGrid::kCheckColumn);
    test::ClickAt(list->Grid()->GetGridWindow(),
                  list->Grid()->CalcScrolledPosition(wxPoint(box.x + box.width / 2, box.y + box.height / 2)));
    ASSERT_TRUE(Confirmed());
    EXPECT_EQ(Fetch(Echo(originA, "/canned")).status, 200);
    EXPECT_EQ(OriginSeen(originA), "/canned\n");
}

TEST_F(RulePanesRoad, AModifierRowTypedIntoItsTableReachesTheOrigin) {
    auto* editor = OpenEditor<CHttpModifierRuleDlg>();
    editor->BeginNewRule({}, NewRequest(0));
    test::TypeText(editor->NameBox(), "tag");
    test::TypeText(editor->UrlBox(), Echo(originA, "/modify").c_str());
    test::EditCell(editor->Table(0)->GetGrid(), 0, 0, "APPEND");
    test::EditCell(editor->Table(0)->GetGrid(), 0, 1, "X-Corvane-Test");
    test::EditCell(editor->Table(0)->GetGrid(), 0, 2, "on");
    Click(editor->SaveButton());
    ASSERT_TRUE(Confirmed());
    const Fetched r = Fetch(Echo(originA, "/modify"));
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("X-Corvane-Test: on"), std::string::npos) << r.body;
}

TEST_F(RulePanesRoad, AFilterRuleSavedInItsEditorHidesItsRequest) {
    auto* editor = OpenEditor<CHttpFilterRuleDlg>();
    editor->BeginNewRule({}, NewRequest(-1));
    test::TypeText(editor->NameBox(), "hide");
    editor->UrlMatch()->SetSelection(1);
    test::TypeText(editor->UrlBox(), "/hidden");
    Click(editor->SaveButton());
    ASSERT_TRUE(Confirmed());
    EXPECT_EQ(Fetch(Echo(originA, "/hidden")).status, 200);
    EXPECT_EQ(Fetch(Echo(originA, "/visible")).status, 200);
    ASSERT_TRUE(Captured("/visible"));
    EXPECT_FALSE(EverCaptured("/hidden"));
}

TEST_F(RulePanesRoad, AnIpv6FilterTypedAsColonColonOneHidesAnIpv6Request) {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
    Peer v6 = StartPeer({"python3", "-c", kIpv6OkServer});
    ASSERT_NE(v6.port, 0);
    auto* editor = OpenEditor<CHttpFilterRuleDlg>();
    editor->BeginNewRule({}, NewRequest(-1));
    test::TypeText(editor->NameBox(), "v6");
    test::TypeText(editor->IpBox(), "::1");
    Click(editor->SaveButton());
    ASSERT_TRUE(Confirmed());
    EXPECT_EQ(catalog().ActiveProfile()->HttpFilterRules.back().IpAddr, "[::1]");
    const std::string v6Url = "http://[::1]:" + std::to_string(v6.port) + "/v6-hidden";
    EXPECT_EQ(Fetch(v6Url).status, 200);
    EXPECT_EQ(Fetch(Echo(originA, "/v4-visible")).status, 200);
    ASSERT_TRUE(Captured("/v4-visible"));
    EXPECT_FALSE(EverCaptured("/v6-hidden"));
}

TEST_F(RulePanesRoad, ACaptureOnlyRuleForCurlLeavesPythonUncaptured) {
    auto* editor = OpenEditor<CCaptureOnlyRuleDlg>();
    editor->BeginNewRule(NewRequest(-1), "", "");
    test::TypeText(editor->NameBox(), "curl only");
    test::TypeText(editor->AppBox(), "curl");
    Click(editor->SaveButton());
    ASSERT_TRUE(Confirmed());
    EXPECT_EQ(RunProgram({"python3", "-c", kProxiedPythonClient, proxyUrl(), Echo(originA, "/from-python")}, 60s).out, "200\n");
    EXPECT_EQ(Fetch(Echo(originA, "/from-curl")).status, 200);
    ASSERT_TRUE(Captured("/from-curl"));
    EXPECT_FALSE(EverCaptured("/from-python"));
}

TEST_F(RulePanesRoad, ATcpRedirectorRuleMovesAConnectionToAnotherOrigin) {
    const uint16_t originB = StartOrigin("origin-b");
    ASSERT_NE(originB, 0);
    auto* editor = OpenEditor<CTcpRedirectorRuleDlg>();
    editor->BeginNewRule({}, NewRequest(0));
    test::TypeText(editor->NameBox(), "a to b");
    test::TypeText(editor->FromBox(), ("127.0.0.1:" + std::to_string(originA)).c_str());
    test::TypeText(editor->ToBox(), ("127.0.0.1:" + std::to_string(originB)).c_str());
    Click(editor->SaveButton());
    ASSERT_TRUE(Confirmed());
    EXPECT_EQ(Fetch(Echo(originA, "/moved")).status, 200);
    EXPECT_EQ(OriginSeen(originB), "/moved\n");
    EXPECT_EQ(OriginSeen(originA), "");
}

TEST_F(RulePanesRoad, ProfilesMadeInTheDialogReachTheServicesSettings) {
    auto* dialog = new CRulesProfilesDlg(rules(), *host_);
    ASSERT_TRUE(dialog->Create(frame_));
    dialog->ShowDialog();
    test::Settle(5);
    std::deque<std::string> names{"Work", "", "Play"};
    dialog->SetNameAsker([&](std::string_view, std::string_view initial) -> std::optional<std::string> {
        std::string name = names.front();
        names.pop_front();
        return name.empty() ? std::string(initial) : name;
    });
    auto settingsHold = [&](const std::string& name) {
        const std::string attribute = "Name=\"" + EscapeAttributeValue(name) + "\"";
        return test::ReadFile(GetSettingsFilePath(RunMode::Embedded)).find(attribute) != std::string::npos;
    };
    Click(dialog->NewButton());
    ASSERT_TRUE(Confirmed());
    EXPECT_TRUE(settingsHold("Work"));
    Click(dialog->CloneButton());
    ASSERT_TRUE(Confirmed());
    EXPECT_TRUE(settingsHold("Work (copy)"));
    Click(dialog->RenameButton());
    ASSERT_TRUE(Confirmed());
    EXPECT_TRUE(settingsHold("Play"));
    EXPECT_FALSE(settingsHold("Work (copy)"));
    prompts_.boxAnswer = gui::BoxAnswer::Ok;
    Click(dialog->DeleteButton());
    ASSERT_TRUE(Confirmed());
    EXPECT_FALSE(settingsHold("Play"));
    EXPECT_TRUE(settingsHold("Work"));
    dialog->DestroyDialog();
}

}  // namespace
}  // namespace corvane::e2e
