// What a user reaches in the real main frame beside the real service, and
// what it does when clicked: every command id the frame puts on a widget
// (ribbon pages and their drop-downs, the left pane and its pop-ups, the row
// menu, a chart's Highlight menu, the views' editors' menus, the message
// bars with the import offer, the update popup, the accelerators) has a
// handler and an enable rule that holds in each state of the walk; word
// wrap reaches the focused editor from its key and its menu entry; the
// bars' buttons reach their handlers and only one bar shows at a time; the help page installs the
// certificate and the samples are captured as rows; the help buttons say
// what they are and show their own pictures; copy, select all,
// find, compare, save and the picture copy act on the captured rows.

// GridField before Result: g++ warns when an enumerator named Status comes
// after the Status alias.
#include "rules/GridField.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/mstream.h>
#include <wx/menu.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "e2e/ServiceRoad.h"
#include "ipc/IpcRecordSenders.h"
#include "platform/base/ProgramModule.h"
#include "platform/gui/GuiApp.h"
#include "platform/gui/DockingManager.h"
#include "platform/gui/Prompts.h"
#include "platform/gui/WindowKit.h"
#include "platform/gui/RibbonBar.h"
#include "platform/registry/Registry.h"
#include "support/GtkDrawnPress.h"
#include "support/GuiTestSupport.h"
#include "shell/FrameInput.h"
#include "shell/Http2WebService.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"
#include "shell/HttpViewAccess.h"
#include "ui/grids/GridFind.h"
#include "ui/grids/gui/FindDialog.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/grids/gui/ReportView.h"
#include "ui/shell/LeftActionPane.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MainRibbon.h"
#include "ui/shell/WxUiDispatcher.h"
#include "ui/shell/commands/CopyCommands.h"
#include "ui/shell/commands/gui/AppDialogs.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/shell/core/LeftActionPaneModel.h"
#include "ui/shell/core/RibbonModel.h"
#include "ui/shell/core/StartupRules.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/MessageBarModel.h"
#include "ui/toolkit/gui/FiddlerImportMessageBar.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/toolkit/gui/ThemedMessageBar.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"
#include "ui/views/analysis/ChartData.h"
#include "ui/views/panes/ChartPanes.h"
#include "rules/SettingsStorage.h"

namespace corvane::e2e {
namespace {

using test::WhenShown;

constexpr char kPython[] = "/usr/bin/python3";

// The scripted answers, except that copied text goes to the display's real
// clipboard, where a user (and xclip) finds it.
class ClipboardPrompts final : public gui::Prompts {
public:
    gui::BoxAnswer ShowMessage(const std::string& text, gui::BoxIcon icon, gui::BoxButtons buttons) override {
        return script.ShowMessage(text, icon, buttons);
    }
    std::optional<std::vector<std::string>> PickOpenFiles(const std::string& title,
                                                          const std::vector<gui::FileType>& types,
                                                          bool multiple) override {
        return script.PickOpenFiles(title, types, multiple);
    }
    std::optional<std::string> PickSaveFile(const std::string& title, const std::string& defaultName,
                                            const std::vector<gui::FileType>& types) override {
        return script.PickSaveFile(title, defaultName, types);
    }
    std::optional<std::string> PickFolder(const std::string& initial) override { return script.PickFolder(initial); }
    bool OpenWithDesktop(const std::string& pathOrUrl) override { return script.OpenWithDesktop(pathOrUrl); }
    bool CopyText(const std::string& text) override {
        (void)script.CopyText(text);
        return real.CopyText(text);
    }

    test::ScriptedPrompts script;
    gui::WxPrompts real;
};


// A click on a bar's button where the bar draws it, through the display as
// a user's; it returns once the release has reached the bar (and so its
// handler has run).
void ClickBarButton(gui::MessageBar& bar, int commandId) {
    for (size_t i = 0; i < bar.ButtonCount(); ++i) {
        if (bar.ButtonAt(i).id != commandId) continue;
        ASSERT_TRUE(test::CanBePressed(bar)) << "the bar with button " << commandId;
        const wxRect rect = bar.ButtonRect(i);
        auto released = std::make_shared<int>(0);
        bar.Bind(wxEVT_LEFT_UP, [released](wxMouseEvent& event) {
            ++*released;
            event.Skip();
        });
        test::BringToFront(&bar);
        bar.Update();
        test::ClickScreenPoint(bar.ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
        ASSERT_TRUE(test::PumpUntil([&] { return *released > 0; }, std::chrono::seconds(10)))
            << "the click on the bar's button " << commandId << " never reached the bar";
        gui::ProcessPendingEvents();
        return;
    }
    ADD_FAILURE() << "the bar has no button " << commandId;
}

std::vector<int> BarCommands(const gui::MessageBar& bar) {
    std::vector<int> ids;
    for (size_t i = 0; i < bar.ButtonCount(); ++i)
        if (bar.ButtonAt(i).id != kMessageBarCloseId) ids.push_back(bar.ButtonAt(i).id);
    return ids;
}

// Every command of a menu and its submenus; `commandOf` reads an item's id.
void MenuCommands(const wxMenu& menu, std::set<int>& into,
                  const std::function<int(int)>& commandOf = gui::RibbonBar::CommandOfMenuId) {
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        if (item->IsSeparator()) continue;
        if (const wxMenu* sub = item->GetSubMenu()) {
            MenuCommands(*sub, into, commandOf);
            continue;
        }
        into.insert(commandOf(item->GetId()));
    }
}

class WiringRoad : public ServiceRoad, public RulesExchangeHost {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"curl", kPython, "setsid", "xclip", "diff"})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        web = StartPeer({kPython, CORVANE_COMMANDS_WEB_SERVICE}).port;
        ASSERT_NE(web, 0);
        base = "http://127.0.0.1:" + std::to_string(web);
    }
    void TearDown() override {
        if (frame) {
            frame->Close(true);
            frame = nullptr;
            gui::ProcessPendingEvents();
        }
        IPCControllerClient::Instance().Disconnect();
        exchange_.reset();
        dispatcher_.reset();
        ServiceRoad::TearDown();
    }

    void OnPublishResult(const RulesPublishResult& result) override {
        if (frame) frame->OnPublishResult(result);
    }
    void ShowRulesError(const std::string& text) override { prompts.ShowError(text); }

    void SetProfileText(const char* name, const std::string& value) {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser).Set(kProfileKey, name, RegistryValue::String(value)).ok());
    }

    void OpenFrame() {
        ASSERT_TRUE(StartService());
        IPCControllerClient& client = IPCControllerClient::Instance();
        ASSERT_TRUE(WaitUntil([&] { return client.Connect(); }, 30s));
        dispatcher_ = std::make_unique<WxUiDispatcher>();
        queue_ = std::make_unique<IpcSettingsDocumentQueue>(client);
        exchange_ = std::make_unique<RulesExchange>(rules, *queue_, *dispatcher_, *this);
        ASSERT_TRUE(client.HasSettingsResultChannel());
        client.StartObserver(kIpcSettingsResultChannel, exchange_->ResultObserver());
        ASSERT_TRUE(PushStartupRules(rules, *queue_, GetSettingsFilePath(RunMode::Embedded), false).startupSent);
        publishing_ = std::make_unique<ExchangeCatalogPublishing>(*exchange_);
        user_ = std::make_unique<Registry>(Registry::ForHive(Hive::CurrentUser));
        context_ = std::make_unique<ShellContext>(ShellContext{client, rules, *dispatcher_, prompts, *user_, false, {}});
        context_->publishing = publishing_.get();
        context_->rootCertificatePresent = &rootPresent;
        frame = new CMainFrame(*context_);
        ASSERT_TRUE(frame->CreateFrame());
        frame->Show();
        prompts.real.SetOwner(frame);
        commands = frame->ShellCommandHandlers();
        ASSERT_NE(commands, nullptr);
        gui::ProcessPendingEvents();
    }

    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return test::PumpUntil(done, limit);
    }

    // A request through the proxy (`extra` arguments before the URL); the
    // loop turns meanwhile.
    int CurlThroughProxy(const std::string& url, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url);
        std::atomic<int> code{-2};
        std::thread t([&] { code = RunProgram(argv).code; });
        Pump([&] { return code.load() != -2; }, 60s);
        t.join();
        return code.load();
    }
    // A text posted through the proxy.
    int PostTextThroughProxy(const std::string& url) {
        return CurlThroughProxy(url, {"-H", "Content-Type: text/plain", "--data-binary", "posted text"});
    }

    // The outgoing grid's row of the URL once its answer is in; -1 when none came.
    int CapturedRow(const std::string& url) {
        CGridControl& list = *frame->Grid(kOutgoingGrid);
        int row = -1;
        Pump(
            [&] {
                for (int i = 0; i < list.ShownRowCount(); ++i)
                    if (list.RecordAt(i)->Url == url && list.RecordAt(i)->Timings.recvEnd != 0) row = i;
                return row >= 0;
            },
            15s);
        return row;
    }

    // The display's clipboard in the given form; the loop turns meanwhile, as
    // this process owns what xclip asks for.
    std::string ReadClipboard(const std::string& target = "UTF8_STRING") {
        std::atomic<bool> done{false};
        std::string out;
        std::thread t([&] {
            out = RunProgram({"xclip", "-o", "-selection", "clipboard", "-t", target}, 20s).out;
            done = true;
        });
        Pump([&] { return done.load(); }, 30s);
        t.join();
        return out;
    }

    std::string Received() {
        return RunProgram({"curl", "-sS", "--noproxy", "*", base + "/__received"}).out;
    }

    size_t ReceivedCount(const std::string& needle) {
        const std::string received = Received();
        size_t count = 0;
        for (size_t at = received.find(needle); at != std::string::npos; at = received.find(needle, at + 1)) ++count;
        return count;
    }

    void ClickRibbon(int command) { test::ClickRibbon(*frame, command); }

    ClipboardPrompts prompts;
    RulesStore rules;
    CMainFrame* frame = nullptr;
    CShellCommands* commands = nullptr;
    bool rootPresent = true;
    uint16_t web = 0;
    std::string base;

