// The rule lists and editors in the real main frame beside the real service:
// each list opens on its command with the store's rules, a rule made through
// its hosted editor reaches settings.xml through the service, the quick rules
// open their editor filled from the selected row, and a highlighting rule
// saved in its editor colours the captured rows. The rules road through the
// frame's panes: every kind of rule typed into its hosted editor and saved
// changes what curl and python3 clients meet at loopback origins, and the
// profiles dialog's changes reach the service's settings.xml.

// The grid field names come before anything that declares a plain Status.
#include "rules/GridField.h"
#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include "e2e/FrameRoad.h"
#include "e2e/RulesRoadPeers.h"
#include "support/GtkDrawnPress.h"
#include "tools/rules/gui/RulePaneGuiSupport.h"
#include "platform/text/WindowText.h"
#include "rules/HttpFilter.h"
#include "rules/SettingsStorage.h"
#include "ui/grids/PropertyGrid.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/grids/gui/PropertyGridControl.h"
#include "ui/mcp/McpSnapshots.h"
#include "ui/grids/gui/ReportView.h"
#include "ui/shell/PaneHosts.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/shell/commands/QuickRuleFactory.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/shell/core/StatusBarModel.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/ThemedTabArt.h"
#include "ui/tools/rules/gui/RegexTesterDlg.h"
#include "ui/tools/rules/gui/RuleEditorDlgs.h"
#include "ui/tools/rules/gui/RuleListPanes.h"
#include "ui/tools/rules/gui/RulesProfilesDlg.h"
#include "ui/tools/rules/gui/TextEditors.h"
#include "rules/SettingsXmlFormat.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

class RulePanesFrameRoad : public CurlFrameRoad {
protected:

    template <class T>
    T* PaneDialog(int paneId) {
        auto* host = dynamic_cast<CPaneToolsHost*>(frame->GetPane(paneId));
        return host ? dynamic_cast<T*>(host->Dialog()) : nullptr;
    }
    bool PaneOpen(int paneId) { return frame->DockLayout().IsOpen(paneId); }

    // A button pressed where the pane draws it, as a user does; returns
    // once its click has been handled.
    void Press(wxButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(test::PressHeard(*button));
        gui::ProcessPendingEvents();
    }

    // The settings file the service saved, once it is what the store holds
    // (names are written percent-encoded).
    ::testing::AssertionResult SettingsFileHoldsTheStore() {
        std::string file, store;
        const bool same = Pump(
            [&] {
                std::ifstream in(GetSettingsFilePath(RunMode::Embedded));
                std::stringstream all;
                all << in.rdbuf();
                file = all.str();
                store = Rules().Catalog.ToXmlText();
                return file == store;
            },
            15s);
        if (same) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "settings.xml differs from the store:\n" << file;
    }

    const RulesProfile& Active() { return *Rules().Catalog.ActiveProfile(); }

    // A client whose traffic the frame takes in, run while its loop keeps turning.
    ProgramResult RunPumped(const std::vector<std::string>& argv) {
        std::atomic<bool> done{false};
        ProgramResult result;
        std::thread t([&] {
            result = RunProgram(argv, 60s);
            done = true;
        });
        Pump([&] { return done.load(); }, 70s);
        t.join();
        return result;
    }
    // curl through the proxy: its exit code.
    int Fetch(const std::string& url) {
        return RunPumped({"curl", "-sS", "--http1.1", "-o", "/dev/null", "-x", proxyUrl(), "--max-time", "60", url})
            .code;
    }
    // curl through the proxy: what came back.
    Fetched FetchAnswer(const std::string& url) { return ParseFetched(RunPumped(FetchArgs(proxyUrl(), url)).out); }
    uint16_t StartOrigin(const std::string& name = "origin") {
        Child origin =
            Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey, "--name", name}));
        unsigned http = 0;
        return std::sscanf(ReadLine(origin.out, 30s).c_str(), "ports %u", &http) == 1 ? static_cast<uint16_t>(http)
                                                                                      : 0;
    }
    // The frame capturing, with rows of these paths of the origin.
    void CaptureRows(const std::vector<std::string>& paths) {
        ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 5s));
        const uint16_t http = StartOrigin();
        ASSERT_NE(http, 0) << "the origin never listened";
        for (const std::string& path : paths) ASSERT_EQ(Fetch("http://127.0.0.1:" + std::to_string(http) + path), 0);
        CGridControl& grid = *frame->Grid(kOutgoingGrid);
        ASSERT_TRUE(Pump([&] { return grid.ShownRowCount() == static_cast<int>(paths.size()); }, 15s))
            << grid.ShownRowCount();
    }

    // The list pane opened by its command, `prepare`d, and its add button's
    // editor, of type T.
    template <class T>
    T* AddThroughList(int command, int listPane, int editorPane,
                      const std::function<void(CPaneBaseGridDlg&)>& prepare = {}) {
        if (!frame->RunCommand(command)) return nullptr;
        gui::ProcessPendingEvents();
        auto* list = PaneDialog<CPaneBaseGridDlg>(listPane);
        if (!list) return nullptr;
        if (prepare) prepare(*list);
        list->Grid()->onButton(RuleRowCommand::Add, 0);
        gui::ProcessPendingEvents();
        test::Settle(5);
        return PaneDialog<T>(editorPane);
    }
    // The editor's Save pressed: no complaint, the editor closes and the
    // service saved the store.
    ::testing::AssertionResult Save(CRuleEditorPaneDlg* editor, int editorPane) {
        const size_t boxes = prompts.boxes.size();
        Press(editor->SaveButton());
        if (prompts.boxes.size() != boxes) return ::testing::AssertionFailure() << prompts.boxes.back().text;
        if (!Pump([&] { return !PaneOpen(editorPane); }, 5s))
            return ::testing::AssertionFailure() << "the editor stayed open";
        return SettingsFileHoldsTheStore();
    }
    // A record of this address part in the frame's store, answered.
    bool Captured(const std::string& urlPart) {
        return Pump([&] { return HoldsRecordOf(frame->store(), urlPart, true); }, 10s);
    }
    bool EverCaptured(const std::string& urlPart) { return HoldsRecordOf(frame->store(), urlPart, false); }
};

// The names the list shows: the kind's rules of the profile (of the filter
// pane's current list).
template <RuleKind K>
std::vector<std::string> NamesOf(const RulesProfile& profile, CPaneBaseGridDlg& list) {
    std::vector<std::string> names;
    for (const auto& rule : RuleKindTraits<K>::List(profile)) {
        if constexpr (K == RuleKind::HttpFilter)
            if ((rule.CaptureOnly != 0) != (list.Presenter().Mode() == FilterListMode::CaptureOnly)) continue;
        names.push_back(rule.Name);
    }
    return names;
}
std::vector<std::string> RowNames(CPaneBaseGridDlg& list) {
    std::vector<std::string> names;
    for (const RuleRow& row : list.Presenter().Rows()) names.push_back(row.Name);
    return names;
}

