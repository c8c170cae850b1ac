#include "ui/tools/rules/RuleEditorPresenters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/rules/RecordingRulePaneHost.h"
#include "tools/rules/RulePaneFixtures.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {
namespace {

using test::RecordingRulePaneHost;

class RuleEditorTest : public ::testing::Test {
protected:
    RuleEditorTest() { store.Catalog = test::ThreeRulesCatalog(); }
    RuleEditRequest NewRequest(int32_t newId) const {
        return {store.Catalog.ActiveId, newId, store.Catalog.CatalogRevision};
    }
    RuleEditRequest EditRequest(int32_t id) const { return {store.Catalog.ActiveId, id, store.Catalog.CatalogRevision}; }
    RulesProfile& Active() { return test::ActiveOf(store); }

    RulesStore store;
    RecordingRulePaneHost host;
};

TEST_F(RuleEditorTest, FilterEditorChecksItsFieldsAndStoresTheEngineAddress) {
    struct Case {
        HttpFilterFields fields;
        const char* refusal;  // nullptr: saved
        const char* storedIp;
    } cases[] = {
        {{"", 0, "/x", "", "", ""}, "The rule name cannot be empty.", nullptr},
        {{"  ", 0, "/x", "", "", ""}, nullptr, ""},  // the filter editor does not trim
        {{"n", 0, "", "", "", ""}, "Fill in at least one of URL, application, method or IP address.", nullptr},
        {{"n", 0, "", "", "", "example.com"}, "The IP address is invalid.", nullptr},
        {{"n", 0, "/x", "", "", "1.2.3"}, "The IP address is invalid.", nullptr},
        {{"n", 0, "", "", "GET", ""}, nullptr, ""},
        {{"n", 0, "", "", "", "1.2.3.4:80"}, nullptr, "1.2.3.4:80"},
        {{"n", 0, "", "", "", "::1"}, nullptr, "[::1]"},
        {{"n", 0, "", "", "", "0:0:0:0:0:0:0:1"}, nullptr, "[::1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.Name + "|" + c.fields.IpAddr);
        store.Catalog = test::ThreeRulesCatalog();
        host = RecordingRulePaneHost();
        HttpFilterEditorPresenter editor(false, store, host);
        editor.BeginNewRule({}, NewRequest(-1));
        const EditorSaveResult result = editor.Save(c.fields);
        if (c.refusal) {
            EXPECT_TRUE(result.Invalid);
            EXPECT_EQ(host.LastMessage(), c.refusal);
            EXPECT_EQ(host.sends, 0);
            EXPECT_EQ(Active().HttpFilterRules.size(), 3u);
            continue;
        }
        EXPECT_EQ(result.Class, RuleOutcomeClass::Saved);
        ASSERT_EQ(Active().HttpFilterRules.size(), 4u);
        const HttpFilterRule& saved = Active().HttpFilterRules.back();
        EXPECT_EQ(saved.Name, c.fields.Name);
        EXPECT_EQ(saved.IpAddr, c.storedIp);
        EXPECT_EQ(saved.CaptureOnly, 0);
        EXPECT_EQ(editor.Request().RuleId, saved.Id);
        EXPECT_EQ(host.resets, 1);
        ASSERT_EQ(host.done.size(), 1u);
        EXPECT_EQ(host.done[0].EditorId, kEditorHttpFilter);
        EXPECT_EQ(host.notices, (std::vector<RecordingRulePaneHost::Notice>{{1, RuleKind::HttpFilter, saved.Id}}));
    }
}

TEST_F(RuleEditorTest, CaptureOnlyEditorTrimsTheNameAndKeepsTheProgramName) {
    HttpFilterEditorPresenter editor(true, store, host);
    editor.SetRequest(NewRequest(-1));
    EXPECT_TRUE(editor.Save({"   ", 0, "", "curl", "", ""}).Invalid);
    EXPECT_EQ(host.LastMessage(), "The rule name cannot be empty.");
    EXPECT_TRUE(editor.Save({"n", 0, "", " \"\" ", "", ""}).Invalid);
    EXPECT_EQ(host.LastMessage(), "The application cannot be empty.");
    ASSERT_EQ(editor.Save({"  only curl ", 0, "", "\"/usr/bin/curl x64\"", "", ""}).Class, RuleOutcomeClass::Saved);
    const HttpFilterRule& saved = Active().HttpFilterRules.back();
    EXPECT_EQ(saved.Name, "only curl");
    EXPECT_EQ(saved.App, "curl");
    EXPECT_EQ(saved.CaptureOnly, 1);
    EXPECT_EQ(host.done.back().EditorId, kEditorCaptureOnly);
    // Saving again updates the rule the first save created.
    ASSERT_EQ(editor.Save({"only wget", 0, "", "wget", "", ""}).Class, RuleOutcomeClass::Saved);
    EXPECT_EQ(Active().HttpFilterRules.size(), 4u);
    EXPECT_EQ(Active().HttpFilterRules.back().App, "wget");
}

TEST_F(RuleEditorTest, ADisabledFilterRuleResetsConnectionsButIsNotAppliedToTheSession) {
    HttpFilterEditorPresenter editor(true, store, host);
    ASSERT_TRUE(editor.BeginEditRule(EditRequest(3)).has_value());  // gamma: disabled capture-only
    ASSERT_EQ(editor.Save({"gamma", 0, "", "wget", "", ""}).Class, RuleOutcomeClass::Saved);
    EXPECT_EQ(host.resets, 1);
    EXPECT_TRUE(host.notices.empty());
}

// The outcomes every editor shares: a conflict goes back to the list, a
// failed send keeps the editor (and the user's input) where it is.
TEST_F(RuleEditorTest, ConflictsReturnToTheListAndFailedSendsStay) {
    struct Case {
        const char* what;
        bool staleRevision;
        bool sendFails;
        RuleOutcomeClass cls;
        bool returned;
    } cases[] = {
        {"conflict", true, false, RuleOutcomeClass::Conflict, true},
        {"send failed", false, true, RuleOutcomeClass::SendFailed, false},
        {"saved", false, false, RuleOutcomeClass::Saved, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.Catalog = test::ThreeRulesCatalog();
        host = RecordingRulePaneHost();
        host.sendSucceeds = !c.sendFails;
        RuleEditRequest request = EditRequest(1);
        if (c.staleRevision) request.CatalogRevision -= 1;
        TcpRedirectorEditorPresenter editor(store, host);
        ASSERT_TRUE(editor.BeginEditRule(request).has_value());
        const TcpRedirectorFields typed{"moved", "127.0.0.1:81", "127.0.0.1:91"};
        const EditorSaveResult result = editor.Save(typed);
        EXPECT_EQ(result.Class, c.cls);
        EXPECT_EQ(result.ReturnedToList, c.returned);
        EXPECT_EQ(host.done.size(), c.returned ? 1u : 0u);
        EXPECT_EQ(Active().TcpRedirectorRules[0].Name, c.cls == RuleOutcomeClass::Saved ? "moved" : "alpha");
        EXPECT_EQ(host.resets, c.cls == RuleOutcomeClass::Saved ? 1 : 0);
    }
}

TEST_F(RuleEditorTest, UnchangedSaveReturnsWithoutSending) {
    HttpModifierEditorPresenter editor(store, host);
    std::optional<HttpModifierFields> fields = editor.BeginEditRule(EditRequest(2));
    ASSERT_TRUE(fields.has_value());
    const EditorSaveResult result = editor.Save(*fields);
    EXPECT_EQ(result.Class, RuleOutcomeClass::Unchanged);
    EXPECT_EQ(host.sends, 0);
    EXPECT_EQ(host.resets, 0);
    ASSERT_EQ(host.done.size(), 1u);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(RuleEditorTest, AMissingRuleSendsTheEditorBackToTheList) {
    AutoResponderEditorPresenter responder(store, host);
    EXPECT_FALSE(responder.BeginEditRule(EditRequest(99)).has_value());
    EXPECT_EQ(host.LastMessage(), "This rule has been deleted. Reopen the editor to load the latest version.");
    HighlightingEditorPresenter highlighting(store, host);
    EXPECT_FALSE(highlighting.BeginEditRule({"no-such-profile", 1, 5}).has_value());
    EXPECT_EQ(host.LastMessage(), "This rule is no longer available. Close the editor and open it again.");
    ASSERT_EQ(host.done.size(), 2u);
    EXPECT_EQ(host.done[0].EditorId, kEditorAutoResponder);
    EXPECT_EQ(host.done[1].EditorId, kEditorHighlighting);
}

TEST_F(RuleEditorTest, TcpRedirectorNeedsPortsOnBothAddresses) {
    struct Case {
        TcpRedirectorFields fields;
        bool saved;
        const char* from;
        const char* to;
    } cases[] = {
        {{" r ", " 127.0.0.1:8080 ", "\t127.0.0.2:9090 "}, true, "127.0.0.1:8080", "127.0.0.2:9090"},
        {{"r", "[0:0::1]:443", "[::1]:8443"}, true, "[::1]:443", "[::1]:8443"},
        {{"r", "127.0.0.1", "127.0.0.2:9090"}, false, nullptr, nullptr},
        {{"r", "127.0.0.1:80", "[::1]"}, false, nullptr, nullptr},
        {{"r", "origin.test:80", "127.0.0.1:80"}, false, nullptr, nullptr},
        {{"r", "", "127.0.0.1:80"}, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.FromAddr + " -> " + c.fields.ToAddr);
        store.Catalog = test::ThreeRulesCatalog();
        host = RecordingRulePaneHost();
        TcpRedirectorEditorPresenter editor(store, host);
        editor.BeginNewRule({}, NewRequest(0));
        const EditorSaveResult result = editor.Save(c.fields);
        if (!c.saved) {
            EXPECT_TRUE(result.Invalid);
            EXPECT_EQ(host.LastMessage(), "Redirect From and Redirect To must be valid IP addresses.");
            EXPECT_EQ(host.sends, 0);
            continue;
        }
        ASSERT_EQ(result.Class, RuleOutcomeClass::Saved);
        const TcpRedirectorRule& saved = Active().TcpRedirectorRules.back();
        EXPECT_EQ(saved.Name, "r");
        EXPECT_EQ(saved.FromAddr, c.from);
        EXPECT_EQ(saved.ToAddr, c.to);
        EXPECT_EQ(editor.Request().RuleId, saved.Id);
    }
}

TEST(AutoResponderText, StatusLinesSplitAndBuild) {
    EXPECT_EQ(SplitAtFirstLineFeed("HTTP/1.1 200 OK\r\nA: 1\r\nB: 2"),
              (std::pair<std::string, std::string>{"HTTP/1.1 200 OK", "A: 1\r\nB: 2"}));
    EXPECT_EQ(SplitAtFirstLineFeed("HTTP/1.1 204"), (std::pair<std::string, std::string>{"HTTP/1.1 204", ""}));
    EXPECT_EQ(SplitFirstToken("  404   Not Found"), (std::pair<std::string, std::string>{"404", "Not Found"}));
    struct Case {
        const char* stored;
        const char* shown;
    } shown[] = {
        {"HTTP/1.1 404 Not Found", "404 Not Found"},
        {"HTTP/2 404 Not Found", "404 Not Found"},
        {"HTTP/1.1 200", "200"},
        {"", ""},
    };
    for (const Case& c : shown) EXPECT_EQ(StatusTextOfLine(c.stored), c.shown) << c.stored;
    struct Typed {
        const char* text;
        const char* line;  // nullptr: refused
    } typed[] = {
        {"200", "HTTP/1.1 200 "},
        {"404 Not Found", "HTTP/1.1 404 Not Found"},
        {"999 x", "HTTP/1.1 999 x"},
        {"100", "HTTP/1.1 100 "},
        {"099", nullptr},
        {"2000", nullptr},
        {"20x", nullptr},
        {"", nullptr},
    };
    for (const Typed& c : typed) {
        const std::optional<std::string> line = StatusLineOfText(c.text);
        if (c.line)
            EXPECT_EQ(line, std::optional<std::string>(c.line)) << c.text;
        else
            EXPECT_FALSE(line.has_value()) << c.text;
    }
}

TEST_F(RuleEditorTest, AutoResponderFillsAndSavesItsResponse) {
    AutoResponderRule rule;
    rule.Name = "nf", rule.Url = "/nf";
    rule.ResponseHeader = "HTTP/2 404 Not Found\r\nX-A: 1\r\n";
    Active().AutoResponderRules.push_back(rule);
    Active().AutoResponderRules.back().Id = 4;
    store.Catalog.RecomputeNextRuleIds();
    AutoResponderEditorPresenter editor(store, host);
    std::optional<AutoResponderFields> fields = editor.BeginEditRule(EditRequest(4));
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->StatusText, "404 Not Found");
    EXPECT_EQ(fields->HeaderLines, "X-A: 1\r\n");
    EXPECT_EQ(fields->Tab, 0);
    // A typed body wins over a response file and sets the length.
    fields->Body = "hello";
    fields->ResponseFile = "/etc/hostname";
    ASSERT_EQ(editor.Save(*fields).Class, RuleOutcomeClass::Saved);
    const AutoResponderRule& saved = Active().AutoResponderRules.back();
    EXPECT_EQ(saved.ResponseHeader, "HTTP/1.1 404 Not Found\r\nX-A: 1\r\nContent-Length: 5\r\n");
    EXPECT_EQ(saved.ResponseContent, "hello");
    EXPECT_EQ(saved.ResponseFile, "");
    EXPECT_EQ(fields->ResponseFile, "");
    EXPECT_EQ(host.resets, 1);
    EXPECT_TRUE(host.notices.empty());

    fields->StatusText = "20x";
    EXPECT_TRUE(editor.Save(*fields).Invalid);
    EXPECT_EQ(host.LastMessage(), "The status must begin with a three-digit code (100-999).");
    fields->StatusText = "200";
    fields->Url = "";
    EXPECT_TRUE(editor.Save(*fields).Invalid);
    EXPECT_EQ(host.LastMessage(), "The URL cannot be empty.");
}

TEST_F(RuleEditorTest, AutoResponderNewRuleSavesTwiceAsOneRule) {
    AutoResponderEditorPresenter editor(store, host);
    std::optional<AutoResponderFields> fields = editor.BeginNewRule({}, NewRequest(0));
    ASSERT_TRUE(fields.has_value());
    fields->Name = "canned", fields->Url = "/c", fields->StatusText = "200";
    ASSERT_EQ(editor.Save(*fields).Class, RuleOutcomeClass::Saved);
    EXPECT_EQ(Active().AutoResponderRules.back().ResponseHeader, "HTTP/1.1 200 ");
    const int32_t id = editor.Request().RuleId;
    EXPECT_GT(id, 3);
    fields->StatusText = "201 Created";
    ASSERT_EQ(editor.Save(*fields).Class, RuleOutcomeClass::Saved);
    EXPECT_EQ(Active().AutoResponderRules.size(), 4u);
    EXPECT_EQ(Active().AutoResponderRules.back().ResponseHeader, "HTTP/1.1 201 Created");
    EXPECT_EQ(editor.WorkingRule().Id, id);
}

TEST_F(RuleEditorTest, BrowsingAResponseFileSetsTypeAndLength) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("corvane-responder-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string page = (dir / "page.html").string();
    std::ofstream(page) << "<p>hi</p>";
    AutoResponderFields fields;
    fields.HeaderLines = "Content-Length: 99\r\nX-A: 1\r\n";
    fields.Body = "typed";
    fields.Tab = 1;
    TakeResponseFile(fields, page);
    EXPECT_EQ(fields.HeaderLines, "Content-Length: 9\r\nX-A: 1\r\nContent-Type: text/html\r\n");
    EXPECT_EQ(fields.Body, "");
    EXPECT_EQ(fields.ResponseFile, page);
    EXPECT_EQ(fields.Tab, 0);
    TakeResponseFile(fields, (dir / "missing.bin").string());
    EXPECT_NE(fields.HeaderLines.find("Content-Length: 0\r\n"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(HighlightingForm, VisibilityFollowsModeAndComparison) {
    HighlightFormState form;
    form.Load(false, 7);
    EXPECT_TRUE(form.Layout().ShowSecondValue);
    EXPECT_FALSE(form.Layout().ShowTestButton);
    EXPECT_EQ(form.Layout().Expressions.size(), 8u);
    form.ChooseExpression(3);
    EXPECT_FALSE(form.Layout().ShowSecondValue);
    form.ChooseExpression(1);
    form.ToggleRegex(true);
    EXPECT_EQ(form.Expression(), 0);
    EXPECT_TRUE(form.Layout().ShowTestButton);
    EXPECT_FALSE(form.Layout().ShowSecondValue);
    EXPECT_EQ(form.Layout().Expressions.size(), 2u);
    EXPECT_STREQ(form.Layout().ExpressionLabel, "Direction");
    EXPECT_EQ(form.TesterSource(), 0);
    form.ChooseExpression(1);
    EXPECT_EQ(form.TesterSource(), 2);
    form.ToggleRegex(false);
    EXPECT_EQ(form.Expression(), 0);
    EXPECT_FALSE(form.Layout().ShowTestButton);
    EXPECT_STREQ(form.Layout().Expressions[0], "Equals");
}

TEST(HighlightingForm, ColumnsOfferedAndColoursConverted) {
    const auto& entries = HighlightColumnEntries();
    const int32_t fields[] = {13, 8, 12, 9, 10, 11, 5, 4, 14, 7, 6, 15};
    ASSERT_EQ(entries.size(), std::size(fields));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(static_cast<int32_t>(entries[i].Field), fields[i]);
        EXPECT_EQ(HighlightColumnIndex(fields[i]), std::optional<size_t>(i));
    }
    EXPECT_FALSE(HighlightColumnIndex(static_cast<int32_t>(GridField::Number)).has_value());
    EXPECT_FALSE(HighlightColumnIndex(static_cast<int32_t>(GridField::Marker)).has_value());
    struct Case {
        int32_t colorRef;
        RgbColor rgb;
    } colours[] = {
        {0xD0A969, {0x69, 0xA9, 0xD0}},
        {0x915F23, {0x23, 0x5F, 0x91}},
        {0x0000FF, {0xFF, 0x00, 0x00}},
        {0xFF0000, {0x00, 0x00, 0xFF}},
        {0, {0, 0, 0}},
        {0xFFFFFF, {0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : colours) {
        EXPECT_EQ(RgbOfColorRef(c.colorRef), c.rgb) << std::hex << c.colorRef;
        EXPECT_EQ(ColorRefOfRgb(c.rgb), c.colorRef) << std::hex << c.colorRef;
    }
}

TEST_F(RuleEditorTest, HighlightingSaveKeepsAnUnofferedColumnAndRehighlights) {
    Active().HighlightingRules[0].Column = static_cast<int32_t>(GridField::Number);
    HighlightingEditorPresenter editor(store, host);
    std::optional<HighlightingFields> fields = editor.BeginEditRule(EditRequest(1));
    ASSERT_TRUE(fields.has_value());
    EXPECT_FALSE(fields->ColumnIndex.has_value());
    EXPECT_EQ(fields->DarkColor, (RgbColor{0x69, 0xA9, 0xD0}));
    fields->Val1 = "abc";  // letters in a numeric comparison are stored as typed
    fields->Expression = 4;
    fields->WhiteColor = {0x12, 0x34, 0x56};
    ASSERT_EQ(editor.Save(*fields).Class, RuleOutcomeClass::Saved);
    const HighlightingRule& saved = Active().HighlightingRules[0];
    EXPECT_EQ(saved.Column, static_cast<int32_t>(GridField::Number));
    EXPECT_EQ(saved.Val1, "abc");
    EXPECT_EQ(saved.WhiteThemeColor, 0x563412);
    EXPECT_EQ(host.resets, 0);
    EXPECT_EQ(host.notices, (std::vector<RecordingRulePaneHost::Notice>{{2, RuleKind::Highlighting, 0}}));
    fields->Name.clear();
    EXPECT_TRUE(editor.Save(*fields).Invalid);
}

TEST(HeaderTable, ReadsRowsAndPadsTheShownTable) {
    const std::vector<HeaderTableRow> rows{
        {"APPEND", "X-Test:", " on "}, {"", "", "value only"}, {"", "X-No-Action", "v"},
        {"REMOVE", " Cookie ", ""},     {" ", " ", " "},         {"REPLACE", "Host::", "h"},
    };
    const std::vector<HeaderEditEntry> entries = ReadHeaderTable(rows);
    EXPECT_EQ(entries, (std::vector<HeaderEditEntry>{
                           {"X-Test", "on", "APPEND"}, {"Cookie", "", "REMOVE"}, {"Host:", "h", "REPLACE"}}));
    EXPECT_EQ(HeaderTableRowsOf(std::vector<HeaderEditEntry>(3, {"A", "1", "APPEND"})).size(), 50u);
    EXPECT_EQ(HeaderTableRowsOf(std::vector<HeaderEditEntry>(60, {"A", "1", "APPEND"})).size(), 60u);
    const std::vector<HeaderTableRow> shown = HeaderTableRowsOf({{"A", "1", "APPEND"}});
    EXPECT_EQ(shown[0], (HeaderTableRow{"APPEND", "A", "1"}));
    EXPECT_EQ(shown[49], HeaderTableRow{});
    EXPECT_TRUE(ReadHeaderTable(HeaderTableRowsOf({})).empty());

    HttpModifierRule responseOnly;
    responseOnly.ResponseHeaders = {{"X-A", "1", "APPEND"}};
    EXPECT_EQ(FieldsOfHttpModifierRule(responseOnly).Tab, 1);
    responseOnly.RequestHeaders = {{"X-B", "2", "APPEND"}};
    EXPECT_EQ(FieldsOfHttpModifierRule(responseOnly).Tab, 0);
}

TEST_F(RuleEditorTest, ModifierSavesItsTablesAndRefusesAnEmptyUrl) {
    HttpModifierEditorPresenter editor(store, host);
    std::optional<HttpModifierFields> fields = editor.BeginNewRule({}, NewRequest(0));
    ASSERT_TRUE(fields.has_value());
    fields->Name = "tag";
    EXPECT_TRUE(editor.Save(*fields).Invalid);
    EXPECT_EQ(host.LastMessage(), "The URL cannot be empty.");
    fields->Url = "/";
    fields->RequestRows[0] = {"APPEND", "X-Corvane-Test", "on"};
    fields->ResponseRows[5] = {"REMOVE", "Server:", ""};
    ASSERT_EQ(editor.Save(*fields).Class, RuleOutcomeClass::Saved);
    const HttpModifierRule& saved = Active().HttpModifierRules.back();
    EXPECT_EQ(saved.RequestHeaders, (std::vector<HeaderEditEntry>{{"X-Corvane-Test", "on", "APPEND"}}));
    EXPECT_EQ(saved.ResponseHeaders, (std::vector<HeaderEditEntry>{{"Server", "", "REMOVE"}}));
    EXPECT_EQ(host.resets, 1);
    EXPECT_TRUE(host.notices.empty());
    // A value that would split a header line is refused by the catalog's check.
    fields->RequestRows[0].Value = "on\r\nX-Injected: 1";
    EXPECT_EQ(editor.Save(*fields).Class, RuleOutcomeClass::Failed);
    EXPECT_EQ(Active().HttpModifierRules.back().RequestHeaders[0].Value, "on");
}

// A header name goes into live traffic as written: one that is not a token
// is refused by the editor with the reason, and nothing is saved.
TEST_F(RuleEditorTest, ModifierRefusesHeaderNamesThatAreNotTokens) {
    HttpModifierEditorPresenter editor(store, host);
    const size_t before = Active().HttpModifierRules.size();
    const uint64_t revision = store.Catalog.CatalogRevision;
    struct Case {
        const char* typed;
        const char* shown;
        bool response;
    } cases[] = {
        {"::", ":", false}, {"X Foo", "X Foo", false}, {"Host::", "Host:", true}, {"X\tTab", "X\tTab", true},
        {"Caf\xc3\xa9", "Caf\xc3\xa9", false}, {"(x)", "(x)", false}, {"a@b", "a@b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::optional<HttpModifierFields> fields = editor.BeginNewRule({}, NewRequest(0));
        ASSERT_TRUE(fields.has_value());
        fields->Name = "bad name";
        fields->Url = "/";
        (c.response ? fields->ResponseRows : fields->RequestRows)[1] = {"APPEND", c.typed, "v"};
        const EditorSaveResult result = editor.Save(*fields);
        EXPECT_TRUE(result.Invalid);
        EXPECT_NE(host.LastMessage().find(std::string("\"") + c.shown + "\" is not valid"), std::string::npos)
            << host.LastMessage();
        EXPECT_EQ(Active().HttpModifierRules.size(), before);
        EXPECT_EQ(store.Catalog.CatalogRevision, revision) << "nothing was committed";
    }
    // Every token character is taken.
    std::optional<HttpModifierFields> fields = editor.BeginNewRule({}, NewRequest(0));
    fields->Name = "all token characters";
    fields->Url = "/";
    fields->RequestRows[0] = {"APPEND", "Az09!#$%&'*+-.^_`|~", "v"};
    EXPECT_EQ(editor.Save(*fields).Class, RuleOutcomeClass::Saved);
    EXPECT_EQ(Active().HttpModifierRules.size(), before + 1);
}

}  // namespace
}  // namespace corvane