private:
    std::unique_ptr<WxUiDispatcher> dispatcher_;
    std::unique_ptr<IpcSettingsDocumentQueue> queue_;
    std::unique_ptr<RulesExchange> exchange_;
    std::unique_ptr<ExchangeCatalogPublishing> publishing_;
    std::unique_ptr<Registry> user_;
    std::unique_ptr<ShellContext> context_;
};

// The states the walk puts the frame in, in the walk's order, and what
// holds in each.
struct WalkState {
    const char* name;
    bool records;        // the session holds transactions
    int selected;        // rows selected in the outgoing grid
    bool responseBody;   // the selected rows' answers carry a body
    bool requestText;    // the selected row's request carries a text body
    bool paused;         // capture is paused
    bool editorFocused;  // a text editor of the views has the keyboard focus
};
constexpr WalkState kNoRows{"no rows", false, 0, false, false, false, false};
constexpr WalkState kOneRow{"one row selected", true, 1, true, false, false, false};
constexpr WalkState kTwoRows{"two rows selected", true, 2, true, false, false, false};
// The posted row's answer is the loopback service's not-found page.
constexpr WalkState kTextBodyRow{"a row with a text request body", true, 1, true, true, false, false};
constexpr WalkState kEditorFocused{"an editor has the focus", true, 1, true, true, false, true};
constexpr WalkState kPaused{"capture paused", true, 1, true, true, true, false};

// When a command is enabled, as the commands' own descriptions put it.
enum class Needs {
    Always,
    Records,       // the session is not empty
    Row,           // a row is selected
    OneRow,        // exactly one row is selected
    TwoRows,       // exactly two rows are selected
    ResponseBody,  // a selected row's answer has a body
    RequestBody,   // a selected row's request has a body
    Capturing,     // capture runs
    Paused,        // capture is paused
    Editor,        // a text editor has the focus and its text lets it wrap
    Never,         // in none of the walk's states (why: kNeverEnabledInTheWalk)
};
bool Holds(Needs needs, const WalkState& s) {
    switch (needs) {
        case Needs::Always: return true;
        case Needs::Records: return s.records;
        case Needs::Row: return s.selected > 0;
        case Needs::OneRow: return s.selected == 1;
        case Needs::TwoRows: return s.selected == 2;
        case Needs::ResponseBody: return s.selected > 0 && s.responseBody;
        case Needs::RequestBody: return s.selected > 0 && s.requestText;
        case Needs::Capturing: return !s.paused;
        case Needs::Paused: return s.paused;
        case Needs::Editor: return s.editorFocused;
        case Needs::Never: return false;
    }
    return false;
}
const char* NameOf(Needs needs) {
    constexpr const char* kNames[] = {"always",      "records",       "a selected row", "one selected row",
                                      "two selected rows", "a response body", "a request body", "capturing", "paused",
                                      "a focused editor",  "never in the walk"};
    return kNames[static_cast<int>(needs)];
}

struct EnableRule {
    int command;
    Needs needs;
};
// Every command a widget of the walk shows, with its enable condition.
const std::vector<EnableRule> kEnableRules = {
    // Capture and session: the toggle always; start while paused, stop
    // while capturing; clear while the session holds records; bookmarks,
    // removal and edit-and-resend on a selected row.
    {32833, Needs::Always}, {32831, Needs::Paused}, {32832, Needs::Capturing}, {32783, Needs::Records},
    {33357, Needs::Row}, {33358, Needs::Row}, {33359, Needs::Row}, {33360, Needs::Row}, {33366, Needs::Row},
    {32893, Needs::Row}, {32828, Needs::Always},
    // Copy, save, compare and find: on the selected rows whose records are
    // in the session; the bodies when there is one; compare on exactly two
    // rows; find, find next and select all while the session holds records.
    {57634, Needs::Row}, {32930, Needs::Row}, {32926, Needs::Row}, {32927, Needs::Row}, {32928, Needs::Row},
    {32929, Needs::Row}, {32934, Needs::Row}, {33603, Needs::Row}, {32935, Needs::RequestBody},
    {33428, Needs::RequestBody}, {32936, Needs::ResponseBody}, {33427, Needs::ResponseBody},
    {33429, Needs::ResponseBody}, {33364, Needs::TwoRows}, {33365, Needs::TwoRows}, {33424, Needs::TwoRows},
    {32810, Needs::Records}, {57636, Needs::Records}, {32795, Needs::Records}, {32809, Needs::Records},
    {32940, Needs::Never},
    // Quick rules: always, but capture-only-this-application, which needs a
    // selected row.
    {33461, Needs::Always}, {33462, Needs::Always}, {33463, Needs::Always}, {33465, Needs::Always},
    {33466, Needs::Always}, {33467, Needs::Always}, {33390, Needs::Always}, {33391, Needs::Always},
    {33392, Needs::Always}, {33393, Needs::Always}, {33394, Needs::Always}, {33395, Needs::Always},
    {33396, Needs::Always}, {33397, Needs::Always}, {33398, Needs::Always}, {33399, Needs::Always},
    {33401, Needs::Always}, {33550, Needs::Always}, {33551, Needs::Always}, {33555, Needs::Always},
    {33556, Needs::Always}, {33557, Needs::Always}, {33430, Needs::Always}, {33431, Needs::Always},
    {33432, Needs::Always}, {33444, Needs::Always}, {33449, Needs::Always}, {33450, Needs::Always},
    {33451, Needs::Always}, {33615, Needs::Row}, {33616, Needs::Always},
    // Export, import and the settings file: always; the export pop-up on a
    // selected row.
    {32777, Needs::Row}, {32784, Needs::Always}, {32785, Needs::Always}, {32786, Needs::Always},
    {32787, Needs::Always}, {32790, Needs::Always}, {32791, Needs::Always}, {33613, Needs::Always},
    {33614, Needs::Always}, {33611, Needs::Always}, {33612, Needs::Always}, {32869, Needs::Always},
    {32895, Needs::Always}, {32896, Needs::Always}, {32897, Needs::Always}, {32836, Needs::Always},
    {32837, Needs::Always}, {32838, Needs::Always}, {32894, Needs::Always},
    // Panes, layout, theme, help, profiles and the bars: always. (The walk
    // runs without the root certificate, where its install, 33376, is on.)
    {32804, Needs::Always}, {32805, Needs::Always}, {32851, Needs::Always}, {32900, Needs::Always},
    {32901, Needs::Always}, {32906, Needs::Always}, {32907, Needs::Always}, {33354, Needs::Always},
    {33460, Needs::Always}, {33375, Needs::Always}, {32845, Needs::Always}, {32830, Needs::Always},
    {32841, Needs::Always}, {59395, Needs::Always}, {59396, Needs::Always}, {32829, Needs::Always},
    {32854, Needs::Always}, {32840, Needs::Always}, {32806, Needs::Always}, {32808, Needs::Always},
    {32792, Needs::Always}, {32793, Needs::Always}, {33480, Needs::Always}, {166, Needs::Always},
    {32858, Needs::Always}, {32892, Needs::Always}, {33371, Needs::Always}, {33372, Needs::Always},
    {33374, Needs::Always}, {33373, Needs::Always}, {33380, Needs::Always}, {33376, Needs::Always},
    {33434, Needs::Always}, {33606, Needs::Always}, {33640, Needs::Never}, {33610, Needs::Always}, {33608, Needs::Always},
    {33322, Needs::Always}, {33323, Needs::Always}, {33324, Needs::Always}, {33325, Needs::Always},
    {33425, Needs::Always}, {33426, Needs::Always}, {33602, Needs::Always}, {33605, Needs::Always},
    {57664, Needs::Always},
    // The editors' commands go to the focused editor: word wrap while its
    // text lets it wrap, hex view on any, paste only where it takes text
    // (the views' editors are read-only).
    {32794, Needs::Editor}, {32798, Needs::Editor}, {57637, Needs::Never},
};