// Each list pane opens on its command with the store's rules; its add button
// opens the hosted editor, whose save goes through the service into
// settings.xml, closes the editor and shows the new rule in the list.
TEST_F(RulePanesFrameRoad, EachRuleListOpensOnItsCommandAndItsEditorSavesIntoTheSettingsFile) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        int command;
        int listPane;
        int editorPane;
        std::function<std::vector<std::string>(const RulesProfile&, CPaneBaseGridDlg&)> names;
        // Fills the editor the add button opened.
        std::function<void(CPaneBaseDlg*)> fill;
        // Before the add button: the list to add to.
        std::function<void(CPaneBaseGridDlg&)> prepare = {};
    };
    const Case cases[] = {
        {"highlight framed", 33375, 1019, kPaneHighlightingEditor, NamesOf<RuleKind::Highlighting>,
         [](CPaneBaseDlg* dialog) {
             auto* editor = dynamic_cast<CHighlightingRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             HighlightingFields fields;
             fields.Name = "highlight framed";
             fields.ColumnIndex = HighlightColumnIndex(static_cast<int32_t>(GridField::Url));
             fields.Val1 = ".framed";
             editor->ShowFields(fields);
         }},
        {"filter framed", 33460, 1021, kPaneHttpFilterEditor, NamesOf<RuleKind::HttpFilter>,
         [](CPaneBaseDlg* dialog) {
             auto* editor = dynamic_cast<CHttpFilterRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             HttpFilterFields fields;
             fields.Name = "filter framed";
             fields.Url = "/framed";
             editor->ShowFields(fields);
         }},
        {"capture framed", 33460, 1021, kPaneCaptureOnlyEditor, NamesOf<RuleKind::HttpFilter>,
         [](CPaneBaseDlg* dialog) {
             auto* editor = dynamic_cast<CCaptureOnlyRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             editor->NameBox()->ChangeValue("capture framed");
             editor->AppBox()->ChangeValue("framed-app");
         },
         [](CPaneBaseGridDlg& list) {
             // The capture-only tab, as its click tells the pane.
             list.ModeTabs()->SetSelection(1);
             gui::ProcessPendingEvents();
             ASSERT_EQ(list.Presenter().Mode(), FilterListMode::CaptureOnly);
         }},
        {"respond framed", 32845, 1025, kPaneAutoResponderEditor, NamesOf<RuleKind::AutoResponder>,
         [](CPaneBaseDlg* dialog) {
             auto* editor = dynamic_cast<CAutoResponderRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             editor->ShowFields({"respond framed", 0, "/framed", "200 OK", "", "framed", "", 1});
         }},
        {"modify framed", 32830, 1027, kPaneHttpModifierEditor, NamesOf<RuleKind::HttpModifier>,
         [](CPaneBaseDlg* dialog) {
             auto* editor = dynamic_cast<CHttpModifierRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             HttpModifierFields fields = editor->Fields();
             fields.Name = "modify framed";
             fields.Url = "/framed";
             editor->ShowFields(fields);
         }},
        {"redirect framed", 32841, 1029, kPaneTcpRedirectorEditor, NamesOf<RuleKind::TcpRedirector>,
         [](CPaneBaseDlg* dialog) {
             auto* editor = dynamic_cast<CTcpRedirectorRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             editor->NameBox()->ChangeValue("redirect framed");
             editor->FromBox()->ChangeValue("127.0.0.1:18080");
             editor->ToBox()->ChangeValue("127.0.0.1:18081");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(frame->RunCommand(c.command));
        gui::ProcessPendingEvents();
        ASSERT_TRUE(PaneOpen(c.listPane));
        auto* list = PaneDialog<CPaneBaseGridDlg>(c.listPane);
        ASSERT_NE(list, nullptr) << "a placeholder in place of the list";
        if (c.prepare) c.prepare(*list);
        if (HasFatalFailure()) return;
        EXPECT_EQ(RowNames(*list), c.names(Active(), *list));

        list->Grid()->onButton(RuleRowCommand::Add, 0);
        gui::ProcessPendingEvents();
        ASSERT_TRUE(PaneOpen(c.editorPane));
        auto* editor = PaneDialog<CRuleEditorPaneDlg>(c.editorPane);
        ASSERT_NE(editor, nullptr);
        c.fill(editor);
        if (HasFatalFailure()) return;
        const size_t sentBefore = prompts.boxes.size();
        Press(editor->SaveButton());
        EXPECT_EQ(prompts.boxes.size(), sentBefore) << (prompts.boxes.empty() ? "" : prompts.boxes.back().text);
        EXPECT_TRUE(SettingsFileHoldsTheStore());
        ASSERT_TRUE(Pump([&] { return !PaneOpen(c.editorPane); }, 5s)) << "the editor closes when it is done";
        EXPECT_TRUE(PaneOpen(c.listPane));
        const std::vector<std::string> names = c.names(Active(), *list);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), c.name);
        EXPECT_EQ(RowNames(*list), names);
    }
}

// With a row selected the quick rules are enabled and open their editor
// filled with the rule the row makes.
TEST_F(RulePanesFrameRoad, QuickRulesOpenTheirEditorFilledFromTheSelectedRow) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    CaptureRows({"/data.json"});
    if (HasFatalFailure()) return;
    CGridControl& grid = *frame->Grid(kOutgoingGrid);
    grid.FocusRow(0);
    gui::ProcessPendingEvents();
    const TransactionRecord* row = frame->GetSelectedTransaction();
    ASSERT_NE(row, nullptr);

    struct Case {
        int command;
        int pane;
        std::function<void(CPaneBaseDlg*, const QuickRule&)> check;
    };
    const Case cases[] = {
        {kCmdHighlightUrl, kPaneHighlightingEditor,
         [](CPaneBaseDlg* dialog, const QuickRule& rule) {
             auto* editor = dynamic_cast<CHighlightingRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             EXPECT_EQ(editor->Value1()->GetValue().utf8_string(), std::get<HighlightingRule>(rule).Val1);
             EXPECT_EQ(editor->NameBox()->GetValue().utf8_string(), std::get<HighlightingRule>(rule).Name);
         }},
        {kCmdFilterUrlSchemeHost, kPaneHttpFilterEditor,
         [](CPaneBaseDlg* dialog, const QuickRule& rule) {
             auto* editor = dynamic_cast<CHttpFilterRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             EXPECT_EQ(editor->UrlBox()->GetValue().utf8_string(), std::get<HttpFilterRule>(rule).Url);
         }},
        {kCmdRespond200, kPaneAutoResponderEditor,
         [](CPaneBaseDlg* dialog, const QuickRule& rule) {
             auto* editor = dynamic_cast<CAutoResponderRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             EXPECT_EQ(editor->UrlBox()->GetValue().utf8_string(), std::get<AutoResponderRule>(rule).Url);
         }},
        {kCmdHeadersNoCache, kPaneHttpModifierEditor,
         [](CPaneBaseDlg* dialog, const QuickRule& rule) {
             auto* editor = dynamic_cast<CHttpModifierRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             EXPECT_EQ(editor->Fields(), FieldsOfHttpModifierRule(std::get<HttpModifierRule>(rule)));
         }},
        {kCmdRedirectTo8080, kPaneTcpRedirectorEditor,
         [](CPaneBaseDlg* dialog, const QuickRule& rule) {
             auto* editor = dynamic_cast<CTcpRedirectorRuleDlg*>(dialog);
             ASSERT_NE(editor, nullptr);
             EXPECT_EQ(editor->ToBox()->GetValue().utf8_string(), std::get<TcpRedirectorRule>(rule).ToAddr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(frame->Commands().StateOf(c.command).enabled) << "greyed with a selected row";
        const std::optional<QuickRuleBuild> build = BuildQuickRule(c.command, row, {}, {});
        ASSERT_TRUE(build);
        ASSERT_TRUE(frame->RunCommand(c.command));
        gui::ProcessPendingEvents();
        ASSERT_TRUE(PaneOpen(c.pane));
        c.check(PaneDialog<CPaneBaseDlg>(c.pane), build->Rule);
    }
}

// A highlighting rule added through its editor pane colours the cells it
// names; its change through the same editor recolours every row.
// The tester opened from the highlighting editor searches the selected
// transaction's headers, not an empty text.
TEST_F(RulePanesFrameRoad, TheExpressionTesterSearchesTheSelectedTransactionsHeaders) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    CaptureRows({"/data.json"});
    if (HasFatalFailure()) return;
    CGridControl& grid = *frame->Grid(kOutgoingGrid);
    grid.FocusRow(0);
    const TransactionRecord* record = grid.RecordAt(0);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(Pump([&] { return !record->Request.HeaderText.empty() && !record->Response.HeaderText.empty(); }, 10s));
    ASSERT_TRUE(frame->RunCommand(33375));
    gui::ProcessPendingEvents();
    auto* list = PaneDialog<CPaneBaseGridDlg>(1019);
    ASSERT_NE(list, nullptr);
    list->Grid()->onButton(RuleRowCommand::Add, 0);
    gui::ProcessPendingEvents();
    auto* editor = PaneDialog<CHighlightingRuleDlg>(kPaneHighlightingEditor);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->TestButton(), nullptr);
    // Test... is offered by the regular-expression form: its box ticked
    // where it is drawn, as a user ticks it.
    test::PressDrawn(*editor->RegexBox());
    ASSERT_TRUE(Pump([&] { return editor->TestButton()->IsShown(); }, 10s)) << "the tick did not offer Test...";

    std::string shown;
    bool driven = false;
    // The tester is modal: it is read from inside its own loop, once shown.
    test::WhenShown<wxDialog>([&](wxDialog& host) {
        CRegexTesterDlg* tester = nullptr;
        for (wxWindow* child : host.GetChildren())
            if (auto* found = dynamic_cast<CRegexTesterDlg*>(child)) tester = found;
        if (!tester || !tester->GetHostDialog()) return;
        shown = tester->InputEditor()->GetText();
        driven = true;
        tester->GetHostDialog()->EndModal(wxID_CANCEL);
    });
    Press(editor->TestButton());
    ASSERT_TRUE(driven) << "the tester never showed";
    // The editor's default source is one of the two header texts.
    EXPECT_FALSE(shown.empty()) << "the tester's input holds the transaction's headers";
    const bool requestHeaders = shown == record->Request.HeaderText;
    const bool responseHeaders = shown == record->Response.HeaderText;
    EXPECT_TRUE(requestHeaders || responseHeaders) << shown;
}

