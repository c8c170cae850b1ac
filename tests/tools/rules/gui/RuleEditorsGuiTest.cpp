#include "ui/tools/rules/gui/RuleEditorDlgs.h"

#include <gtest/gtest.h>

#include <functional>

#include "ui/tools/rules/RuleKindDispatch.h"
#include "ui/tools/rules/gui/RuleListPanes.h"

#include "tools/rules/RulePaneFixtures.h"
#include "tools/rules/gui/RulePaneGuiSupport.h"
#include "toolkit/MemoryProfile.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ThemeColors.h"

namespace corvane {
namespace {

class RuleEditorsGuiTest : public test::RuleWindowTest {
protected:
    template <class Editor>
    Editor* Open(const char* title) {
        wxPanel* paneHost = NewPaneHost(title, wxSize(560, 460));
        auto* editor = new Editor(store_, host_, prompts_);
        EXPECT_TRUE(editor->Create(paneHost, 1200));
        ShowInPane(editor);
        return editor;
    }
    RuleEditRequest NewRequest(int32_t id) const { return {store_.Catalog.ActiveId, id, store_.Catalog.CatalogRevision}; }
    RulesProfile& Active() { return test::ActiveOf(store_); }
    // Pictures of the editor in both themes; they differ and neither is blank.
    void ScreenshotsInBothThemes(CRuleEditorPaneDlg* editor, const std::string& name) {
        const wxRect area(wxPoint(0, 0), frame_->GetClientSize());
        ASSERT_TRUE(theme_.SetTheme(kThemeLight).ok());
        editor->ApplyTheme();
        test::Settle(5);
        const std::string light = test::Pixels(frame_, area);
        EXPECT_GT(test::DistinctColours(frame_), 4u);
        EXPECT_TRUE(test::KeepScreenshot(frame_, "rule-editor-" + name + "-light"));
        ASSERT_TRUE(theme_.SetTheme(kThemeDark).ok());
        editor->ApplyTheme();
        test::Settle(5);
        EXPECT_GT(test::DistinctColours(frame_), 4u);
        EXPECT_NE(test::Pixels(frame_, area), light);
        EXPECT_TRUE(test::KeepScreenshot(frame_, "rule-editor-" + name + "-dark"));
    }
};

TEST_F(RuleEditorsGuiTest, FilterEditorSavesTypedFieldsAndRefusesABadAddress) {
    auto* editor = Open<CHttpFilterRuleDlg>("filter");
    editor->BeginNewRule({}, NewRequest(-1));
    test::TypeText(editor->NameBox(), "ipv6 loopback");
    test::TypeText(editor->MethodBox(), "GET");
    test::TypeText(editor->AppBox(), "curl");
    test::TypeText(editor->IpBox(), "example.com");
    Click(editor->SaveButton());
    ASSERT_EQ(prompts_.boxes.size(), 1u);
    EXPECT_EQ(prompts_.boxes[0].text, "The IP address is invalid.");
    EXPECT_TRUE(host_.sentRevisions.empty());
    editor->IpBox()->Clear();
    test::TypeText(editor->IpBox(), "::1");
    test::TypeText(editor->UrlBox(), "/v6");
    editor->UrlMatch()->SetSelection(1);
    Click(editor->SaveButton());
    ASSERT_EQ(Active().HttpFilterRules.size(), 4u);
    const HttpFilterRule& saved = Active().HttpFilterRules.back();
    EXPECT_EQ(saved.Name, "ipv6 loopback");
    EXPECT_EQ(saved.UrlMatch, 1);
    EXPECT_EQ(saved.Url, "/v6");
    EXPECT_EQ(saved.Method, "GET");
    EXPECT_EQ(saved.App, "curl");
    EXPECT_EQ(saved.IpAddr, "[::1]");
    EXPECT_EQ(host_.sentRevisions.size(), 1u);
    ASSERT_EQ(host_.done.size(), 1u);
    EXPECT_EQ(host_.done[0].first, kEditorHttpFilter);
    ScreenshotsInBothThemes(editor, "http-filter");
}

// The URL match combo takes the combo colours of each theme with the form,
// in every editor that has one.
TEST_F(RuleEditorsGuiTest, TheUrlMatchComboFollowsTheTheme) {
    auto* editor = Open<CHttpFilterRuleDlg>("filter");
    editor->BeginNewRule({}, NewRequest(-1));
    for (int theme : {kThemeDark, kThemeLight}) {
        SCOPED_TRACE(theme == kThemeDark ? "dark" : "light");
        ASSERT_TRUE(theme_.SetTheme(theme).ok());
        editor->ApplyTheme();
        ComboBoxColors colours;
        colours.SetTheme(theme);
        const wxColour field = gui::ToColour(colours.Back());
        EXPECT_EQ(test::MostCommonOnMiddleLine(editor->UrlMatch(), field), field);
        // The whole combo, frame and drop-down button too, reads dark in the
        // dark theme and light in the light one.
        const auto fits = [theme](int level) { return theme == kThemeDark ? level < 0x60 : level > 0xC0; };
        const int level = test::MeanLevel(editor->UrlMatch(), fits);
        EXPECT_TRUE(fits(level)) << "mean level " << level;
        EXPECT_EQ(editor->UrlMatch()->GetStringSelection(), "Exact match");
        EXPECT_TRUE(test::KeepScreenshot(frame_, theme == kThemeDark ? "rule-editor-url-match-dark"
                                                                     : "rule-editor-url-match-light"));
    }
}

TEST_F(RuleEditorsGuiTest, CaptureOnlyEditorBrowsesForAProgram) {
    auto* editor = Open<CCaptureOnlyRuleDlg>("capture only");
    editor->BeginNewRule(NewRequest(-1), "", "");
    prompts_.openAnswers.push_back(std::vector<std::string>{"/usr/bin/python3"});
    Click(editor->BrowseButton());
    EXPECT_EQ(editor->AppBox()->GetValue(), "python3");
    ASSERT_FALSE(prompts_.pickers.empty());
    EXPECT_EQ(prompts_.pickers.back().types.size(), 1u);
    test::TypeText(editor->NameBox(), "python only");
    Click(editor->SaveButton());
    ASSERT_EQ(Active().HttpFilterRules.size(), 4u);
    EXPECT_EQ(Active().HttpFilterRules.back().App, "python3");
    EXPECT_EQ(Active().HttpFilterRules.back().CaptureOnly, 1);
    ScreenshotsInBothThemes(editor, "capture-only");
}

TEST_F(RuleEditorsGuiTest, AutoResponderSavesAndKeepsInputWhenTheSendFails) {
    auto* editor = Open<CAutoResponderRuleDlg>("auto responder");
    editor->BeginNewRule({}, {store_.Catalog.ActiveId, 0, store_.Catalog.CatalogRevision});
    test::TypeText(editor->NameBox(), "canned");
    test::TypeText(editor->UrlBox(), "/canned");
    test::TypeText(editor->StatusBox(), "20x");
    Click(editor->SaveButton());
    ASSERT_FALSE(prompts_.boxes.empty());
    EXPECT_EQ(prompts_.boxes.back().text, "The status must begin with a three-digit code (100-999).");
    EXPECT_TRUE(host_.sentRevisions.empty());
    editor->StatusBox()->Clear();
    test::TypeText(editor->StatusBox(), "200 OK");
    editor->Tabs()->SetSelection(1);
    test::TypeText(editor->BodyEditor()->GetEditor(), "hello");
    host_.sendSucceeds = false;
    Click(editor->SaveButton());
    EXPECT_EQ(prompts_.boxes.back().text,
              "The settings change could not be sent to the Corvane service. Please try again.");
    EXPECT_EQ(Active().AutoResponderRules.size(), 3u);
    EXPECT_EQ(editor->NameBox()->GetValue(), "canned");  // the input stays
    EXPECT_EQ(RuleEditorText(editor->BodyEditor()), "hello");
    host_.sendSucceeds = true;
    Click(editor->SaveButton());
    ASSERT_EQ(Active().AutoResponderRules.size(), 4u);
    const AutoResponderRule& saved = Active().AutoResponderRules.back();
    EXPECT_EQ(saved.Name, "canned");
    EXPECT_EQ(saved.Url, "/canned");
    EXPECT_EQ(saved.ResponseHeader, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n");
    EXPECT_EQ(saved.ResponseContent, "hello");
    EXPECT_EQ(host_.resets, 1);
    ScreenshotsInBothThemes(editor, "auto-responder");
}

TEST_F(RuleEditorsGuiTest, HighlightingEditorShowsItsFieldsByModeAndSavesColours) {
    auto* editor = Open<CHighlightingRuleDlg>("highlighting");
    editor->BeginNewRule({}, NewRequest(-1));
    EXPECT_FALSE(editor->TestButton()->IsShown());
    EXPECT_FALSE(editor->Value2()->IsShown());
    editor->ExpressionChoice()->SetSelection(7);
    wxCommandEvent choose(wxEVT_CHOICE, editor->ExpressionChoice()->GetId());
    choose.SetInt(7);
    editor->ExpressionChoice()->GetEventHandler()->ProcessEvent(choose);
    EXPECT_TRUE(editor->Value2()->IsShown());
    Click(editor->RegexBox());
    EXPECT_TRUE(editor->RegexBox()->GetValue());
    EXPECT_TRUE(editor->TestButton()->IsShown());
    EXPECT_FALSE(editor->Value2()->IsShown());
    EXPECT_EQ(editor->ExpressionChoice()->GetCount(), 2u);
    test::TypeText(editor->NameBox(), "errors");
    test::TypeText(editor->Value1(), "HTTP/1\\.1 5");
    editor->ColumnChoice()->SetSelection(3);
    editor->DarkPicker()->SetColour(wxColour(0x10, 0x20, 0x30));
    Click(editor->SaveButton());
    ASSERT_EQ(Active().HighlightingRules.size(), 4u);
    const HighlightingRule& saved = Active().HighlightingRules.back();
    EXPECT_EQ(saved.UseRegex, 1);
    EXPECT_EQ(saved.Column, static_cast<int32_t>(GridField::Url));
    EXPECT_EQ(saved.DarkThemeColor, 0x302010);
    EXPECT_EQ(saved.Val1, "HTTP/1\\.1 5");
    EXPECT_EQ(host_.notices, (std::vector<std::pair<int, int32_t>>{{2, 0}}));
    EXPECT_EQ(host_.resets, 0);
    ScreenshotsInBothThemes(editor, "highlighting");
    // In the dark theme the pickers still show the rule's colours.
    const wxColour lightColour = editor->LightPicker()->GetColour();
    ASSERT_EQ(lightColour, wxColour(0x23, 0x5F, 0x91));
    const wxColour seen = test::WaitForCentrePixel(editor->LightPicker()->GetPickerCtrl(), lightColour);
    EXPECT_EQ(seen, lightColour) << seen.GetAsString(wxC2S_HTML_SYNTAX);
}

TEST_F(RuleEditorsGuiTest, ModifierEditorReadsItsTableAndReturnsOnAConflict) {
    auto* editor = Open<CHttpModifierRuleDlg>("modifier");
    editor->BeginEditRule({store_.Catalog.ActiveId, 1, store_.Catalog.CatalogRevision});
    EXPECT_EQ(editor->Table(0)->GetGrid()->GetNumberRows(), 50);
    editor->NameBox()->Clear();
    test::TypeText(editor->NameBox(), "tag requests");
    editor->UrlBox()->Clear();
    test::TypeText(editor->UrlBox(), "/tagged");
    test::EditCell(editor->Table(0)->GetGrid(), 0, 0, "APPEND");
    test::EditCell(editor->Table(0)->GetGrid(), 0, 1, "X-Corvane-Test:");
    test::EditCell(editor->Table(0)->GetGrid(), 0, 2, "on");
    test::EditCell(editor->Table(0)->GetGrid(), 1, 2, "value without action");
    Click(editor->SaveButton());
    EXPECT_EQ(Active().HttpModifierRules[0].RequestHeaders,
              (std::vector<HeaderEditEntry>{{"X-Corvane-Test", "on", "APPEND"}}));
    EXPECT_EQ(Active().HttpModifierRules[0].Name, "tag requests");
    EXPECT_EQ(Active().HttpModifierRules[0].Url, "/tagged");
    // Another window changes the catalog: the next save returns to the list.
    ++store_.Catalog.CatalogRevision;
    test::EditCell(editor->Table(0)->GetGrid(), 0, 2, "off");
    Click(editor->SaveButton());
    EXPECT_EQ(prompts_.boxes.back().text,
              "The rule was changed or deleted. Reopen the editor to load the latest version.");
    EXPECT_EQ(host_.done.size(), 2u);
    EXPECT_EQ(Active().HttpModifierRules[0].RequestHeaders[0].Value, "on");
    ScreenshotsInBothThemes(editor, "http-modifier");
}

TEST_F(RuleEditorsGuiTest, TcpRedirectorNeedsPortsAndStoresTrimmedAddresses) {
    auto* editor = Open<CTcpRedirectorRuleDlg>("tcp redirector");
    editor->BeginNewRule({}, {store_.Catalog.ActiveId, 0, store_.Catalog.CatalogRevision});
    test::TypeText(editor->NameBox(), "move");
    test::TypeText(editor->FromBox(), " 127.0.0.1 ");
    test::TypeText(editor->ToBox(), "127.0.0.2:9090");
    Click(editor->SaveButton());
    ASSERT_FALSE(prompts_.boxes.empty());
    EXPECT_EQ(prompts_.boxes.back().text, "Redirect From and Redirect To must be valid IP addresses.");
    EXPECT_TRUE(host_.sentRevisions.empty());
    editor->FromBox()->SetValue(" 127.0.0.1:8080 ");
    Click(editor->SaveButton());
    ASSERT_EQ(Active().TcpRedirectorRules.size(), 4u);
    EXPECT_EQ(Active().TcpRedirectorRules.back().Name, "move");
    EXPECT_EQ(Active().TcpRedirectorRules.back().FromAddr, "127.0.0.1:8080");
    EXPECT_EQ(Active().TcpRedirectorRules.back().ToAddr, "127.0.0.2:9090");
    ScreenshotsInBothThemes(editor, "tcp-redirector");
}

// Every editor on a stored rule, beside its list pane: a refused field sends
// nothing, a send the service did not take keeps what was typed, and a
// catalog changed by another window sends the editor back to the list, which
// shows the other window's change and not the editor's.
struct EditorCase {
    const char* name;
    int editorId;
    RuleKind listKind;
    int32_t ruleId;
    bool ruleMessages;  // the filter editors and highlighting word their boxes for rules
    std::function<CRuleEditorPaneDlg*(RulesStore&, RulePaneHost&, gui::Prompts&, wxWindow*, const RuleEditRequest&)>
        open;
    // A field the kind needs besides the name, and the box its emptiness gives.
    std::function<wxTextEntry*(CRuleEditorPaneDlg*)> field;
    const char* fieldMessage;
    std::function<std::string(RulesStore&, int32_t)> storedName;
};

template <class Editor>
CRuleEditorPaneDlg* OpenOn(RulesStore& store, RulePaneHost& host, gui::Prompts& prompts, wxWindow* paneHost,
                           const RuleEditRequest& request) {
    auto* editor = new Editor(store, host, prompts);
    if (!editor->Create(paneHost, 1200)) return nullptr;
    editor->BeginEditRule(request);
    return editor;
}

template <RuleKind K>
std::string StoredName(RulesStore& store, int32_t ruleId) {
    for (const auto& rule : RuleKindTraits<K>::List(test::ActiveOf(store)))
        if (rule.Id == ruleId) return rule.Name;
    return {};
}

template <class Editor, class Box>
std::function<wxTextEntry*(CRuleEditorPaneDlg*)> Field(Box* (Editor::*box)() const) {
    return [box](CRuleEditorPaneDlg* editor) -> wxTextEntry* { return (static_cast<Editor*>(editor)->*box)(); };
}

const EditorCase kEditorCases[] = {
    {"http-filter", kEditorHttpFilter, RuleKind::HttpFilter, 1, true, OpenOn<CHttpFilterRuleDlg>,
     Field(&CHttpFilterRuleDlg::UrlBox), "Fill in at least one of URL, application, method or IP address.",
     StoredName<RuleKind::HttpFilter>},
    {"capture-only", kEditorCaptureOnly, RuleKind::HttpFilter, 3, true, OpenOn<CCaptureOnlyRuleDlg>,
     Field(&CCaptureOnlyRuleDlg::AppBox), "The application cannot be empty.", StoredName<RuleKind::HttpFilter>},
    {"auto-responder", kEditorAutoResponder, RuleKind::AutoResponder, 1, false, OpenOn<CAutoResponderRuleDlg>,
     Field(&CAutoResponderRuleDlg::UrlBox), "The URL cannot be empty.", StoredName<RuleKind::AutoResponder>},
    {"highlighting", kEditorHighlighting, RuleKind::Highlighting, 1, true, OpenOn<CHighlightingRuleDlg>, nullptr,
     nullptr, StoredName<RuleKind::Highlighting>},
    {"http-modifier", kEditorHttpModifier, RuleKind::HttpModifier, 1, false, OpenOn<CHttpModifierRuleDlg>,
     Field(&CHttpModifierRuleDlg::UrlBox), "The URL cannot be empty.", StoredName<RuleKind::HttpModifier>},
    {"tcp-redirector", kEditorTcpRedirector, RuleKind::TcpRedirector, 1, false, OpenOn<CTcpRedirectorRuleDlg>,
     Field(&CTcpRedirectorRuleDlg::FromBox), "Redirect From and Redirect To must be valid IP addresses.",
     StoredName<RuleKind::TcpRedirector>},
};

TEST_F(RuleEditorsGuiTest, EveryEditorRefusesKeepsInputOnARollBackAndReturnsOnAConflict) {
    for (const EditorCase& c : kEditorCases) {
        SCOPED_TRACE(c.name);
        store_.Catalog = test::ThreeRulesCatalog();
        host_.sentRevisions.clear();
        host_.done.clear();
        host_.sendSucceeds = true;
        prompts_.boxes.clear();
        wxPanel* paneHost = NewPaneHost(c.name, wxSize(900, 460));
        CPaneBaseGridDlg* list = CreateRuleListPane(c.listKind, paneHost, 1144, store_, host_);
        ASSERT_NE(list, nullptr);
        const RuleEditRequest request{store_.Catalog.ActiveId, c.ruleId, store_.Catalog.CatalogRevision};
        CRuleEditorPaneDlg* editor = c.open(store_, host_, prompts_, paneHost, request);
        ASSERT_NE(editor, nullptr);
        host_.onEditDone = [list](int, const RuleEditRequest& done) { list->OnRulesChanged(done.RuleId); };
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(list, 2, wxEXPAND);
        sizer->Add(editor, 3, wxEXPAND);
        paneHost->SetSizer(sizer);
        frame_->Show();
        frame_->Raise();
        test::Settle(20);
        const std::string before = c.storedName(store_, c.ruleId);
        const uint64_t revision = store_.Catalog.CatalogRevision;

        editor->NameBox()->Clear();
        Click(editor->SaveButton());
        ASSERT_FALSE(prompts_.boxes.empty());
        EXPECT_EQ(prompts_.boxes.back().text, "The rule name cannot be empty.");
        test::TypeText(editor->NameBox(), "renamed");
        if (c.field) {
            wxTextEntry* field = c.field(editor);
            const wxString kept = field->GetValue();
            field->SetValue("");
            Click(editor->SaveButton());
            EXPECT_EQ(prompts_.boxes.back().text, c.fieldMessage);
            field->SetValue(kept);
        }
        EXPECT_TRUE(host_.sentRevisions.empty());
        EXPECT_TRUE(host_.done.empty());

        // The service does not take the send: the store rolls back, the form stays.
        host_.sendSucceeds = false;
        const size_t boxesBefore = prompts_.boxes.size();
        Click(editor->SaveButton());
        ASSERT_EQ(prompts_.boxes.size(), boxesBefore + 1);
        EXPECT_EQ(prompts_.boxes.back().text,
                  c.ruleMessages ? "The rule change could not be sent to the Corvane service and was not saved."
                                 : "The settings change could not be sent to the Corvane service. Please try again.");
        EXPECT_EQ(host_.sentRevisions.size(), 1u);
        EXPECT_EQ(c.storedName(store_, c.ruleId), before);
        EXPECT_EQ(store_.Catalog.CatalogRevision, revision);
        EXPECT_EQ(editor->NameBox()->GetValue(), "renamed");
        EXPECT_TRUE(host_.done.empty());

        // Another window renames the same rule meanwhile; its name must stay.
        host_.sendSucceeds = true;
        WithListedRuleKind(c.listKind, [&](auto tag) {
            for (auto& rule : RuleKindTraits<decltype(tag)::value>::List(test::ActiveOf(store_)))
                if (rule.Id == c.ruleId) rule.Name = "changed elsewhere";
        });
        ++store_.Catalog.CatalogRevision;
        Click(editor->SaveButton());
        test::Settle(2);
        EXPECT_EQ(prompts_.boxes.back().text,
                  c.ruleMessages
                      ? "The rule or the profile changed while this editor was open. Close and reopen the editor, "
                        "then try again."
                      : "The rule was changed or deleted. Reopen the editor to load the latest version.");
        ASSERT_EQ(host_.done.size(), 1u);
        EXPECT_EQ(host_.done[0].first, c.editorId);
        EXPECT_EQ(c.storedName(store_, c.ruleId), "changed elsewhere");
        EXPECT_EQ(list->Presenter().CatalogRevision(), store_.Catalog.CatalogRevision);
        bool shown = false;
        for (int row = 1; row < list->Grid()->GetNumberRows(); ++row)
            shown = shown || list->Grid()->GetCellValue(row, CRulesGrid::kNameColumn) == "changed elsewhere";
        EXPECT_TRUE(shown);
        host_.onEditDone = nullptr;
    }
}

}  // namespace
}  // namespace corvane