// Registered commands no widget of the walk below shows, each with why.
struct OffWidget {
    int command;
    const char* why;
};
const std::vector<OffWidget> kOffWidget = {
    {23370, "sent by the status bar's filtered-out indicator (FramePanesGuiTest clicks it)"},
    {32852, "a left pane pop-up's own id, answered for its update only; its items are walked"},
    {32853, "a left pane pop-up's own id, answered for its update only; its items are walked"},
    {33476, "a left pane pop-up's own id, answered for its update only; its items are walked"},
    {33379, "the Settings pop-up's Layout submenu, answered for its update only; its items are walked"},
    {33604, "the Settings pop-up's MCP Server submenu, answered for its update only; its items are walked"},
    {50005, "the Settings pop-up's Theme submenu, answered for its update only; its items are walked"},
    {32855, "the overview help document: neither the ribbon's Help group nor the left pane's Help pop-up "
            "lists it (only its small picture is loaded)"},
    {32856, "the getting started help document: neither the ribbon's Help group nor the left pane's Help "
            "pop-up lists it"},
    {32857, "the questions and answers help document: neither the ribbon's Help group nor the left pane's "
            "Help pop-up lists it"},
};

// Commands a widget shows that none of the walk's states enables, each with why.
const std::vector<OffWidget> kNeverEnabledInTheWalk = {
    {57637, "paste needs an editor that takes text; the views' editors the walk opens show captured text "
            "read-only"},
    {32940, "Copy > Cell needs the cell under a right click, which this walk makes none of "
            "(CommandsFrameGuiTest right-clicks a cell)"},
    {33640, "Decrypt Again needs a client passed through after refusing the root, which this walk makes none of "
            "(MainFrameGuiTest's UndecryptedBarRoad presses it)"},
};

const char* ReasonFor(const std::vector<OffWidget>& list, int command) {
    for (const OffWidget& entry : list)
        if (entry.command == command) return entry.why;
    return nullptr;
}

const EnableRule* RuleFor(int command) {
    for (const EnableRule& rule : kEnableRules)
        if (rule.command == command) return &rule;
    return nullptr;
}

// The shown update popup, once the loop has made it.
CUpdatePopup* ShownUpdatePopup() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* popup = dynamic_cast<CUpdatePopup*>(window); popup && popup->IsShown()) return popup;
    return nullptr;
}

void PopupItems(const CUpdatePopup& popup, wxWindow* window, std::vector<int>& into) {
    for (wxWindow* child : window->GetChildren()) {
        if (dynamic_cast<wxButton*>(child)) into.push_back(popup.ItemOf(child));
        PopupItems(popup, child, into);
    }
}