TEST_F(RulePanesFrameRoad, AHighlightingRuleSavedInItsEditorColoursTheRowsAndItsChangeRecoloursThemAll) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    CaptureRows({"/data.json", "/page.html", "/data.json?again"});
    if (HasFatalFailure()) return;
    CGridControl& grid = *frame->Grid(kOutgoingGrid);
    const int url = grid.Traffic().ColumnByField(GridField::Url);
    const int method = grid.Traffic().ColumnByField(GridField::Method);
    const auto look = [&](int row, int item) { return grid.Look(*grid.View().RecordAtRow(row), item); };
    const auto rowOf = [&](const char* path) {
        for (int i = 0; i < grid.ShownRowCount(); ++i)
            if (grid.RecordAt(i)->Url.find(path) != std::string::npos &&
                (std::string(path) != "/data.json" || grid.RecordAt(i)->Url.find('?') == std::string::npos))
                return i;
        return -1;
    };
    const int json = rowOf("/data.json"), html = rowOf("/page.html"), again = rowOf("/data.json?again");
    ASSERT_TRUE(json >= 0 && html >= 0 && again >= 0);
    const RgbColor colour{0x56, 0x34, 0x12};

    ASSERT_TRUE(frame->RunCommand(33375));
    gui::ProcessPendingEvents();
    auto* list = PaneDialog<CPaneBaseGridDlg>(1019);
    ASSERT_NE(list, nullptr);
    list->Grid()->onButton(RuleRowCommand::Add, 0);
    gui::ProcessPendingEvents();
    auto* editor = PaneDialog<CHighlightingRuleDlg>(kPaneHighlightingEditor);
    ASSERT_NE(editor, nullptr);
    const std::optional<size_t> urlColumn = HighlightColumnIndex(static_cast<int32_t>(GridField::Url));
    editor->ShowFields({"json rows", urlColumn, 0, ".json", "", false, colour, colour, true});
    // "Contains", chosen as the choice tells its change.
    editor->ExpressionChoice()->SetSelection(static_cast<int>(HighlightExpression::ContainsNoCase));
    wxCommandEvent choose(wxEVT_CHOICE, editor->ExpressionChoice()->GetId());
    choose.SetInt(static_cast<int>(HighlightExpression::ContainsNoCase));
    choose.SetEventObject(editor->ExpressionChoice());
    editor->ExpressionChoice()->GetEventHandler()->ProcessEvent(choose);
    Press(editor->SaveButton());
    ASSERT_TRUE(Pump([&] { return !PaneOpen(kPaneHighlightingEditor); }, 5s));
    const HighlightingRule saved = Active().HighlightingRules.back();
    ASSERT_EQ(saved.Name, "json rows");
    ASSERT_EQ(saved.Expression, static_cast<int32_t>(HighlightExpression::ContainsNoCase));
    const CellStyle marked{ColorRefOfRgb(colour), true};
    EXPECT_EQ(look(json, url), marked);
    EXPECT_EQ(look(again, url), marked);
    EXPECT_EQ(look(html, url), CellStyle{});
    EXPECT_EQ(look(json, method), CellStyle{}) << "only the named cell";
    EXPECT_TRUE(test::KeepScreenshot(frame, "rule-panes-frame-highlighting"));

    // The rule changed through its editor: every row is judged again.
    list->Presenter().EditRule(saved.Id);
    gui::ProcessPendingEvents();
    ASSERT_TRUE(PaneOpen(kPaneHighlightingEditor));
    EXPECT_EQ(editor->Value1()->GetValue(), ".json");
    editor->Value1()->ChangeValue(".html");
    editor->NameBox()->ChangeValue("html rows");
    Press(editor->SaveButton());
    ASSERT_TRUE(Pump([&] { return !PaneOpen(kPaneHighlightingEditor); }, 5s));
    EXPECT_EQ(look(json, url), CellStyle{});
    EXPECT_EQ(look(again, url), CellStyle{});
    EXPECT_EQ(look(html, url), marked);
    EXPECT_TRUE(SettingsFileHoldsTheStore());
}

