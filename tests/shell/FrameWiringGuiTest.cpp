// What a user reaches in the real main frame beside the real service, and
// what it does when clicked: every command id the frame puts on a widget
// (ribbon pages and their drop-downs, the left pane and its pop-ups, the row
// menu, a chart's Highlight menu, the message bars, the accelerators) has a
// handler and is enabled in its state; the bars' buttons reach their
// handlers and only one bar shows at a time; the help page installs the
// certificate and the samples reach a loopback origin; copy, select all,
// find, compare, save and the picture copy act on the captured rows.

// GridField before Result: g++ warns when an enumerator named Status comes
// after the Status alias.
#include "rules/GridField.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/timer.h>

#include "e2e/ServiceRoad.h"
#include "ipc/IpcRecordSenders.h"
#include "platform/gui/GuiApp.h"
#include "platform/gui/Prompts.h"
#include "platform/gui/RibbonBar.h"
#include "platform/registry/Registry.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"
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
#include "ui/toolkit/gui/ThemedMessageBar.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"
#include "ui/views/analysis/ChartData.h"
#include "ui/views/panes/ChartPanes.h"
#include "rules/SettingsStorage.h"

namespace corvane::e2e {
namespace {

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

// Runs `act` on the first shown top-level window of type T: a timer of the
// toolkit's loop looks every 20 ms (also inside a modal loop) for at most 10 s.
template <class T>
void WhenShown(std::function<void(T&)> act) {
    auto* timer = new wxTimer();
    auto looks = std::make_shared<int>(500);
    timer->Bind(wxEVT_TIMER, [timer, act, looks](wxTimerEvent&) {
        T* found = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<T*>(w); dialog && dialog->IsShown()) found = dialog;
        if (!found && --*looks > 0) return;
        timer->Stop();
        wxTheApp->CallAfter([timer] { delete timer; });
        if (found) act(*found);
    });
    timer->Start(20);
}

// A press and a release on a bar's button, as the mouse makes them.
void ClickBarButton(gui::MessageBar& bar, int commandId) {
    for (size_t i = 0; i < bar.ButtonCount(); ++i) {
        if (bar.ButtonAt(i).id != commandId) continue;
        const wxRect rect = bar.ButtonRect(i);
        const wxPoint centre(rect.x + rect.width / 2, rect.y + rect.height / 2);
        test::SendMouse(&bar, wxEVT_MOTION, centre);
        test::SendMouse(&bar, wxEVT_LEFT_DOWN, centre);
        test::SendMouse(&bar, wxEVT_LEFT_UP, centre);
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

    // A request through the proxy; the loop turns meanwhile.
    int CurlThroughProxy(const std::string& url) {
        std::atomic<int> code{-2};
        std::thread t([&] { code = RunProgram({"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), url}).code; });
        Pump([&] { return code.load() != -2; }, 60s);
        t.join();
        return code.load();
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

    // Clicks the ribbon button of the command on its page, as a user does
    // (the page opened by its tab, then the button).
    void ClickRibbon(int command) {
        CNoContextRibbonBar& ribbon = *frame->Ribbon();
        for (const RibbonPageSpec& page : RibbonPages())
            for (const RibbonGroupSpec& group : page.groups)
                for (const RibbonButtonSpec& button : group.buttons)
                    if (button.command == command) {
                        ASSERT_TRUE(ribbon.ShowPage(page.id));
                        ribbon.UpdateCommandStates();
                        ASSERT_TRUE(ribbon.IsCommandEnabled(command)) << command << " is greyed";
                        wxRibbonButtonBarEvent click(wxEVT_RIBBONBUTTONBAR_CLICKED,
                                                     gui::RibbonBar::MenuIdOf(command));
                        click.SetEventObject(&ribbon);
                        ribbon.ProcessWindowEvent(click);
                        gui::ProcessPendingEvents();
                        return;
                    }
        FAIL() << command << " has no ribbon button";
    }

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

// When a command must be enabled.
enum class Needs { Always, Records, StoredRow, ResponseBody, TwoRows };
struct EnableCase {
    int command;
    Needs needs;
};
constexpr EnableCase kEnableCases[] = {
    {57634, Needs::StoredRow},   {32930, Needs::StoredRow}, {32809, Needs::Records}, {32810, Needs::Records},
    {32795, Needs::Records},     {57636, Needs::Records},   {33424, Needs::TwoRows}, {33364, Needs::TwoRows},
    {33429, Needs::ResponseBody}, {32828, Needs::Always},   {33373, Needs::Always},  {33376, Needs::Always},
    {33434, Needs::Always},      {166, Needs::Always},      {33322, Needs::Always},  {33323, Needs::Always},
    {33324, Needs::Always},      {33325, Needs::Always},    {33380, Needs::Always},  {32783, Needs::Records},
};

// Every id on the frame's widgets has a handler in the command table, and
// the table above says in which state it must be enabled.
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
    // The accelerators.
    for (const AcceleratorEntry& entry : MainAcceleratorTable()) note(entry.command, "accelerator");

    // The states: nothing captured, then one row, then two.
    const auto check = [&](const char* state, const std::function<bool(Needs)>& holds) {
        SCOPED_TRACE(state);
        for (const EnableCase& c : kEnableCases)
            EXPECT_EQ(frame->Commands().StateOf(c.command).enabled, holds(c.needs)) << c.command;
    };
    check("empty session", [](Needs n) { return n == Needs::Always; });
    const std::string first = base + "/data.json", second = base + "/picture.png";
    ASSERT_EQ(CurlThroughProxy(first), 0);
    ASSERT_EQ(CurlThroughProxy(second), 0);
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    const int a = CapturedRow(first), b = CapturedRow(second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    list.SelectRow(a, false);
    gui::ProcessPendingEvents();
    check("one row", [](Needs n) { return n != Needs::TwoRows; });
    list.SelectRow(b, true);
    gui::ProcessPendingEvents();
    check("two rows", [](Needs) { return true; });

    // The charts' Highlight menus, on a row of the two selected: the sizes
    // chart offers the URL and the domain, the types chart the type.
    for (int pane : {1015, 1017}) {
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
        ASSERT_NE(menu, nullptr);
        std::set<int> items;
        MenuCommands(*menu, items, ChartCommandOfMenuItem);
        for (int item : items) note(item, "chart menu");
    }

    for (int id : {33322, 33323, 33324, 33325, 33434, 166, 33376, 33373, 57634, 32809, 32810, 32795, 57636, 33424,
                   33429, 32828, 32930, 33393, 33394, 33396, 33401})
        EXPECT_TRUE(seen.count(id)) << id << " is on no widget the walk found";
    for (const auto& [id, where] : seen)
        EXPECT_TRUE(frame->Commands().IsRegistered(id)) << id << " on the " << where << " has no handler";
}

}  // namespace
}  // namespace corvane::e2e