// Every id on the frame's widgets has a handler in the command table, an
// enable rule above that holds in every state of the walk, and is enabled
// in one of them; every registered id is on a widget the walk finds (or on
// the short list above, with its reason).
TEST_F(WiringRoad, EveryCommandOnTheFramesWidgetsIsRegisteredAndEnabledInItsState) {
    SetProfileText("WebServiceUrl", base);
    SetProfileText("WebSiteUrl", base);
    rootPresent = false;  // the certificate bar is one of the bars
    OpenFrame();
    if (HasFatalFailure()) return;
    std::map<int, std::string> seen;  // id -> the widget it was found on
    const auto note = [&](int id, const std::string& where) {
        EXPECT_NE(id, 0) << "an item on the " << where << " names no command";
        if (id != 0 && id != kMessageBarCloseId) seen.emplace(id, where);
    };
    // The commands of a menu whose items carry the low bits of their
    // command: each is looked up among the registered ones.
    const auto noteMenu = [&](const wxMenu& menu, const std::string& where) {
        const std::vector<int> registered = frame->Commands().RegisteredIds();
        std::set<int> items;
        MenuCommands(menu, items, [&](int menuId) {
            const int command = gui::CommandOfMenuId(menuId, registered);
            EXPECT_NE(command, 0) << "the item with menu id " << menuId << " on the " << where
                                  << " has no handler";
            return command;
        });
        for (int item : items)
            if (item != 0) note(item, where);
    };

    // The ribbon: every page is made as its first opening makes it, then
    // every button and the menu of every drop-down.
    CNoContextRibbonBar& ribbon = *frame->Ribbon();
    for (const RibbonPageSpec& page : RibbonPages()) ASSERT_TRUE(ribbon.ShowPage(page.id)) << page.caption;
    for (int command : ribbon.Commands()) {
        note(command, "ribbon");
        wxMenu menu;
        ribbon.FillDropDownMenu(command, menu);
        std::set<int> items;
        MenuCommands(menu, items);
        for (int item : items) note(item, "ribbon drop-down");
    }
    // The left pane's buttons and their pop-ups, as the pane fills them.
    CLeftActionPane* left = frame->LeftPane();
    ASSERT_NE(left, nullptr);
    for (const LeftPaneButton& button : LeftPaneButtons()) {
        // A pop-up button sends nothing itself; its items do.
        if (button.command != 0 || button.popup.empty()) note(button.command, "left pane");
        wxMenu menu;
        left->FillPopup(menu, button.popup);
        std::set<int> items;
        MenuCommands(menu, items);
        for (int item : items) note(item, "left pane pop-up");
    }
    // The row menu.
    {
        wxMenu menu;
        frame->BuildRowMenu(menu);
        std::set<int> items;
        MenuCommands(menu, items);
        for (int item : items) note(item, "row menu");
    }
    // The message bars: the certificate bar of the start, then each of the
    // others in turn (one at a time).
    ASSERT_TRUE(Pump([&] { return commands->Bar() && commands->Bar()->IsShown(); }, 15s)) << "the certificate bar";
    for (int id : BarCommands(*commands->Bar())) note(id, "certificate bar");
    commands->CloseBar();
    ASSERT_TRUE(commands->OfferUpdateBar());
    for (int id : BarCommands(*commands->Bar())) note(id, "update bar");
    commands->CloseBar();
    ASSERT_TRUE(commands->OfferFeedbackBar());
    for (int id : BarCommands(*commands->Bar())) note(id, "feedback bar");
    commands->CloseBar();
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser).Set(kProfileKey, "AskMissedFeatures", RegistryValue::Dword(1)).ok());
    commands->OfferLaterBar(false);
    ASSERT_TRUE(commands->BarShown()) << "the survey bar";
    for (int id : BarCommands(*commands->Bar())) note(id, "survey bar");
    commands->CloseBar();
    for (const MessageBarButton& button : UndecryptedTrafficBarButtons()) note(button.id, "undecrypted bar");
    for (const MessageBarButton& button :
         UndecryptedTrafficBarButtons(UndecryptedCause{kUndecryptedClientRefused, 443, "", 600000}))
        note(button.id, "undecrypted bar of a client passed through");
    // The import offer bar, shown under the frame as the offer shows it (the
    // offer itself waits for an installation to import from).
    {
        auto* offer = new CFiddlerImportMessageBar();
        ASSERT_TRUE(offer->ShowOffer(frame)) << "the import offer bar";
        for (int id : BarCommands(*offer)) note(id, "import offer bar");
        offer->Destroy();
        gui::ProcessPendingEvents();
    }
    // The update popup as the update check opens it: what each button runs
    // (the close item only closes); its download button, clicked, opens the
    // download page.
    commands->ShowUpdatePopup("Corvane 9.9 is out.");
    CUpdatePopup* popup = nullptr;
    ASSERT_TRUE(Pump([&] { return (popup = ShownUpdatePopup()) != nullptr; }, 10s)) << "the update popup";
    {
        std::vector<int> items;
        PopupItems(*popup, popup, items);
        EXPECT_EQ(items.size(), 2u) << "the update popup's items";
        for (int item : items)
            if (item != kUpdatePopupClose) note(UpdatePopupItemCommand(item), "update popup");
        wxButton* download = nullptr;
        for (wxWindow* panel : popup->GetChildren())
            for (wxWindow* child : panel->GetChildren())
                if (popup->ItemOf(child) == kUpdatePopupDownload) download = dynamic_cast<wxButton*>(child);
        ASSERT_NE(download, nullptr) << "the popup's download button";
        const size_t openedBefore = prompts.script.opened.size();
        test::PressControl(*download);
        ASSERT_TRUE(Pump([&] { return prompts.script.opened.size() > openedBefore; }, 10s)) << "the download page";
        EXPECT_EQ(prompts.script.opened.back().rfind(base + "/download", 0), 0u) << prompts.script.opened.back();
        EXPECT_TRUE(Pump([&] { return ShownUpdatePopup() == nullptr; }, 10s)) << "the popup closes";
    }
    // The accelerators.
    for (const AcceleratorEntry& entry : MainAcceleratorTable()) note(entry.command, "accelerator");
    // The tab row's quick controls, while a user can press them, and the
    // profile selector's menu as it opens.
    if (test::CanBePressed(*ribbon.CaptureControl())) note(kCmdCaptureControl, "tab row capture control");
    if (test::CanBePressed(*ribbon.ClearControl())) note(kCmdClearControl, "tab row clear control");
    ASSERT_TRUE(ribbon.ProfileMenu().valid) << "the profile selector has a menu";
    for (const ProfileMenuItem& item : ribbon.ProfileMenu().items) note(item.command, "profile selector menu");

    // Each ribbon button as the bar draws it, page by page (each opened by
    // its tab), against its command's state: a button drawn enabled for a
    // greyed command, greyed for an enabled one, or not drawn, fails.
    const auto checkDrawn = [&](const WalkState& state) {
        size_t index = 0;
        for (const RibbonPageSpec& page : RibbonPages()) {
            const size_t at = index++;
            ASSERT_TRUE(test::OpenRibbonPageByItsTab(ribbon, page.id, at)) << page.caption;
            std::map<int, std::pair<test::DrawnButton, test::DrawnButton>> wrong;  // drawn, wanted
            Pump(
                [&] {
                    wrong.clear();
                    test::BringToFront(&ribbon);
                    std::map<wxRibbonButtonBar*, wxImage> shots;
                    for (const RibbonGroupSpec& group : page.groups)
                        for (const RibbonButtonSpec& button : group.buttons) {
                            wxRibbonButtonBar* bar = ribbon.ButtonBarOf(button.command);
                            if (bar && !shots.count(bar)) {
                                bar->Update();
                                shots[bar] = test::CaptureClient(bar);
                            }
                            const test::DrawnButton drawn =
                                bar ? test::DrawnRibbonButtonIn(shots[bar], ribbon, button.command)
                                    : test::DrawnButton::NotDrawn;
                            const test::DrawnButton wanted = frame->Commands().StateOf(button.command).enabled
                                                                 ? test::DrawnButton::Enabled
                                                                 : test::DrawnButton::Greyed;
                            if (drawn != wanted) wrong[button.command] = {drawn, wanted};
                        }
                    return wrong.empty();
                },
                10s);
            for (const auto& [command, states] : wrong)
                ADD_FAILURE() << "the ribbon button " << command << " on the page " << page.caption
                              << " in the state \"" << state.name << "\" is " << test::DrawnName(states.first)
                              << ", its command " << (states.second == test::DrawnButton::Enabled ? "enabled" : "greyed");
        }
    };

    // In each state every id found so far must be enabled exactly when its
    // rule says; the ids enabled somewhere are kept for the check below.
    std::set<int> enabledSomewhere;
    std::set<int> unruled;
    const auto check = [&](const WalkState& state) {
        for (const auto& [id, where] : seen) {
            const CommandState now = frame->Commands().StateOf(id);
            if (now.enabled) enabledSomewhere.insert(id);
            const EnableRule* rule = RuleFor(id);
            if (!rule) {
                if (unruled.insert(id).second)
                    ADD_FAILURE() << id << " on the " << where << " has no enable rule in the table";
                continue;
            }
            EXPECT_EQ(now.enabled, Holds(rule->needs, state))
                << id << " on the " << where << " in the state \"" << state.name << "\" (enabled: "
                << NameOf(rule->needs) << ")";
        }
        checkDrawn(state);
    };
    check(kNoRows);
    const std::string first = base + "/data.json", second = base + "/picture.png";
    ASSERT_EQ(CurlThroughProxy(first), 0);
    ASSERT_EQ(CurlThroughProxy(second), 0);
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    const int a = CapturedRow(first), b = CapturedRow(second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    list.SelectRow(a, false);
    gui::ProcessPendingEvents();
    check(kOneRow);
    list.SelectRow(b, true);
    gui::ProcessPendingEvents();
    check(kTwoRows);
    // A row with a text request body and no answer body; then its request
    // shown in the request view's editor, which takes the focus; then
    // capture paused.
    const std::string form = base + "/form";
    ASSERT_EQ(PostTextThroughProxy(form), 0);
    const int withBody = CapturedRow(form);
    ASSERT_GE(withBody, 0);
    list.SelectRow(withBody, false);
    gui::ProcessPendingEvents();
    check(kTextBodyRow);
    {
        frame->ActivatePane(kRequestPaneId);
        CPaneHttpView* request = nullptr;
        ASSERT_TRUE(Pump(
            [&] {
                request = dynamic_cast<CPaneHttpView*>(frame->GetPane(kRequestPaneId));
                return request && !test::ShownRawText(*request).empty();
            },
            10s))
            << "the request view shows the row";
        CSyntaxEditControl& editor = *request->Editor(kTabRaw);
        ASSERT_FALSE(editor.IsWordWrapForcedOff());
        // The editors' menus: the request and response views' as they open.
        std::unique_ptr<wxMenu> menu(editor.BuildContextMenu());
        noteMenu(*menu, "request editor menu");
        if (auto* response = dynamic_cast<CPaneHttpView*>(frame->GetPane(kResponsePaneId)))
            if (CSyntaxEditControl* other = response->Editor(kTabRaw)) {
                std::unique_ptr<wxMenu> responseMenu(other->BuildContextMenu());
                noteMenu(*responseMenu, "response editor menu");
            }
        editor.GetEditor()->SetFocus();
        ASSERT_TRUE(Pump([&] { return FocusedSyntaxEditor() == &editor; }, 10s)) << "the editor has the focus";
        check(kEditorFocused);
        list.SetFocus();
        ASSERT_TRUE(Pump([&] { return FocusedSyntaxEditor() == nullptr; }, 10s)) << "the grid has the focus";
    }
    ASSERT_TRUE(frame->RunCommand(kCmdStopCapture));
    check(kPaused);
    ASSERT_TRUE(frame->RunCommand(kCmdStartCapture));
    list.SelectRow(a, false);
    list.SelectRow(b, true);
    gui::ProcessPendingEvents();

    // Every chart's Highlight menu, on a row of the two selected: the sizes
    // charts offer the URL and the domain, the types chart the type, the
    // domains chart the domain.
    for (int pane : {1014, 1015, 1016, 1017, 1018}) {
        frame->ActivatePane(pane);
        CChartsBaseDlg* chart = nullptr;
        ASSERT_TRUE(Pump(
            [&] {
                chart = dynamic_cast<CChartsBaseDlg*>(frame->GetPane(pane));
                return chart && chart->Report() && !chart->Report()->Rows().empty();
            },
            10s))
            << "chart " << pane << " shows the rows";
        ChartRowTargets targets;
        std::unique_ptr<wxMenu> menu = chart->BuildContextMenu(0, &targets);
        // The timeline's bars are transactions' phases: it highlights nothing.
        if (pane == 1014 && !menu) continue;
        ASSERT_NE(menu, nullptr) << "chart " << pane;
        std::set<int> items;
        MenuCommands(*menu, items, ChartCommandOfMenuItem);
        for (int item : items) note(item, "chart menu");
    }
    check(kTwoRows);

    for (int id : {33322, 33323, 33324, 33325, 33434, 166, 33376, 33373, 57634, 32809, 32810, 32795, 57636, 33424,
                   33429, 32828, 32930, 33393, 33394, 33396, 33401, 32794, 33612})
        EXPECT_TRUE(seen.count(id)) << id << " is on no widget the walk found";
    for (const auto& [id, where] : seen) {
        EXPECT_TRUE(frame->Commands().IsRegistered(id)) << id << " on the " << where << " has no handler";
        if (!frame->Commands().IsRegistered(id)) continue;
        EXPECT_TRUE(enabledSomewhere.count(id) || ReasonFor(kNeverEnabledInTheWalk, id))
            << id << " on the " << where << " is enabled in no state of the walk";
    }
    for (int id : frame->Commands().RegisteredIds())
        EXPECT_TRUE(seen.count(id) || ReasonFor(kOffWidget, id)) << id << " is registered but on no widget";
    // The lists stay short and true: an entry whose command is now on a
    // widget, or enabled, goes; a rule whose command is on no widget goes.
    for (const OffWidget& entry : kOffWidget)
        EXPECT_FALSE(seen.count(entry.command)) << entry.command << " is on the " << seen[entry.command];
    for (const OffWidget& entry : kNeverEnabledInTheWalk)
        EXPECT_FALSE(enabledSomewhere.count(entry.command)) << entry.command << " is enabled in the walk";
    for (const EnableRule& rule : kEnableRules)
        EXPECT_TRUE(seen.count(rule.command)) << rule.command << " has a rule but is on no widget";
}