// A filter-out rule saved in its editor takes the rows it matches out of the
// session, and they count as its hits in its list.
TEST_F(RulePanesFrameRoad, AFilterRuleSavedInItsEditorPrunesTheSessionAndCountsTheRowsAsHits) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    CaptureRows({"/data.json", "/page.html", "/data.json?again"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(frame->RunCommand(33460));
    gui::ProcessPendingEvents();
    auto* list = PaneDialog<CPaneBaseGridDlg>(1021);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Presenter().Mode(), FilterListMode::FilterOut);
    list->Grid()->onButton(RuleRowCommand::Add, 0);
    gui::ProcessPendingEvents();
    auto* editor = PaneDialog<CHttpFilterRuleDlg>(kPaneHttpFilterEditor);
    ASSERT_NE(editor, nullptr);
    HttpFilterFields fields;
    fields.Name = "no json";
    fields.UrlMatch = static_cast<int32_t>(UrlMatchMode::Contains);
    fields.Url = "/data.json";
    editor->ShowFields(fields);
    Press(editor->SaveButton());
    ASSERT_TRUE(Pump([&] { return !PaneOpen(kPaneHttpFilterEditor); }, 5s));
    const int32_t id = Active().HttpFilterRules.back().Id;
    ASSERT_EQ(Active().HttpFilterRules.back().Name, "no json");

    CGridControl& grid = *frame->Grid(kOutgoingGrid);
    ASSERT_TRUE(Pump([&] { return grid.ShownRowCount() == 1; }, 5s)) << grid.ShownRowCount();
    EXPECT_NE(grid.RecordAt(0)->Url.find("/page.html"), std::string::npos);
    EXPECT_EQ(list->GetHitCount(id), 2);
    EXPECT_EQ(list->Presenter().FindRow(id)->Hits, 2);
}

// The capture-only editor says that enabling removes the other
// applications' rows; saving a rule that would remove rows asks once, naming
// how many: Cancel keeps every row, OK removes them.
TEST_F(RulePanesFrameRoad, EnablingACaptureOnlyRuleAsksOnceBeforeItRemovesRows) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    CaptureRows({"/a.json", "/b.html", "/c.txt"});
    if (HasFatalFailure()) return;
    CGridControl& grid = *frame->Grid(kOutgoingGrid);

    const auto saveRule = [&](const char* name, const char* app, gui::BoxAnswer answer) {
        auto* editor =
            AddThroughList<CCaptureOnlyRuleDlg>(33460, 1021, kPaneCaptureOnlyEditor, [](CPaneBaseGridDlg& list) {
                list.ModeTabs()->SetSelection(1);
                gui::ProcessPendingEvents();
                // The list's count column reads its caption whole.
                CRulesGrid& rules = *list.Grid();
                const int column = rules.HitColumn();
                ASSERT_GE(column, 0);
                EXPECT_EQ(rules.GetColLabelValue(column), "Captured");
                wxClientDC dc(rules.GetGridColLabelWindow());
                dc.SetFont(rules.GetLabelFont());
                EXPECT_LE(dc.GetTextExtent("Captured").x + 4, rules.GetColSize(column));
            });
        ASSERT_NE(editor, nullptr);
        bool noteShown = false;
        for (wxWindow* child : editor->GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child))
                noteShown |= label->IsShown() && label->GetLabel().Contains("removes the captured rows");
        EXPECT_TRUE(noteShown) << "the editor does not say that rows go";
        test::TypeText(editor->NameBox(), name);
        test::TypeText(editor->AppBox(), app);
        const size_t boxes = prompts.boxes.size();
        prompts.boxAnswers.push_back(answer);
        Press(editor->SaveButton());
        ASSERT_TRUE(Pump([&] { return prompts.boxes.size() > boxes; }, 10s)) << "no question before the removal";
        ASSERT_TRUE(SettingsFileHoldsTheStore());
        test::Settle(5);
        ASSERT_EQ(prompts.boxes.size(), boxes + 1) << "asked more than once";
        const std::string& question = prompts.boxes.back().text;
        EXPECT_NE(question.find(std::string("\"") + name + "\" removes 3 of the 3 captured rows"), std::string::npos)
            << question;
        EXPECT_EQ(prompts.boxes.back().buttons, gui::BoxButtons::OkCancel);
    };

    saveRule("wget only", "wget", gui::BoxAnswer::Cancel);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Active().HttpFilterRules.back().Enabled, 1);
    EXPECT_EQ(frame->store().size(), 3u) << "Cancel kept the rows";
    EXPECT_EQ(grid.ShownRowCount(), 3);

    saveRule("python only", "python3", gui::BoxAnswer::Ok);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Pump([&] { return grid.ShownRowCount() == 0; }, 5s)) << grid.ShownRowCount();
    EXPECT_EQ(frame->store().size(), 0u);
}

// A path of raw UTF-8 sent by curl through the proxy: the row shows its
// address with host and path, and MCP gives the host and the path.
TEST_F(RulePanesFrameRoad, ARawUtf8PathKeepsItsHostAndPathInTheGridAndForMcp) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    const std::string path = "/caf\xC3\xA9/K\xC3\xB6ln";
    CaptureRows({path + "?q=\xE6\x97\xA5\xE6\x9C\xAC"});
    if (HasFatalFailure()) return;
    CGridControl& grid = *frame->Grid(kOutgoingGrid);
    TransactionRecord* row = grid.RecordAt(0);
    ASSERT_NE(row, nullptr);
    const TrafficGrid& cells = grid.Traffic();
    const ReportRecord* shown = cells.FindRecord(row->Id);
    const std::string url = cells.GetCellText(shown, GridField::Url);
    EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    EXPECT_NE(url.find(path + "?q=\xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos) << url;
    EXPECT_EQ(cells.GetCellText(shown, GridField::Domain).rfind("127.0.0.1", 0), 0u);
    const McpTransactionSummary summary = BuildTransactionSummary(*row);
    EXPECT_EQ(summary.host.rfind("127.0.0.1", 0), 0u) << summary.host;
    EXPECT_EQ(summary.path, path);
}

// A header name typed into the modifier's table at the editor's default
// width is read whole, and so is one the table was filled with.
TEST_F(RulePanesFrameRoad, AHeaderEditsNameIsReadWholeAtTheEditorsDefaultWidth) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    auto* editor = AddThroughList<CHttpModifierRuleDlg>(32830, 1027, kPaneHttpModifierEditor);
    ASSERT_NE(editor, nullptr);
    const auto nameFits = [&](CPropertyGridControl& table, const char* name) {
        CReportView& view = *table.GetGrid();
        const int column = view.ColumnOfItem(kPropertyNameItem);
        wxClientDC dc(view.GetGridWindow());
        dc.SetFont(view.GetDefaultCellFont());
        return column >= 0 && view.GetColSize(column) >= dc.GetTextExtent(name).x + view.FromDIP(8);
    };
    test::EditCell(editor->Table(0)->GetGrid(), 0, 1, "X-Debug-Token");
    test::Settle(5);
    EXPECT_TRUE(nameFits(*editor->Table(0), "X-Debug-Token"));
    HttpModifierFields fields;
    fields.Name = "debug";
    fields.ResponseRows = {{"APPEND", "X-Debug-Token-Link", "1"}};
    fields.Tab = 1;
    editor->ShowFields(fields);
    test::Settle(5);
    EXPECT_TRUE(nameFits(*editor->Table(1), "X-Debug-Token-Link"));
    EXPECT_TRUE(test::KeepScreenshot(frame, "rule-panes-frame-header-edit-names"));
}

// A menu's help text shown in the status bar and taken back leaves the
// first field as empty as it was, also once the counters change after it.
TEST_F(RulePanesFrameRoad, AMenusHelpTextLeavesNoSignInTheStatusBar) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    wxStatusBar* bar = frame->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetStatusText(0), "");
    frame->DoGiveHelp("Compose and send a request", true);
    frame->DoGiveHelp("", false);
    CaptureRows({"/after-the-menu"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return !frame->StatusTexts().requests.empty(); }, 5s));
    for (int field = 0; field < bar->GetFieldsCount(); ++field) {
        const std::string text = bar->GetStatusText(field).utf8_string();
        EXPECT_EQ(text.find(kShownNul), std::string::npos) << "field " << field;
        EXPECT_EQ(text.find('\0'), std::string::npos) << "field " << field;
    }
    EXPECT_EQ(bar->GetStatusText(0), "");
}

// The engine's hits of a rule reach its list, and the list's reset button
// clears them.
TEST_F(RulePanesFrameRoad, AnAutoResponderHitShowsInItsListUntilItsReset) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 5s));
    ASSERT_TRUE(frame->RunCommand(32845));
    gui::ProcessPendingEvents();
    auto* list = PaneDialog<CPaneBaseGridDlg>(1025);
    ASSERT_NE(list, nullptr);
    list->Grid()->onButton(RuleRowCommand::Add, 0);
    gui::ProcessPendingEvents();
    auto* editor = PaneDialog<CAutoResponderRuleDlg>(kPaneAutoResponderEditor);
    ASSERT_NE(editor, nullptr);
    const uint16_t http = StartOrigin();
    ASSERT_NE(http, 0) << "the origin never listened";
    const std::string url = "http://127.0.0.1:" + std::to_string(http) + "/canned";
    editor->ShowFields({"canned", 0, url, "200 OK", "", "canned", "", 1});
    Press(editor->SaveButton());
    ASSERT_TRUE(Pump([&] { return !PaneOpen(kPaneAutoResponderEditor); }, 5s));
    ASSERT_TRUE(SettingsFileHoldsTheStore());
    const int32_t id = Active().AutoResponderRules.back().Id;
    EXPECT_EQ(list->GetHitCount(id), 0);

    ASSERT_EQ(Fetch(url), 0);
    EXPECT_TRUE(Pump([&] { return list->GetHitCount(id) == 1; }, 10s)) << list->GetHitCount(id);
    const RuleRow* row = list->Presenter().FindRow(id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Hits, 1);

    Press(list->ResetHitsButton());
    EXPECT_EQ(list->GetHitCount(id), 0);
    EXPECT_EQ(list->Presenter().FindRow(id)->Hits, 0);
}

// A rule saved in its editor is the list's selected row and is drawn in the
// list, however long the list has grown: past the rows the pane shows, the
// list scrolls to it (it used to stay selected below the pane's edge).
TEST_F(RulePanesFrameRoad, ARuleSavedIntoALongListIsDrawnInTheList) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(frame->RunCommand(32845));
    gui::ProcessPendingEvents();
    auto* list = PaneDialog<CPaneBaseGridDlg>(1025);
    ASSERT_NE(list, nullptr);
    CRulesGrid& grid = *list->Grid();
    wxWindow* cells = grid.GetGridWindow();
    ASSERT_TRUE(Pump([&] { return cells->IsShownOnScreen() && cells->GetClientSize().y > 0; }, 5s));
    const int shownRows = cells->GetClientSize().y / grid.GetDefaultRowSize();
    // Wholly inside the list's cell area.
    const auto drawn = [&](int row) {
        const wxRect cell = grid.CellToRect(row, CRulesGrid::kNameColumn);
        const wxPoint at = grid.CalcScrolledPosition(cell.GetPosition());
        return at.y >= 0 && at.y + cell.height <= cells->GetClientSize().y;
    };
    const int saves = std::min(shownRows + 3, 60);
    for (int n = 1; n <= saves; ++n) {
        const std::string name = "long list " + std::to_string(n);
        SCOPED_TRACE(name);
        grid.onButton(RuleRowCommand::Add, 0);
        gui::ProcessPendingEvents();
        auto* editor = PaneDialog<CAutoResponderRuleDlg>(kPaneAutoResponderEditor);
        ASSERT_NE(editor, nullptr);
        editor->ShowFields({name, 0, "/long-" + std::to_string(n), "200 OK", "", "long", "", 1});
        ASSERT_TRUE(Save(editor, kPaneAutoResponderEditor));
        ASSERT_TRUE(Pump([&] { return grid.GetNumberRows() == n + 1; }, 5s)) << grid.GetNumberRows();
        const int row = grid.RowOfRule(Active().AutoResponderRules.back().Id);
        ASSERT_EQ(grid.GetCellValue(row, CRulesGrid::kNameColumn).utf8_string(), name);
        EXPECT_EQ(grid.SelectedRuleId(), Active().AutoResponderRules.back().Id);
        ASSERT_TRUE(Pump([&] { return drawn(row); }, 5s))
            << "row " << row << " of " << grid.GetNumberRows() << " is not drawn in the list (" << shownRows
            << " rows shown)";
    }
    // The wheel turned up over the list brings its add row back.
    ASSERT_FALSE(drawn(0)) << "the list is scrolled to its last rule";
    wxUIActionSimulator sim;
    sim.MouseMove(cells->GetScreenPosition() + wxPoint(cells->GetClientSize().x / 2, cells->GetClientSize().y / 2));
    gui::ProcessPendingEvents();
    ASSERT_EQ(RunPumped({"xdotool", "click", "--repeat", "10", "--delay", "30", "4"}).code, 0);
    EXPECT_TRUE(Pump([&] { return drawn(0); }, 5s)) << "the wheel left the add row out of view";
}

// A profile switch the service accepted: the open list shows the new
// profile's rules and the rows lose the colours of the old one's.
TEST_F(RulePanesFrameRoad, AnAcceptedProfileSwitchReloadsTheListsAndRecoloursTheRows) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    CaptureRows({"/data.json"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(frame->RunCommand(33375));
    gui::ProcessPendingEvents();
    auto* list = PaneDialog<CPaneBaseGridDlg>(1019);
    ASSERT_NE(list, nullptr);
    ASSERT_FALSE(list->Presenter().Rows().empty()) << "the default profile's rules";
    CGridControl& grid = *frame->Grid(kOutgoingGrid);
    const auto colouredCells = [&] {
        int coloured = 0;
        for (int item = 0; item <= kLastGridField; ++item)
            if (grid.Look(*grid.View().RecordAtRow(0), item) != CellStyle{}) ++coloured;
        return coloured;
    };
    ASSERT_GT(colouredCells(), 0) << "a default rule colours the row";

    CShellCommands* commands = frame->ShellCommandHandlers();
    ASSERT_NE(commands, nullptr);
    const ProfileOperationResult created = commands->Rules().CreateRulesProfile("Plain");
    ASSERT_TRUE(created.Changed);
    // A new profile starts with the default rules; this one has no highlighting.
    RulesProfile* plain = Rules().Catalog.FindProfile(created.NewProfileId);
    ASSERT_NE(plain, nullptr);
    plain->HighlightingRules.clear();
    commands->OnProfileSelectorItem(2);
    ASSERT_TRUE(Pump([&] { return Rules().Catalog.ActiveId == created.NewProfileId && !Rules().PublishBusy; }, 20s));
    gui::ProcessPendingEvents();
    EXPECT_EQ(list->Presenter().ProfileId(), created.NewProfileId);
    EXPECT_TRUE(list->Presenter().Rows().empty());
    EXPECT_EQ(colouredCells(), 0);
}

// The filter list's two tabs are drawn by the themed tab strip in the
// theme's colours, light and dark.
// The filter pane picks its list from the profile each time it comes up,
// not only the first time: a tab the user left open does not stick.
TEST_F(RulePanesFrameRoad, TheFilterPaneChoosesItsListAgainEachTimeItIsShown) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(frame->RunCommand(33460));
    gui::ProcessPendingEvents();
    auto* list = PaneDialog<CPaneBaseGridDlg>(1021);
    ASSERT_NE(list, nullptr);
    wxAuiNotebook* tabs = list->ModeTabs();
    ASSERT_NE(tabs, nullptr);
    // A profile without an enabled capture-only rule lists the filter-out rules.
    ASSERT_EQ(tabs->GetSelection(), 0);
    tabs->SetSelection(1);
    gui::ProcessPendingEvents();
    ASSERT_EQ(list->Presenter().Mode(), FilterListMode::CaptureOnly);

    // Another pane in front, then the filter pane again.
    frame->ActivatePane(1019);
    gui::ProcessPendingEvents();
    ASSERT_TRUE(frame->RunCommand(33460));
    gui::ProcessPendingEvents();
    EXPECT_TRUE(Pump([&] { return list->Presenter().Mode() == FilterListMode::FilterOut; }, 3s));
    EXPECT_EQ(tabs->GetSelection(), 0);
    EXPECT_TRUE(test::KeepScreenshot(frame, "rule-panes-frame-filter-pane-shown-again"));
}