// The shown message bars other than the application commands' own.
std::vector<CThemedMessageBar*> FrameBars(wxWindow* window) {
    std::vector<CThemedMessageBar*> bars;
    if (auto* bar = dynamic_cast<CThemedMessageBar*>(window)) bars.push_back(bar);
    for (wxWindow* child : window->GetChildren())
        for (CThemedMessageBar* bar : FrameBars(child)) bars.push_back(bar);
    return bars;
}

// The bars take turns, and what the user must act on goes first: an
// undecrypted host's bar shows at once in place of the update bar, which
// comes back once it is closed; while the undecrypted bar is up the
// commands offer no bar. Every button reaches its handler: Download, the
// feedback and survey answers, and the install on the Help page closes the
// bar that is up.
TEST_F(WiringRoad, BarsShowOneAtATimeAndEveryButtonReachesItsHandler) {
    SetProfileText("WebServiceUrl", base);
    SetProfileText("WebSiteUrl", base);
    OpenFrame();
    if (HasFatalFailure()) return;
    // The automatic check finds a newer version.
    ASSERT_TRUE(Pump([&] { return commands->UpdateBarShown(); }, 20s)) << "the update bar";
    CThemedMessageBar& bar = *commands->Bar();
    EXPECT_TRUE(test::KeepScreenshot(frame, "wiring-update-bar"));

    // A host that passes undecrypted qualifies after its five seconds; its
    // bar takes the update bar's place.
    ASSERT_TRUE(frame->AddUndecryptedHost("hidden.test", "curl"));
    ASSERT_TRUE(Pump(
        [&] {
            frame->CheckUndecryptedTraffic();
            return frame->UndecryptedNoticeShown();
        },
        std::chrono::milliseconds(kUndecryptedQualifyMs) + 20s))
        << "the undecrypted bar waits behind the update bar";
    EXPECT_FALSE(bar.IsShown()) << "a second bar stacked beside the first";
    CThemedMessageBar* undecrypted = nullptr;
    for (CThemedMessageBar* candidate : FrameBars(frame))
        if (candidate != &bar && candidate->IsShown()) undecrypted = candidate;
    ASSERT_NE(undecrypted, nullptr);
    // Why? is the bar's action, drawn as a primary button.
    size_t why = 0;
    while (why < undecrypted->ButtonCount() && undecrypted->ButtonAt(why).id != kUndecryptedTrafficCommand) ++why;
    ASSERT_LT(why, undecrypted->ButtonCount());
    const wxRect face = undecrypted->ButtonRect(why);
    const wxColour primary =
        gui::ToColour(GetMessageBarButtonPaint(MessageBarButtonKind::Primary, GetAppTheme(), false, false).fill);
    EXPECT_EQ(test::MostCommonOnLine(undecrypted, face.y + 3, face.x + 3, face.GetRight() - 3, primary), primary);
    EXPECT_TRUE(test::KeepScreenshot(frame, "wiring-undecrypted-bar"));
    EXPECT_FALSE(commands->OfferUpdateBar()) << "no bar of the commands over the frame's own";

    // Closed, it gives the place back to the update bar, whose Download works.
    ClickBarButton(*undecrypted, kMessageBarCloseId);
    EXPECT_FALSE(undecrypted->IsShown());
    ASSERT_TRUE(Pump([&] { return commands->UpdateBarShown(); }, 10s)) << "the update bar did not come back";
    EXPECT_TRUE(bar.IsShown());
    ClickBarButton(bar, kCmdDownloadPage);
    ASSERT_FALSE(prompts.script.opened.empty()) << "Download opened nothing";
    EXPECT_EQ(prompts.script.opened.back().rfind(base + "/download", 0), 0u) << prompts.script.opened.back();

    // The Help page's install closes whichever bar is up.
    ASSERT_TRUE(bar.IsShown()) << "Download closed the bar";
    ClickRibbon(kCmdInstallRootCertificate);
    EXPECT_FALSE(bar.IsShown()) << "the install leaves the bar up";
    EXPECT_FALSE(commands->BarShown());
    ASSERT_TRUE(Pump([&] { return frame->Commands().StateOf(kCmdInstallRootCertificate).enabled; }, 20s))
        << "the install ends";

    // The feedback bar: No thanks hides it and keeps the answer.
    ASSERT_TRUE(commands->OfferFeedbackBar());
    EXPECT_TRUE(test::KeepScreenshot(frame, "wiring-feedback-bar"));
    ClickBarButton(bar, kCmdFeedbackBarNo);
    EXPECT_FALSE(commands->BarShown());
    EXPECT_EQ(Registry::ForHive(Hive::CurrentUser).Get(kProfileKey, "AskMissedFeatures")->AsDword(), 1u);
    EXPECT_TRUE(prompts.script.errors.empty()) << (prompts.script.errors.empty() ? "" : prompts.script.errors[0]);
    // The survey bar that follows: its yes opens the survey page; on a
    // desktop where nothing takes the address, the user is told which it was.
    commands->OfferLaterBar(false);
    ASSERT_TRUE(commands->BarShown()) << "the survey bar";
    EXPECT_TRUE(test::KeepScreenshot(frame, "wiring-survey-bar"));
    prompts.script.openSucceeds = false;
    ClickBarButton(bar, kCmdSurveyBarYes);
    EXPECT_FALSE(commands->BarShown());
    EXPECT_EQ(prompts.script.opened.back(), base + "/survey");
    EXPECT_EQ(Registry::ForHive(Hive::CurrentUser).Get(kProfileKey, "SurveyShown")->AsDword(), 1u);
    ASSERT_EQ(prompts.script.errors.size(), 1u) << "a hand-over nothing took is said";
    EXPECT_NE(prompts.script.errors[0].find("\"" + base + "/survey\""), std::string::npos) << prompts.script.errors[0];
}

// A question (the feedback or the survey bar) waits for an answer as long
// as the user leaves it; what the user must act on never waits behind it: a
// client passed through, then a server fault, each gets its bar at once, in
// place of the question, with its buttons in reach.
TEST_F(WiringRoad, LostDecryptionIsNeverHeldBackByAQuestion) {
    OpenFrame();
    if (HasFatalFailure()) return;
    struct Case {
        const char* host;
        UndecryptedCause cause;
        int action;  // the bar's button the user acts with
        bool survey;
    };
    const Case cases[] = {
        {"refusing.test", {kUndecryptedClientRefused, 443, "", 600000}, kEndTlsPassThroughCommand, false},
        {"faulty.test", {kUndecryptedServerFault, 443, "certificate verify failed", 0}, kUndecryptedTrafficCommand,
         true},
    };
    CThemedMessageBar* undecrypted = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The bar of the case before goes as its close button takes it.
        if (undecrypted && undecrypted->IsShown()) ClickBarButton(*undecrypted, kMessageBarCloseId);
        commands->CloseBar();
        if (c.survey) {
            // The feedback was answered: the later question is the survey.
            ASSERT_TRUE(
                Registry::ForHive(Hive::CurrentUser).Set(kProfileKey, "AskMissedFeatures", RegistryValue::Dword(1)).ok());
            commands->OfferLaterBar(false);
        } else {
            ASSERT_TRUE(commands->OfferFeedbackBar());
        }
        ASSERT_TRUE(commands->QuestionShown()) << "the question";
        CThemedMessageBar& question = *commands->Bar();
        ASSERT_TRUE(frame->AddUndecryptedHost(c.host, "curl", c.cause));
        // Timer 8's work, asked as often as the loop turns, until the bar
        // shows or long past the five seconds a host takes to qualify.
        ASSERT_TRUE(Pump(
            [&] {
                frame->CheckUndecryptedTraffic();
                return frame->UndecryptedNoticeShown();
            },
            std::chrono::milliseconds(kUndecryptedQualifyMs) + 20s))
            << "the bar waits behind the question";
        EXPECT_FALSE(question.IsShown()) << "two bars at once";
        EXPECT_FALSE(commands->BarShown());
        undecrypted = nullptr;
        for (CThemedMessageBar* bar : FrameBars(frame))
            if (bar != &question && bar->IsShown()) undecrypted = bar;
        ASSERT_NE(undecrypted, nullptr);
        std::string text;
        for (wxWindow* child : undecrypted->GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child)) text += label->GetLabelText().utf8_string();
        EXPECT_NE(text.find(c.host), std::string::npos) << text;
        bool action = false;
        for (size_t i = 0; i < undecrypted->ButtonCount(); ++i) action |= undecrypted->ButtonAt(i).id == c.action;
        EXPECT_TRUE(action) << "no button " << c.action;
        EXPECT_TRUE(test::KeepScreenshot(frame, std::string("wiring-undecrypted-over-question-") + c.host));
    }
}