TEST_F(RulePanesFrameRoad, TheFilterListsTabsFollowTheTheme) {
    OpenFrame();
    if (HasFatalFailure()) return;
    frame->ApplyTheme(kThemeLight);
    ASSERT_TRUE(frame->RunCommand(33460));
    gui::ProcessPendingEvents();
    auto* list = PaneDialog<CPaneBaseGridDlg>(1021);
    ASSERT_NE(list, nullptr);
    wxAuiNotebook* tabs = list->ModeTabs();
    ASSERT_NE(tabs, nullptr);
    const auto strip = [&] {
        test::Settle(5);
        const wxRect area(wxPoint(0, 0), wxSize(tabs->GetClientSize().x, tabs->GetTabCtrlHeight()));
        return test::Pixels(tabs, area);
    };
    auto* art = dynamic_cast<CThemedTabPaintManager*>(tabs->GetArtProvider());
    ASSERT_NE(art, nullptr) << "the plain tab look";
    EXPECT_EQ(art->Palette().face1, GetTabPalette(kThemeLight)->face1);
    const std::string light = strip();
    EXPECT_GT(test::DistinctColours(tabs), 2u);
    EXPECT_TRUE(test::KeepScreenshot(frame, "rule-panes-frame-filter-tabs-light"));

    frame->ApplyTheme(kThemeDark);
    art = dynamic_cast<CThemedTabPaintManager*>(tabs->GetArtProvider());
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->Palette().face1, GetTabPalette(kThemeDark)->face1);
    EXPECT_NE(strip(), light);
    EXPECT_GT(test::DistinctColours(tabs), 2u);
    EXPECT_TRUE(test::KeepScreenshot(frame, "rule-panes-frame-filter-tabs-dark"));
    frame->ApplyTheme(kThemeLight);
}

// The rules road through the frame: the frame publishing its rules and
// capturing, an echo origin listening.
class RulesRoadThroughTheFrame : public RulePanesFrameRoad {
protected:
    void SetUp() override {
        RulePanesFrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OpenFrameWithRules();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 5s));
        originA = StartOrigin("origin-a");
        ASSERT_NE(originA, 0) << "the origin never listened";
    }
    void Type(wxWindow* box, const std::string& text) { test::TypeText(box, text.c_str()); }

    // An auto responder typed into a new editor from its list: it answers
    // the origin's path with 418 and its own body. Not saved yet.
    CAutoResponderRuleDlg* NewTeapotResponder(const std::string& name, const std::string& path) {
        auto* editor = AddThroughList<CAutoResponderRuleDlg>(32845, 1025, kPaneAutoResponderEditor);
        if (!editor) return editor;
        Type(editor->NameBox(), name);
        Type(editor->UrlBox(), EchoUrl(originA, path));
        Type(editor->StatusBox(), "418 I'm a teapot");
        editor->Tabs()->SetSelection(1);
        SetRuleEditorText(editor->BodyEditor(), "from the " + name);
        return editor;
    }
    // The status bar says an auto responder is on.
    bool AutoResponderOnShown() {
        wxStatusBar* bar = frame->GetStatusBar();
        for (int field = 0; bar && field < bar->GetFieldsCount(); ++field)
            if (bar->GetStatusText(field).utf8_string() == kAutoResponderOnText) return true;
        return false;
    }

    ScopedRulesStoreInjection useRules_{Rules()};
    uint16_t originA = 0;
};

// A canned answer typed into the auto responder's editor answers curl; its
// check box cleared in the list lets the next request reach the origin.
TEST_F(RulesRoadThroughTheFrame, AnAutoResponderSavedInItsEditorAnswersUntilItsUncheckedInItsList) {
    auto* editor = AddThroughList<CAutoResponderRuleDlg>(32845, 1025, kPaneAutoResponderEditor);
    ASSERT_NE(editor, nullptr);
    Type(editor->NameBox(), "teapot");
    Type(editor->UrlBox(), EchoUrl(originA, "/canned"));
    Type(editor->StatusBox(), "418 I'm a teapot");
    editor->Tabs()->SetSelection(1);
    SetRuleEditorText(editor->BodyEditor(), "short and stout");
    ASSERT_TRUE(Save(editor, kPaneAutoResponderEditor));
    ASSERT_EQ(Active().AutoResponderRules.back().Name, "teapot");
    const int32_t id = Active().AutoResponderRules.back().Id;
    const Fetched canned = FetchAnswer(EchoUrl(originA, "/canned"));
    EXPECT_EQ(canned.status, 418) << canned.head;
    EXPECT_EQ(canned.body, "short and stout");
    EXPECT_EQ(OriginSeen(originA), "");

    auto* list = PaneDialog<CPaneBaseGridDlg>(1025);
    ASSERT_NE(list, nullptr);
    CRulesGrid* grid = list->Grid();
    const int row = grid->RowOfRule(id);
    ASSERT_GT(row, 0);
    const wxRect box = grid->CellToRect(row, CRulesGrid::kCheckColumn);
    test::ClickAt(grid->GetGridWindow(),
                  grid->CalcScrolledPosition(wxPoint(box.x + box.width / 2, box.y + box.height / 2)));
    ASSERT_TRUE(Pump([&] { return Active().AutoResponderRules.back().Enabled == 0; }, 5s)) << "still checked";
    ASSERT_TRUE(SettingsFileHoldsTheStore());
    EXPECT_EQ(FetchAnswer(EchoUrl(originA, "/canned")).status, 200);
    EXPECT_EQ(OriginSeen(originA), "/canned\n");
}

// A header row typed into the modifier's request table reaches the origin.
TEST_F(RulesRoadThroughTheFrame, AModifierRowTypedIntoItsTableReachesTheOrigin) {
    auto* editor = AddThroughList<CHttpModifierRuleDlg>(32830, 1027, kPaneHttpModifierEditor);
    ASSERT_NE(editor, nullptr);
    Type(editor->NameBox(), "tag");
    Type(editor->UrlBox(), EchoUrl(originA, "/modify"));
    test::EditCell(editor->Table(0)->GetGrid(), 0, 0, "APPEND");
    test::EditCell(editor->Table(0)->GetGrid(), 0, 1, "X-Corvane-Test");
    test::EditCell(editor->Table(0)->GetGrid(), 0, 2, "on");
    ASSERT_TRUE(Save(editor, kPaneHttpModifierEditor));
    const Fetched r = FetchAnswer(EchoUrl(originA, "/modify"));
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("X-Corvane-Test: on"), std::string::npos) << r.body;
}

// A capture-only rule for curl, typed on the filter list's second tab: curl's
// request is captured, python3's passes uncaptured.
TEST_F(RulesRoadThroughTheFrame, ACaptureOnlyRuleForCurlLeavesPythonUncaptured) {
    auto* editor = AddThroughList<CCaptureOnlyRuleDlg>(33460, 1021, kPaneCaptureOnlyEditor, [](CPaneBaseGridDlg& list) {
        list.ModeTabs()->SetSelection(1);
        gui::ProcessPendingEvents();
    });
    ASSERT_NE(editor, nullptr);
    Type(editor->NameBox(), "curl only");
    Type(editor->AppBox(), "curl");
    ASSERT_TRUE(Save(editor, kPaneCaptureOnlyEditor));
    ASSERT_EQ(Active().HttpFilterRules.back().CaptureOnly != 0, true);
    EXPECT_EQ(RunPumped({kPython, "-c", kProxiedPythonClient, proxyUrl(), EchoUrl(originA, "/from-python")}).out,
              "200\n");
    EXPECT_EQ(FetchAnswer(EchoUrl(originA, "/from-curl")).status, 200);
    ASSERT_TRUE(Captured("/from-curl"));
    EXPECT_FALSE(EverCaptured("/from-python"));
    EXPECT_EQ(OriginSeen(originA), "/from-python\n/from-curl\n");
}

// A TCP redirector typed into its editor moves the connection meant for one
// origin to another.
TEST_F(RulesRoadThroughTheFrame, ATcpRedirectorRuleMovesAConnectionToAnotherOrigin) {
    const uint16_t originB = StartOrigin("origin-b");
    ASSERT_NE(originB, 0);
    auto* editor = AddThroughList<CTcpRedirectorRuleDlg>(32841, 1029, kPaneTcpRedirectorEditor);
    ASSERT_NE(editor, nullptr);
    Type(editor->NameBox(), "a to b");
    Type(editor->FromBox(), "127.0.0.1:" + std::to_string(originA));
    Type(editor->ToBox(), "127.0.0.1:" + std::to_string(originB));
    ASSERT_TRUE(Save(editor, kPaneTcpRedirectorEditor));
    const Fetched moved = FetchAnswer(EchoUrl(originA, "/moved"));
    EXPECT_EQ(moved.status, 200);
    EXPECT_NE(moved.body.find("answered-by: origin-b"), std::string::npos) << moved.body;
    EXPECT_EQ(OriginSeen(originB), "/moved\n");
    EXPECT_EQ(OriginSeen(originA), "");
}

// "::1" typed into the filter's address box is kept bracketed and hides a
// request to the IPv6 loopback, not one to 127.0.0.1.
TEST_F(RulesRoadThroughTheFrame, AnIpv6FilterTypedAsColonColonOneHidesAnIpv6Request) {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
    Peer v6 = StartPeer({kPython, "-c", kIpv6OkServer});
    ASSERT_NE(v6.port, 0);
    auto* editor = AddThroughList<CHttpFilterRuleDlg>(33460, 1021, kPaneHttpFilterEditor);
    ASSERT_NE(editor, nullptr);
    Type(editor->NameBox(), "v6");
    Type(editor->IpBox(), "::1");
    ASSERT_TRUE(Save(editor, kPaneHttpFilterEditor));
    EXPECT_EQ(Active().HttpFilterRules.back().IpAddr, "[::1]");
    EXPECT_EQ(FetchAnswer("http://[::1]:" + std::to_string(v6.port) + "/v6-hidden").status, 200);
    EXPECT_EQ(FetchAnswer(EchoUrl(originA, "/v4-visible")).status, 200);
    ASSERT_TRUE(Captured("/v4-visible"));
    EXPECT_FALSE(EverCaptured("/v6-hidden"));
}

// Profiles made, cloned, renamed and deleted in the dialog the frame's
// command opens: each change is in the service's settings.xml.
TEST_F(RulesRoadThroughTheFrame, ProfilesChangedInTheFramesDialogReachTheServicesSettings) {
    const auto settingsHold = [&](const std::string& name) {
        const std::string attribute = "Name=\"" + EscapeAttributeValue(name) + "\"";
        return test::ReadFile(GetSettingsFilePath(RunMode::Embedded)).find(attribute) != std::string::npos;
    };
    prompts.boxAnswer = gui::BoxAnswer::Ok;
    bool driven = false;
    // The dialog is modal: it is driven from inside its own loop.
    wxTheApp->CallAfter([&] {
        CRulesProfilesDlg* dialog = nullptr;
        // The dialog's panel sits in a top-level dialog of its own.
        for (wxWindow* top : wxTopLevelWindows)
            for (wxWindow* child : top->GetChildren())
                if (auto* found = dynamic_cast<CRulesProfilesDlg*>(child)) dialog = found;
        if (!dialog || !dialog->GetHostDialog()) return;
        std::deque<std::string> names{"Work", "", "Play"};
        dialog->SetNameAsker([&](std::string_view, std::string_view initial) -> std::optional<std::string> {
            std::string name = names.front();
            names.pop_front();
            return name.empty() ? std::string(initial) : name;
        });
        struct Step {
            wxButton* button;
            const char* present;
            const char* gone;
        };
        const Step steps[] = {
            {dialog->NewButton(), "Work", nullptr},
            {dialog->CloneButton(), "Work (copy)", nullptr},
            {dialog->RenameButton(), "Play", "Work (copy)"},
            {dialog->DeleteButton(), "Work", "Play"},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.button->GetLabel().utf8_string());
            Press(step.button);
            EXPECT_TRUE(SettingsFileHoldsTheStore());
            EXPECT_TRUE(settingsHold(step.present));
            if (step.gone) {
                EXPECT_FALSE(settingsHold(step.gone));
            }
        }
        driven = true;
        dialog->GetHostDialog()->EndModal(wxID_CANCEL);
    });
    ASSERT_TRUE(frame->RunCommand(kCmdManageProfiles));
    EXPECT_TRUE(driven) << "the profiles dialog never showed";
    EXPECT_TRUE(SettingsFileHoldsTheStore());
}