// Bars that only inform never hold back one the user must act on: with the
// update bar up, and with the service's "running again" bar up after a
// restart, a client passed through gets its bar as soon as its host
// qualifies, with its End button in reach, in place of the bar that informs.
TEST_F(WiringRoad, APassThroughShowsItsBarAtOnceOverBarsThatOnlyInform) {
    SetProfileText("WebServiceUrl", base);
    SetProfileText("WebSiteUrl", base);
    OpenFrame();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        std::function<CThemedMessageBar*()> informing;  // brings the bar up
    };
    const Case cases[] = {
        {"update",
         [&]() -> CThemedMessageBar* {
             // The automatic check finds a newer version.
             if (!Pump([&] { return commands->UpdateBarShown(); }, 20s)) return nullptr;
             return commands->Bar();
         }},
        {"running again",
         [&]() -> CThemedMessageBar* {
             const pid_t first = servicePid();
             ::kill(first, SIGKILL);
             WaitChild(first, 30s);
             if (!Pump([&] { return frame->ServiceGone(); }, 15s)) return nullptr;
             if (!StartService()) return nullptr;
             if (!Pump([&] { return !frame->ServiceGone() && frame->ServiceBar()->IsShown(); }, 15s)) return nullptr;
             return frame->ServiceBar();
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CThemedMessageBar* informing = c.informing();
        ASSERT_NE(informing, nullptr) << "the bar that informs never came";
        ASSERT_TRUE(informing->IsShown());
        const std::string host = "passed" + std::to_string(++n) + ".test";
        ASSERT_TRUE(frame->AddUndecryptedHost(host, "curl", {kUndecryptedClientRefused, 443, "", 600000}));
        // Timer 8's work, asked as often as the loop turns, until the bar
        // shows or long past the five seconds a host takes to qualify.
        ASSERT_TRUE(Pump(
            [&] {
                frame->CheckUndecryptedTraffic();
                return frame->UndecryptedNoticeShown();
            },
            std::chrono::milliseconds(kUndecryptedQualifyMs) + 20s))
            << "the pass-through's bar waits behind the bar that informs";
        EXPECT_FALSE(informing->IsShown()) << "two bars at once";
        CThemedMessageBar* undecrypted = nullptr;
        for (CThemedMessageBar* bar : FrameBars(frame))
            if (bar != informing && bar->IsShown()) undecrypted = bar;
        ASSERT_NE(undecrypted, nullptr);
        bool end = false;
        for (size_t i = 0; i < undecrypted->ButtonCount(); ++i)
            end |= undecrypted->ButtonAt(i).id == kEndTlsPassThroughCommand;
        EXPECT_TRUE(end) << "no button ends the pass-through";
        EXPECT_TRUE(test::KeepScreenshot(frame, std::string("wiring-pass-through-over-") + c.name));
        ClickBarButton(*undecrypted, kMessageBarCloseId);
        gui::ProcessPendingEvents();
    }
}

// A user who skipped the welcome wizard finds the certificate bar; its
// Install installs, the bar closes and the six samples go out on the
// composer's road, so the capture shows them as rows. The Help page offers
// the guided introduction after the first run.
TEST_F(WiringRoad, CertificateBarInstallsAndTheSamplesAreCapturedAsRows) {
    const uint16_t h2 = test::FreePort();
    const std::vector<std::string> server = Http2WebServiceCommand(dir.path(), h2, originCert, originKey);
    if (server.empty()) GTEST_SKIP() << "nghttpd is not installed (scripts/setup installs nghttp2-server)";
    ASSERT_EQ(StartListeningPeer(server, h2).port, h2);
    const std::string service = "https://127.0.0.1:" + std::to_string(h2);
    SetProfileText("WebServiceUrl", service);
    rootPresent = false;  // the certificate was never installed
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return commands->BarShown(); }, 15s)) << "the certificate bar";
    CThemedMessageBar& bar = *commands->Bar();
    ASSERT_EQ(BarCommands(bar), std::vector<int>{kCmdInstallCertificateBar});
    EXPECT_TRUE(test::KeepScreenshot(frame, "wiring-certificate-bar"));
    ClickBarButton(bar, kCmdInstallCertificateBar);
    EXPECT_FALSE(bar.IsShown()) << "the install closes the bar";
    ASSERT_TRUE(Pump([&] { return !prompts.script.boxes.empty(); }, 20s)) << "the first install's box";
    EXPECT_NE(prompts.script.boxes[0].text.find("CORVANE CA for DEBUG ONLY"), std::string::npos);
    // The samples' rows in the outgoing grid, each with its answer.
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    const auto sampleRows = [&] {
        std::vector<const TransactionRecord*> rows;
        for (int i = 0; i < list.ShownRowCount(); ++i) {
            const TransactionRecord* r = list.RecordAt(i);
            if (r->Url.rfind(service + "/samples/", 0) == 0 && r->Timings.recvEnd != 0) rows.push_back(r);
        }
        return rows;
    };
    ASSERT_TRUE(Pump([&] { return sampleRows().size() == 6; }, 30s)) << sampleRows().size() << " sample rows";
    std::set<std::string> urls;
    for (const TransactionRecord* r : sampleRows()) {
        urls.insert(r->Url.substr(service.size()));
        if (r->Url == service + "/samples/json") {
            EXPECT_EQ(r->Method, "POST");
            EXPECT_NE(r->Request.HeaderText.find("application/json"), std::string::npos) << r->Request.HeaderText;
        }
    }
    EXPECT_EQ(urls, (std::set<std::string>{"/samples/css", "/samples/html", "/samples/js", "/samples/json",
                                           "/samples/png", "/samples/xml"}));
    EXPECT_TRUE(test::KeepScreenshot(frame, "wiring-sample-rows"));

    // The guided introduction from the Help page: its answer is kept in the catalog.
    ASSERT_EQ(rules.Catalog.IsAskedForChat, 0);
    bool answered = false;
    WhenShown<wxDialog>([&](wxDialog& chat) {
        auto* no = dynamic_cast<wxButton*>(chat.FindWindow(kChatNoThanks));
        if (!no) return;
        answered = true;
        EXPECT_TRUE(test::PressHeard(*no));
        if (chat.IsShown()) {
            ADD_FAILURE() << "No thanks left the box open";
            chat.EndModal(wxID_CANCEL);
        }
    });
    ClickRibbon(kCmdGuidedIntroduction);
    EXPECT_TRUE(answered) << "the introduction never showed";
    EXPECT_TRUE(test::KeepScreenshot(frame, "wiring-help-page"));
    EXPECT_EQ(rules.Catalog.IsAskedForChat, 1);
    EXPECT_TRUE(prompts.script.errors.empty()) << (prompts.script.errors.empty() ? "" : prompts.script.errors[0]);
}

// The ink of a ribbon button's picture: which pixels of the picture's box
// (centred at the top of the button) differ from the leftmost pixel of
// their line, the bar's background there.
std::vector<bool> PictureInk(CNoContextRibbonBar& ribbon, int command) {
    wxRibbonButtonBar* bar = ribbon.ButtonBarOf(command);
    const wxRect button = ribbon.ButtonRect(command);
    if (!bar || button.IsEmpty()) return {};
    const wxImage image = test::CaptureClient(bar);
    const int size = bar->FromDIP(32);
    const int left = button.x + (button.width - size) / 2;
    std::vector<bool> ink;
    for (int y = button.y + 2; y < button.y + 2 + size && y < image.GetHeight(); ++y) {
        const int bx = std::max(0, left - 2);
        for (int x = left; x < left + size && x < image.GetWidth(); ++x) {
            const int d = std::abs(image.GetRed(x, y) - image.GetRed(bx, y)) +
                          std::abs(image.GetGreen(x, y) - image.GetGreen(bx, y)) +
                          std::abs(image.GetBlue(x, y) - image.GetBlue(bx, y));
            ink.push_back(d > 60);
        }
    }
    return ink;
}

size_t InkCount(const std::vector<bool>& ink) { return static_cast<size_t>(std::count(ink.begin(), ink.end(), true)); }