// Another window or user saves rules to the service while this window shows
// older ones. The window's next save is refused: it then shows the rules the
// service runs (the list, its check boxes and the status bar), says so in one
// box, and the rule saved again acts at that save.
TEST_F(RulesRoadThroughTheFrame, ASaveTheServiceRefusedShowsTheServicesRulesAndTheNextSaveActs) {
    const std::string settingsPath = GetSettingsFilePath(RunMode::Embedded);
    const auto addAutoResponder = [&](const std::string& name, const std::string& path) {
        return NewTeapotResponder(name, path);
    };
    const auto responderOnShown = [&] { return AutoResponderOnShown(); };

    auto* teapot = addAutoResponder("teapot", "/canned");
    ASSERT_NE(teapot, nullptr);
    ASSERT_TRUE(Save(teapot, kPaneAutoResponderEditor));
    ASSERT_EQ(FetchAnswer(EchoUrl(originA, "/canned")).status, 418);

    // Elsewhere the teapot is switched off and saved; this window does not
    // know yet and still shows it on.
    RulesCatalog elsewhere = Rules().Catalog.Clone();
    elsewhere.ActiveProfile()->AutoResponderRules.back().Enabled = 0;
    elsewhere.CatalogRevision += 10;
    elsewhere.ActiveGeneration += 10;
    IpcBuffer document;
    ASSERT_TRUE(WriteSettingsDocument(elsewhere, document, 1, kSettingsDocumentApply, uint64_t{1} << 40));
    IpcSettingsDocumentQueue otherWindow(IPCControllerClient::Instance());
    ASSERT_TRUE(otherWindow.QueueSettingsDocument(document));
    ASSERT_TRUE(Pump(
        [&] {
            RulesCatalog saved;
            return saved.LoadFile(settingsPath, false) && saved.CatalogRevision == elsewhere.CatalogRevision;
        },
        15s));
    ASSERT_EQ(FetchAnswer(EchoUrl(originA, "/canned")).status, 200);
    ASSERT_TRUE(responderOnShown());

    // A new rule saved on the stale screen: refused by the service.
    const size_t boxes = prompts.boxes.size();
    auto* kettle = addAutoResponder("kettle", "/kettle");
    ASSERT_NE(kettle, nullptr);
    Press(kettle->SaveButton());
    ASSERT_TRUE(Pump([&] { return prompts.boxes.size() > boxes; }, 15s)) << "no box said the save was refused";
    auto* list = PaneDialog<CPaneBaseGridDlg>(1025);
    ASSERT_NE(list, nullptr);
    const auto servicesRulesShown = [&] {
        const std::vector<RuleRow>& rows = list->Presenter().Rows();
        return rows.size() == 1 && rows[0].Name == "teapot" && !rows[0].Enabled && !responderOnShown();
    };
    EXPECT_TRUE(Pump(servicesRulesShown, 5s)) << "the list shows: " << ::testing::PrintToString(RowNames(*list))
                                              << (responderOnShown() ? ", the status bar the responder on" : "");
    ASSERT_EQ(list->Grid()->GetNumberRows(), 2) << "the add row and the teapot";
    EXPECT_EQ(list->Grid()->GetCellValue(1, CRulesGrid::kNameColumn).utf8_string(), "teapot");
    EXPECT_TRUE(SettingsFileHoldsTheStore());
    ASSERT_EQ(prompts.boxes.size(), boxes + 1);
    EXPECT_NE(prompts.boxes.back().text.find("The rules it runs are shown now"), std::string::npos)
        << prompts.boxes.back().text;
    // What the screen shows is what runs.
    EXPECT_EQ(FetchAnswer(EchoUrl(originA, "/kettle")).status, 200);
    EXPECT_EQ(FetchAnswer(EchoUrl(originA, "/canned")).status, 200);

    // The kettle made again acts at its first save.
    kettle = addAutoResponder("kettle", "/kettle");
    ASSERT_NE(kettle, nullptr);
    ASSERT_TRUE(Save(kettle, kPaneAutoResponderEditor));
    const Fetched answered = FetchAnswer(EchoUrl(originA, "/kettle"));
    EXPECT_EQ(answered.status, 418) << answered.head;
    EXPECT_EQ(answered.body, "from the kettle");
    EXPECT_TRUE(responderOnShown());
    EXPECT_EQ(prompts.boxes.size(), boxes + 1);
    EXPECT_EQ(OriginSeen(originA), "/canned\n/kettle\n/canned\n");
}

// An administrator changes settings.xml while the service is stopped, then
// starts it again, with the window open: once the service is back the
// window shows the rules it runs (the list, its check boxes and the status
// bar) without a box, and the rule saved next acts at that save beside them.
// Whether the edit raised the file's numbers or kept them.
TEST_F(RulesRoadThroughTheFrame, RulesChangedInTheFileWhileTheServiceWasStoppedAreShownOnceItIsBack) {
    const std::string settingsPath = GetSettingsFilePath(RunMode::Embedded);
    struct Case {
        const char* name;
        bool raiseNumbers;
    };
    const Case cases[] = {{"numbers-raised", true}, {"numbers-kept", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string teapot = std::string("teapot-") + c.name, kettle = std::string("kettle-") + c.name;
        auto* editor = NewTeapotResponder(teapot, "/" + teapot);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(Save(editor, kPaneAutoResponderEditor));
        ASSERT_EQ(FetchAnswer(EchoUrl(originA, "/" + teapot)).status, 418);
        ASSERT_TRUE(AutoResponderOnShown());

        const pid_t stopped = servicePid();
        ASSERT_EQ(::kill(stopped, SIGTERM), 0);
        ASSERT_EQ(WaitChild(stopped, 60s), 0) << "the service did not end well";
        ASSERT_TRUE(Pump([&] { return frame->store().ServiceGone; }, 15s)) << "the window never saw the service go";

        // The administrator switches the responders off in the file.
        RulesCatalog edited;
        ASSERT_TRUE(edited.LoadFile(settingsPath, false));
        ASSERT_NE(edited.ActiveProfile(), nullptr);
        ASSERT_EQ(edited.ActiveProfile()->AutoResponderRules.back().Name, teapot);
        for (AutoResponderRule& rule : edited.ActiveProfile()->AutoResponderRules) rule.Enabled = 0;
        if (c.raiseNumbers) ++edited.CatalogRevision;
        ASSERT_TRUE(edited.SaveFileAtomically(settingsPath));

        const size_t boxes = prompts.boxes.size();
        ASSERT_TRUE(StartService());
        ASSERT_TRUE(Pump([&] { return !frame->store().ServiceGone; }, 15s)) << "the window never saw it back";
        auto* list = PaneDialog<CPaneBaseGridDlg>(1025);
        ASSERT_NE(list, nullptr);
        const auto editShown = [&] {
            for (const RuleRow& row : list->Presenter().Rows())
                if (row.Name == teapot) return !row.Enabled && !AutoResponderOnShown();
            return false;
        };
        EXPECT_TRUE(Pump(editShown, 30s)) << "the list shows: " << ::testing::PrintToString(RowNames(*list))
                                          << (AutoResponderOnShown() ? ", the status bar the responder on" : "");
        const int row = list->Grid()->RowOfRule(Active().AutoResponderRules.back().Id);
        ASSERT_GT(row, 0);
        EXPECT_EQ(list->Grid()->GetCellValue(row, CRulesGrid::kNameColumn).utf8_string(), teapot);
        EXPECT_EQ(FetchAnswer(EchoUrl(originA, "/" + teapot)).status, 200) << "the service runs the file's rules";

        // The next save is made on the shown rules and acts at once.
        editor = NewTeapotResponder(kettle, "/" + kettle);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(Save(editor, kPaneAutoResponderEditor));
        const Fetched answered = FetchAnswer(EchoUrl(originA, "/" + kettle));
        EXPECT_EQ(answered.status, 418) << answered.head;
        EXPECT_EQ(answered.body, "from the " + kettle);
        EXPECT_EQ(FetchAnswer(EchoUrl(originA, "/" + teapot)).status, 200) << "the save undid the file's change";
        EXPECT_EQ(prompts.boxes.size(), boxes) << prompts.boxes.back().text;
    }
}

}  // namespace
}  // namespace corvane::e2e