// The Help page as a user meets it: the guided introduction says what it is
// when the pointer rests on it, it and the manual and programming interface
// buttons each show a picture of their own, and the manual lying beside the
// program is opened before the web page.
TEST_F(WiringRoad, HelpButtonsSayWhatTheyAreShowTheirOwnPicturesAndOpenTheLocalManual) {
    SetProfileText("WebSiteUrl", base);
    OpenFrame();
    if (HasFatalFailure()) return;
    CNoContextRibbonBar& ribbon = *frame->Ribbon();
    int helpPage = -1;
    for (const RibbonPageSpec& page : RibbonPages())
        for (const RibbonGroupSpec& group : page.groups)
            for (const RibbonButtonSpec& button : group.buttons)
                if (button.command == kCmdGuidedIntroduction) helpPage = page.id;
    ASSERT_NE(helpPage, -1);
    ASSERT_TRUE(ribbon.ShowPage(helpPage));
    test::BringToFront(frame);
    wxUIActionSimulator sim;
    sim.MouseMove(frame->GetScreenRect().GetBottomRight() - wxPoint(40, 40));
    ASSERT_TRUE(Pump([&] { return InkCount(PictureInk(ribbon, 57664)) > 20; }, 10s)) << "the page's pictures never drew";
    EXPECT_TRUE(test::KeepScreenshot(frame, "wiring-help-pictures"));
    const std::vector<bool> introduction = PictureInk(ribbon, kCmdGuidedIntroduction);
    const std::vector<bool> support = PictureInk(ribbon, 33371);
    EXPECT_GT(InkCount(introduction), 20u) << "the guided introduction has no picture";
    EXPECT_GT(InkCount(PictureInk(ribbon, 32858)), 20u) << "the manual has no picture";
    EXPECT_GT(InkCount(PictureInk(ribbon, 32892)), 20u) << "the programming interface has no picture";
    ASSERT_EQ(introduction.size(), support.size());
    size_t differ = 0;
    for (size_t i = 0; i < introduction.size(); ++i) differ += introduction[i] != support[i] ? 1 : 0;
    EXPECT_GT(differ, 20u) << "the guided introduction shows the support picture";

    // The pointer on the button: its tooltip names it and says what it does.
    wxRibbonButtonBar* bar = ribbon.ButtonBarOf(kCmdGuidedIntroduction);
    const wxRect button = ribbon.ButtonRect(kCmdGuidedIntroduction);
    sim.MouseMove(bar->ClientToScreen(button.GetPosition() + wxPoint(button.width / 2, button.height / 2)));
    const std::string expected = "Guided Introduction\nBook a guided introduction to Corvane with our team";
    EXPECT_TRUE(Pump([&] { return bar->GetToolTipText().utf8_string() == expected; }, 10s))
        << bar->GetToolTipText().utf8_string();

    // The manual beside the program first; without it, the site's page.
    const std::string local = ProgramFolder() + "manual.pdf";
    ASSERT_FALSE(std::filesystem::exists(local)) << local << " is left from elsewhere";
    test::WriteFile(local, "%PDF-1.4\n");
    ClickRibbon(32858);
    std::filesystem::remove(local);
    ASSERT_FALSE(prompts.script.opened.empty());
    EXPECT_EQ(prompts.script.opened.back(), local);
    ClickRibbon(32858);
    EXPECT_EQ(prompts.script.opened.back(),
              base + "/manual/manual.html?utm_source=app&utm_medium=help&utm_term=manual&utm_campaign=desktop");
    EXPECT_TRUE(prompts.script.errors.empty()) << (prompts.script.errors.empty() ? "" : prompts.script.errors[0]);
}

// Help > Manual clicked with the pointer while neither the manual lies
// beside the program nor the web site is set: its box names a page of the
// documentation; that page names every setting the box names, and its
// example, run as written (twice, as a user setting one value after another
// does), writes a profile the program reads the value from.
TEST_F(WiringRoad, HelpManualsBoxNamesAPageThatNamesItsSettingsAndWhoseExampleWritesAProfile) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string local = ProgramFolder() + "manual.pdf";
    ASSERT_FALSE(std::filesystem::exists(local)) << local << " is left from elsewhere";
    CNoContextRibbonBar& ribbon = *frame->Ribbon();
    int helpPage = -1;
    for (const RibbonPageSpec& page : RibbonPages())
        for (const RibbonGroupSpec& group : page.groups)
            for (const RibbonButtonSpec& button : group.buttons)
                if (button.command == 32858) helpPage = page.id;
    ASSERT_NE(helpPage, -1) << "no ribbon page holds Manual";
    ASSERT_TRUE(ribbon.ShowPage(helpPage));
    test::BringToFront(frame);
    ribbon.UpdateCommandStates();
    ASSERT_TRUE(ribbon.IsCommandEnabled(32858)) << "Manual is greyed";
    wxRibbonButtonBar* bar = ribbon.ButtonBarOf(32858);
    const wxRect button = ribbon.ButtonRect(32858);
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(button.IsEmpty());
    // The pointer rests on the button first, as a hand's does, so the bar
    // knows which button the press is on.
    wxUIActionSimulator sim;
    sim.MouseMove(bar->ClientToScreen(button.GetPosition() + wxPoint(button.width / 2, button.height / 2)));
    gui::ProcessPendingEvents();
    sim.MouseClick();
    ASSERT_TRUE(Pump([&] { return !prompts.script.errors.empty(); }, 10s)) << "Manual showed no box";
    EXPECT_TRUE(prompts.script.opened.empty()) << "Manual opened " << prompts.script.opened.front();
    ASSERT_EQ(prompts.script.errors.size(), 1u);
    const std::string box = prompts.script.errors[0];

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
    const test::TempDir home;
    std::ofstream(home / "example.sh") << script;
    const std::string run = "env -u CORVANE_REGISTRY_USER_DIR XDG_CONFIG_HOME='" + home.path() +
                            "' bash -eu '" + (home / "example.sh") + "'";
    ASSERT_EQ(std::system(run.c_str()), 0) << script;
    ASSERT_EQ(std::system(run.c_str()), 0) << "a second run fails";
    // Read where the program looks for this user's profile in that environment.
    std::optional<RegistryValue> value;
    {
        const test::ScopedEnv noTestProfile("CORVANE_REGISTRY_USER_DIR", std::nullopt);
        const test::ScopedEnv config("XDG_CONFIG_HOME", home.path());
        value = Registry::ForHive(Hive::CurrentUser).Get(kProfileKey, "WebServiceUrl");
    }
    ASSERT_TRUE(value) << "the program does not read the value the example wrote";
    EXPECT_EQ(value->type, RegistryType::String);
    EXPECT_EQ(value->data, "https://service.example");
}

// Word wrap reaches the editor that has the focus: Ctrl+W (through the
// frame's command table) wraps the long request line of a posted text in
// the request view's editor once, not twice, and checks the command; the editor's own menu
// entry, picked from its right-click menu, unwraps it again.
TEST_F(WiringRoad, WordWrapFlipsTheFocusedEditorFromItsKeyAndItsMenuEntry) {
    OpenFrame();
    if (HasFatalFailure()) return;
    // A posted text (a request without a text body shows its raw view
    // unwrapped, with the item greyed).
    const std::string url = base + "/form?" + std::string(600, 'w');
    ASSERT_EQ(PostTextThroughProxy(url), 0);
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    const int row = CapturedRow(url);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(test::ClickGridRow(list, row));
    frame->ActivatePane(kRequestPaneId);
    CPaneHttpView* request = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            request = dynamic_cast<CPaneHttpView*>(frame->GetPane(kRequestPaneId));
            return request && test::ShownRawText(*request).find(std::string(600, 'w')) != std::string::npos;
        },
        10s))
        << "the request view shows the long request line";
    CSyntaxEditControl& editor = *request->Editor(kTabRaw);
    wxStyledTextCtrl& text = *editor.GetEditor();
    // Start unwrapped, whatever an earlier run kept for this editor.
    if (editor.IsWordWrap()) editor.SetWordWrap(false);
    gui::ProcessPendingEvents();
    ASSERT_EQ(text.WrapCount(0), 1) << "the long line on one display line while not wrapping";
    EXPECT_FALSE(frame->Commands().StateOf(kCmdWordWrap).enabled) << "no editor has the focus yet";

    const wxRect area = text.GetScreenRect();
    test::ClickScreenPoint(wxPoint(area.x + area.width / 2, area.y + area.height / 2));
    ASSERT_TRUE(Pump([&] { return FocusedSyntaxEditor() == &editor; }, 10s)) << "the click focuses the editor";
    EXPECT_EQ(frame->Commands().StateOf(kCmdWordWrap), (CommandState{true, false}));

    test::TypeKey('W', wxMOD_CONTROL);
    ASSERT_TRUE(Pump([&] { return text.GetWrapMode() == wxSTC_WRAP_CHAR; }, 10s)) << "Ctrl+W wraps";
    // Once: the key is not also answered by the editor after the frame.
    gui::ProcessPendingEvents();
    EXPECT_EQ(text.GetWrapMode(), wxSTC_WRAP_CHAR);
    EXPECT_TRUE(editor.IsWordWrap());
    EXPECT_GT(text.WrapCount(0), 1) << "the long line runs over several display lines";
    EXPECT_EQ(frame->Commands().StateOf(kCmdWordWrap), (CommandState{true, true}));
    EXPECT_TRUE(test::KeepScreenshot(&editor, "wiring-word-wrap-on"));

    // The right-click menu shows the entry checked; picking it unwraps.
    bool offered = false;
    editor.SetMenuPopup([&](wxMenu& menu) {
        wxMenuItem* item = menu.FindItem(gui::MenuIdOfCommand(kCmdWordWrap));
        if (!item) return int{wxID_NONE};
        offered = item->IsEnabled() && item->IsCheckable() && item->IsChecked();
        return item->GetId();
    });
    {
        wxUIActionSimulator sim;
        sim.MouseMove(wxPoint(area.x + area.width / 2, area.y + area.height / 2));
        gui::ProcessPendingEvents();
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
    }
    ASSERT_TRUE(Pump([&] { return text.GetWrapMode() == wxSTC_WRAP_NONE; }, 10s)) << "the menu entry unwraps";
    editor.SetMenuPopup({});
    EXPECT_TRUE(offered) << "the menu offered word wrap, checked";
    EXPECT_EQ(text.WrapCount(0), 1);
    EXPECT_EQ(frame->Commands().StateOf(kCmdWordWrap), (CommandState{true, false}));
}

// The Edit, Find, Session and Tools buttons, the row menu and a chart's
// Highlight menu act on the captured rows.
TEST_F(WiringRoad, GridCommandsActOnTheCapturedRows) {
    // Without a graphical compare program the difference shows as text.
    if (ProgramExists("meld")) SetProfileText("CompareTool", "diff");
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string json = base + "/data.json", picture = base + "/picture.png";
    ASSERT_EQ(CurlThroughProxy(json), 0);
    ASSERT_EQ(CurlThroughProxy(picture), 0);
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    const int a = CapturedRow(json), b = CapturedRow(picture);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    list.SelectRow(a, false);
    gui::ProcessPendingEvents();

    // Select All, then Copy: every row's text on the clipboard.
    ClickRibbon(32809);
    EXPECT_EQ(list.SelectedRowCount(), list.ShownRowCount());
    ClickRibbon(57634);
    std::string copied = ReadClipboard();
    EXPECT_NE(copied.find("/data.json"), std::string::npos) << copied;
    EXPECT_NE(copied.find("/picture.png"), std::string::npos) << copied;

    // The row menu on one row: Copy > Rows, then Copy > Response Body of the picture.
    CReportView& view = list.View();
    int chosen = 0;
    frame->SetRowMenuPopup([&](wxMenu& menu) {
        wxMenuItem* item = menu.FindItem(chosen);
        EXPECT_TRUE(item && item->IsEnabled()) << gui::RibbonBar::CommandOfMenuId(chosen) << " is greyed";
        return chosen;
    });
    const auto rightClick = [&](int row, int command) {
        list.SelectRow(row, false);
        gui::ProcessPendingEvents();
        chosen = gui::RibbonBar::MenuIdOf(command);
        wxGridEvent click(view.GetId(), wxEVT_GRID_CELL_RIGHT_CLICK, &view, row, 0);
        view.GetEventHandler()->ProcessEvent(click);
        // The row menu opens when the button is let go.
        wxMouseEvent release(wxEVT_RIGHT_UP);
        release.SetEventObject(view.GetGridWindow());
        view.GetGridWindow()->GetEventHandler()->ProcessEvent(release);
        gui::ProcessPendingEvents();
    };
    rightClick(a, kCmdCopyRows);
    copied = ReadClipboard();
    EXPECT_NE(copied.find("/data.json"), std::string::npos) << copied;
    EXPECT_EQ(copied.find("/picture.png"), std::string::npos) << copied;
    rightClick(b, kCmdCopyResponseBody);
    const std::string png = ReadClipboard("image/png");
    ASSERT_GE(png.size(), 8u) << "no picture on the clipboard";
    EXPECT_EQ(png.substr(1, 3), "PNG");
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(png.data(), png.size());
    const wxImage pasted(stream, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(pasted.IsOk());
    EXPECT_EQ(pasted.GetSize(), wxSize(8, 6));
    EXPECT_EQ(wxColour(pasted.GetRed(3, 3), pasted.GetGreen(3, 3), pasted.GetBlue(3, 3)), wxColour(200, 30, 40));

    // Find opens the find window on the grid; F3 (its accelerator) finds the next match.
    ClickRibbon(kCmdFindInGrid);
    ASSERT_NE(list.FindDialog(), nullptr);
    wxDialog* findWindow = list.FindDialog()->GetHostDialog();
    ASSERT_NE(findWindow, nullptr);
    EXPECT_TRUE(findWindow->IsShown());
    EXPECT_TRUE(test::KeepScreenshot(findWindow, "wiring-find-window"));
    list.FindDialog()->ShowDialog(false);
    ASSERT_FALSE(findWindow->IsShown());
    ClickRibbon(57636);
    EXPECT_TRUE(findWindow->IsShown()) << "Find in Traffic opens it too";
    list.FindDialog()->ShowDialog(false);
    ASSERT_TRUE(list.FindNext("picture.png", FindScope::HeadersAndContent, false, false));
    list.FocusRow(a);
    list.SelectRow(a, false);
    list.View().SetFocus();
    wxCommandEvent f3(wxEVT_MENU, gui::RibbonBar::MenuIdOf(kCmdFindNextInGrid));
    frame->GetEventHandler()->ProcessEvent(f3);
    gui::ProcessPendingEvents();
    EXPECT_EQ(list.FocusedRow(), b) << "F3 went to the next match";

    // Save Content writes the selected response's body.
    const std::string saved = dir / "saved.json";
    prompts.script.saveAnswers.push_back(saved);
    list.SelectRow(a, false);
    gui::ProcessPendingEvents();
    ClickRibbon(kCmdSaveContent);
    std::ifstream in(saved);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(body, "{\"fruit\": \"apple\"}");
    ASSERT_FALSE(prompts.script.pickers.empty());
    EXPECT_EQ(prompts.script.pickers.back().defaultName.rfind("response_content.", 0), 0u);

    // Compare two rows: the difference in a window of its own.
    list.SelectRow(a, false);
    list.SelectRow(b, true);
    gui::ProcessPendingEvents();
    ClickRibbon(kCmdCompareTransactions);
    CCompareTextDlg* compare = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<CCompareTextDlg*>(w); d && d->IsShown()) compare = d;
            return compare != nullptr;
        },
        15s))
        << "no difference was shown" << (prompts.script.errors.empty() ? "" : ": " + prompts.script.errors[0]);
    const std::string difference = compare->TextView()->GetValue().utf8_string();
    EXPECT_NE(difference.find("-GET"), std::string::npos) << difference;
    EXPECT_NE(difference.find("data.json"), std::string::npos) << difference;
    EXPECT_NE(difference.find("picture.png"), std::string::npos) << difference;
    EXPECT_TRUE(test::KeepScreenshot(compare, "wiring-compare-window"));
    compare->Close();
    gui::ProcessPendingEvents();

    // A chart's Highlight menu makes the rule: the domains chart's row.
    frame->ActivatePane(1018);
    CChartsBaseDlg* chart = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            chart = dynamic_cast<CChartsBaseDlg*>(frame->GetPane(1018));
            return chart && chart->Report() && !chart->Report()->Rows().empty();
        },
        10s));
    ChartRowTargets targets;
    std::unique_ptr<wxMenu> menu = chart->BuildContextMenu(0, &targets);
    ASSERT_NE(menu, nullptr);
    chart->RouteHighlightCommands(*menu, targets);
    wxMenu* highlight = menu->FindItemByPosition(0)->GetSubMenu();
    ASSERT_NE(highlight, nullptr);
    wxCommandEvent pick(wxEVT_MENU, ChartMenuItemId(kChartHighlightDomain));
    pick.SetEventObject(highlight);
    highlight->ProcessEvent(pick);
    gui::ProcessPendingEvents();
    ASSERT_TRUE(Pump([&] { return frame->Docking()->IsPaneShown(kPaneHighlightingEditor); }, 10s))
        << "the highlighting editor did not open with the rule";
    // The editor holds the rule of the row's domain.
    std::function<bool(wxWindow*)> showsDomain = [&](wxWindow* window) {
        if (auto* field = dynamic_cast<wxTextCtrl*>(window); field && field->GetValue().utf8_string() == targets.Domain)
            return true;
        for (wxWindow* child : window->GetChildren())
            if (showsDomain(child)) return true;
        return false;
    };
    ASSERT_FALSE(targets.Domain.empty());
    EXPECT_TRUE(showsDomain(frame->GetPaneWindow(kPaneHighlightingEditor))) << targets.Domain;
    EXPECT_FALSE(commands->Highlight().Active) << "the chart's texts are let go";
    EXPECT_TRUE(test::KeepScreenshot(frame, "wiring-chart-highlight-editor"));

    // Live View: capture runs again and the newest row is in sight.
    ASSERT_TRUE(frame->RunCommand(kCmdStopCapture));
    ClickRibbon(32828);
    EXPECT_FALSE(frame->IsCapturePaused());
    EXPECT_EQ(list.FocusedRow(), list.ShownRowCount() - 1);
}

}  // namespace
}  // namespace corvane::e2e
