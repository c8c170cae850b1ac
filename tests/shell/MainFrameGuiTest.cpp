// The real main frame in this process against the real service: rows appear
// within a grid-timer tick, paused capture drops events, clear empties the
// list, and a saved session loads back through the picker seam.

// The grids' field numbers come before anything that declares a plain Status.
#include "ui/grids/GridFind.h"
#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <deque>
#include <functional>

#include "e2e/FrameRoad.h"
#include "shell/HttpViewAccess.h"
#include "ipc/IpcRecordSenders.h"
#include "rules/RuleRecords.h"
#include "platform/gui/GuiApp.h"
#include "support/GuiTestSupport.h"
#include "platform/gui/DockingManager.h"
#include "platform/gui/WindowKit.h"
#include "ui/shell/LeftActionPane.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MainRibbon.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/EditorModel.h"
#include "ui/toolkit/gui/SvgIconButton.h"
#include "ui/views/panes/ChartPanes.h"
#include "ui/views/panes/StructurePane.h"
#include "ui/views/panes/SummaryPane.h"
#include <wx/aui/auibook.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/propgrid/propgrid.h>
#include "support/ScriptedPrompts.h"
#include "ui/grids/gui/FilterBar.h"
#include "ui/grids/gui/FindDialog.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/WxUiDispatcher.h"
#include "platform/base/Folders.h"
#include "support/TestSupport.h"
#include "ui/toolkit/gui/ThemedMessageBar.h"
#include "ui/toolkit/gui/UndecryptedTrafficDlg.h"
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <atomic>
#include <thread>
#include "platform/ipc/CaptureGate.h"
#include "platform/process/FileLockHolder.h"
#include "platform/process/ProcessIdentity.h"
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include "ui/toolkit/ProfileStore.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

using test::ScriptedPrompts;

class MainFrameRoad : public CurlFrameRoad {
protected:

    // The frame, every engine command it sends noted.
    void OpenFrame() {
        IPCControllerClient* client = &IPCControllerClient::Instance();
        FrameRoad::OpenFrame([this, client](const EngineCommand& command) {
            bool sent = SendEngineCommand(*client, command);
            if (sent) {
                std::lock_guard lock(commandsMutex_);
                commands_.push_back(command);
            }
            return sent;
        });
    }

    uint16_t StartHttpOrigin() {
        Child c = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER}));
        unsigned h = 0, hs = 0, h2 = 0;
        return std::sscanf(ReadLine(c.out, 30s).c_str(), "ports %u %u %u", &h, &hs, &h2) == 3 ? static_cast<uint16_t>(h)
                                                                                                : 0;
    }

    // curl through the proxy, run while the frame's loop keeps turning.
    int Curl(const std::string& url, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url);
        std::atomic<int> code{-2};
        std::thread t([&] { code = RunProgram(argv).code; });
        Pump([&] { return code.load() != -2; }, 60s);
        t.join();
        return code.load();
    }

    std::vector<uint32_t> CommandsSent() {
        std::lock_guard lock(commandsMutex_);
        std::vector<uint32_t> out;
        for (const EngineCommand& c : commands_) out.push_back(c.Command);
        return out;
    }


    // The middle of a shown row of the outgoing grid, in the report's own coordinates.
    wxPoint RowCentre(int row) {
        wxGrid& grid = Outgoing().View();
        const wxRect cell = grid.CellToRect(row, 1);
        wxPoint at = grid.GetGridWindow()->ClientToScreen(grid.CalcScrolledPosition(cell.GetPosition()));
        at += wxPoint(cell.width / 2, cell.height / 2);
        return grid.ScreenToClient(at);
    }

    // A click (or double-click) through the display at `at` in `window`
    // (its middle by default).
    bool ClickThroughDisplay(wxWindow* window, bool twice, wxPoint at = wxDefaultPosition) {
        frame->Raise();
        gui::ProcessPendingEvents();
        if (at == wxDefaultPosition) at = wxPoint(window->GetClientSize().x / 2, window->GetClientSize().y / 2);
        const wxPoint screen = window->ClientToScreen(at);
        std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(screen.x), std::to_string(screen.y),
                                         "click"};
        if (twice) argv.insert(argv.end(), {"--repeat", "2", "--delay", "80"});
        argv.push_back("1");
        std::atomic<int> code{-2};
        std::thread t([&] { code = RunProgram(argv).code; });
        Pump([&] { return code.load() != -2; }, 20s);
        t.join();
        gui::ProcessPendingEvents();
        return code.load() == 0;
    }
    std::vector<std::string> ShownUrls() {
        std::vector<std::string> urls;
        for (int row = 0; row < Outgoing().ShownRowCount(); ++row)
            urls.push_back(Outgoing().RecordAt(row)->Url);
        return urls;
    }

private:
    std::mutex commandsMutex_;
    std::vector<EngineCommand> commands_;
};

TEST_F(MainFrameRoad, CapturedRowsPauseClearSaveAndLoad) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return CommandsSent().size() >= 3; }, 10s));
    EXPECT_EQ(CommandsSent(), (std::vector<uint32_t>{9, 11, 2})) << "engine commands in creation order";
    EXPECT_FALSE(frame->IsCapturePaused());

    const uint16_t origin = StartHttpOrigin();
    ASSERT_NE(origin, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(origin);
    for (const char* path : {"/hello?a", "/hello?b", "/gzip"}) ASSERT_EQ(Curl(base + path), 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 3; }, 10s)) << Outgoing().ShownRowCount();
    const std::vector<std::string> captured = ShownUrls();
    EXPECT_EQ(captured, (std::vector<std::string>{base + "/hello?a", base + "/hello?b", base + "/gzip"}));
    ASSERT_TRUE(Pump([&] { return frame->StatusTexts().requests == "3 Requests"; }, 5s));
    EXPECT_FALSE(frame->StatusTexts().size.empty());

    // One selected row reaches the response pane by the detail timer.
    Outgoing().FocusRow(1);
    const std::string responseHead = Outgoing().RecordAt(1)->Response.HeaderText;
    ASSERT_FALSE(responseHead.empty());
    // Rows a and b have the same response head: the request pane tells them apart.
    const std::string requestHead = Outgoing().RecordAt(1)->Request.HeaderText;
    auto* requestView = dynamic_cast<CPaneHttpView*>(frame->GetPane(kRequestPaneId));
    auto* responseView = dynamic_cast<CPaneHttpView*>(frame->GetPane(kResponsePaneId));
    ASSERT_NE(requestView, nullptr) << "the request pane is the request view";
    ASSERT_NE(responseView, nullptr) << "the response pane is the response view";
    EXPECT_TRUE(Pump([&] { return test::ShownRawText(*requestView) == requestHead; }, 5s));
    EXPECT_EQ(test::ShownRawText(*requestView), requestHead);
    EXPECT_EQ(test::ShownRawText(*responseView).substr(0, responseHead.size()), responseHead);
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-captured-rows"));

    // While the window is being sized nothing new is drawn; the rows come
    // once it ends.
    // The request reaches the window and waits in the readers' queue, which
    // is not drained while the window is sized.
    frame->BeginSizeMove();
    ASSERT_EQ(Curl(base + "/hello?while-sizing"), 0);
    ASSERT_TRUE(Pump([&] { return frame->observer().QueuedMessages() > 0; }, 10s))
        << "the request never reached the window";
    EXPECT_EQ(Outgoing().ShownRowCount(), 3);
    EXPECT_EQ(frame->store().size(), 3u) << "the queue was drained while the window was sized";
    frame->EndSizeMove();
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 4; }, 5s));
    frame->ClearSession();
    for (const char* path : {"/hello?a", "/hello?b", "/gzip"}) ASSERT_EQ(Curl(base + path), 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 3; }, 10s));

    // Bookmarks: toggled on the selected row (its comment goes), the next one
    // wraps, and all are cleared together.
    frame->store().Records()[2]->Comment = "a note";
    Outgoing().FocusRow(2);
    frame->ToggleBookmark();
    Outgoing().FocusRow(0);
    frame->ToggleBookmark();
    EXPECT_EQ(Outgoing().RecordAt(2)->IsBookmarked, 1);
    EXPECT_EQ(Outgoing().RecordAt(2)->Comment, "");
    frame->NextBookmark();
    EXPECT_EQ(Outgoing().FocusedRow(), 2);
    frame->NextBookmark();
    EXPECT_EQ(Outgoing().FocusedRow(), 0) << "wraps to the first";
    frame->ClearBookmarks();
    for (const auto& record : frame->store().Records()) EXPECT_EQ(record->IsBookmarked, 0);
    // Removing the middle row focuses the row above it and frees the record.
    Outgoing().FocusRow(1);
    const uint32_t removedId = Outgoing().RecordAt(1)->Id;
    frame->RemoveSelectedRows();
    ASSERT_EQ(Outgoing().ShownRowCount(), 2);
    EXPECT_EQ(frame->store().size(), 2u);
    EXPECT_EQ(frame->store().FindTransactionById(removedId), nullptr);
    EXPECT_EQ(Outgoing().FocusedRow(), 0);
    EXPECT_EQ(frame->StatusTexts().requests, "2 Requests");
    // Every row removed leaves no focus and does not fail.
    Outgoing().FocusRow(0);
    Outgoing().SelectRow(1, true);
    frame->RemoveSelectedRows();
    EXPECT_EQ(Outgoing().ShownRowCount(), 0);
    EXPECT_EQ(frame->store().size(), 0u);
    for (const char* path : {"/hello?a", "/hello?b", "/gzip"}) ASSERT_EQ(Curl(base + path), 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 3; }, 10s));
    Outgoing().FocusRow(1);
    frame->ToggleBookmark();

    // A record is shown by a direct call; our own traffic is found by the
    // program's own name.
    frame->SelectTransactionRow(frame->store().Records()[2].get());
    EXPECT_EQ(Outgoing().FocusedRow(), 2);
    frame->store().Records()[0]->App = ExecutableName();
    frame->SelectOwnTrafficRow();
    EXPECT_EQ(Outgoing().FocusedRow(), 0);
    frame->store().Records()[0]->App = "curl";
    Outgoing().FocusRow(1);
    frame->SelectOwnTrafficRow();
    EXPECT_EQ(Outgoing().FocusedRow(), 1) << "nothing of ours: the selection stays";

    // Paused capture drops what arrives.
    frame->SetCapturePaused(true);
    const int64_t whilePaused = frame->store().RequestsWhilePaused();
    ASSERT_EQ(Curl(base + "/hello?dropped"), 0);
    ASSERT_TRUE(Pump([&] { return frame->store().RequestsWhilePaused() > whilePaused; }, 10s))
        << "the request never reached the window";
    EXPECT_EQ(Outgoing().ShownRowCount(), 3);
    EXPECT_EQ(frame->store().size(), 3u);
    frame->SetCapturePaused(false);

    // Save, clear, load back.
    prompts.saveAnswers.push_back(dir / "saved.xml");
    frame->SaveSession();
    ASSERT_EQ(prompts.pickers.size(), 1u);
    EXPECT_EQ(prompts.pickers[0].defaultName, "CorvaneSession.xml");
    EXPECT_TRUE(prompts.errors.empty());
    frame->ClearSession();
    EXPECT_EQ(Outgoing().ShownRowCount(), 0);
    EXPECT_EQ(frame->store().size(), 0u);
    EXPECT_EQ(frame->StatusTexts(), StatusBarTexts{}) << "an empty session hides the counters";

    prompts.openAnswers.push_back(std::vector<std::string>{dir / "saved.xml"});
    frame->LoadSessions();
    EXPECT_TRUE(prompts.boxes.empty()) << "an empty session is replaced without asking";
    EXPECT_EQ(ShownUrls(), captured);
    EXPECT_TRUE(frame->IsCapturePaused()) << "a loaded session leaves capture paused";
    EXPECT_EQ(Outgoing().RecordAt(1)->IsBookmarked, 1) << "the bookmark was saved and loaded";
    for (const auto& record : frame->store().Records()) EXPECT_EQ(record->ProblemKind, kProblemLoaded);

    // A second load asks first; Cancel keeps the session.
    prompts.boxAnswer = gui::BoxAnswer::Cancel;
    prompts.openAnswers.push_back(std::vector<std::string>{dir / "saved.xml"});
    frame->LoadSessions();
    EXPECT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(frame->store().size(), 3u);

    // Selections the load refuses.
    prompts.openAnswers.push_back(std::vector<std::string>{dir / "a.xml", dir / "b.xml"});
    frame->LoadSessions();
    ASSERT_EQ(prompts.errors.size(), 1u);
    std::vector<std::string> many;
    for (int i = 0; i < 33; ++i) many.push_back(dir / ("s" + std::to_string(i) + ".saz"));
    prompts.openAnswers.push_back(many);
    frame->LoadSessions();
    ASSERT_EQ(prompts.errors.size(), 2u);
    EXPECT_NE(prompts.errors.back().find("32"), std::string::npos);
    EXPECT_EQ(frame->store().size(), 3u);

    // A new filter-out rule takes what it matches out of the session and
    // counts it against the rule.
    HttpFilterRule rule;
    rule.Id = 41;
    rule.UrlMatch = 1;  // contains
    rule.Url = "/hello?a";
    const int filteredBefore = frame->store().FilteredOutClient;
    frame->ApplyFilterRuleToSession(rule);
    EXPECT_EQ(frame->store().size(), 2u);
    EXPECT_EQ(frame->store().FilteredOutClient, filteredBefore + 1);
    EXPECT_EQ(frame->store().FilteredOutHits[41], 1);
    ASSERT_EQ(Outgoing().ShownRowCount(), 2);
    for (const std::string& url : ShownUrls()) EXPECT_EQ(url.find("/hello?a"), std::string::npos) << url;
}

TEST_F(MainFrameRoad, ClosingSendsTheGoodbyeCommandStoresThePlacementAndFreesTheGate) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return CommandsSent().size() >= 3; }, 10s));
    CloseFrame();
    std::vector<uint32_t> sent = CommandsSent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 10u);
    auto placement = Registry::ForHive(Hive::CurrentUser).Get(std::string(kProfileKey) + "\\Layout\\CMainFrame", "WindowPlacement");
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->data.size(), 44u);
    auto gate = CaptureGate::Open(IpcPlace::ForMode(RunMode::Embedded));
    ASSERT_TRUE(gate.ok());
    EXPECT_EQ(gate.value().Test(), GateState::Free);
}

}  // namespace
}  // namespace corvane::e2e

namespace corvane::e2e {
namespace {

TEST_F(MainFrameRoad, AnUndecryptedHostOpensItsBarOnceAfterFiveSeconds) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 5s));
    EXPECT_FALSE(frame->AddUndecryptedHost("example.test:443", "curl")) << "a host with a port is not kept";
    ASSERT_TRUE(frame->AddUndecryptedHost("pinned.example.test", "curl"));
    frame->StartTimerOnce(kTimerUndecrypted, kUndecryptedCheckMs);
    EXPECT_TRUE(frame->IsTimerArmed(kTimerUndecrypted));
    gui::ProcessPendingEvents();
    EXPECT_FALSE(frame->UndecryptedNoticeShown()) << "shown before the check's timer fired";
    ASSERT_TRUE(Pump([&] { return frame->UndecryptedNoticeShown(); }, 15s));
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-undecrypted-bar"));
    EXPECT_FALSE(frame->IsTimerArmed(kTimerUndecrypted)) << "shown once: the check stops";
    // Pausing forgets the hosts.
    frame->SetCapturePaused(true);
    EXPECT_FALSE(frame->AddUndecryptedHost("other.example.test", "curl"));
}

}  // namespace
}  // namespace corvane::e2e

namespace corvane::e2e {
namespace {

// The share of a window's pixels darker than `level` in every channel.
double DarkShare(wxWindow* window, int level) {
    gui::ProcessPendingEvents();
    window->Update();
    const wxImage image = test::CaptureClient(window);
    if (!image.IsOk()) return 0;
    const wxSize size = image.GetSize();
    size_t dark = 0;
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            if (image.GetRed(x, y) < level && image.GetGreen(x, y) < level && image.GetBlue(x, y) < level) ++dark;
    return static_cast<double>(dark) / (static_cast<double>(size.x) * size.y);
}

double RelativeLuminance(unsigned char r, unsigned char g, unsigned char b) {
    auto linear = [](unsigned char c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// How well an inactive tab's label reads at its worst: the contrast ratio
// between the label's strongest pixel and the background pixel closest to
// it, taken from the strip left of the label over the tab's whole height.
double TabLabelContrast(CNoContextRibbonBar& ribbon, size_t page, bool darkTheme) {
    gui::ProcessPendingEvents();
    ribbon.Update();
    const wxRect tab = ribbon.TabRect(page);
    const wxImage image = test::CaptureClient(&ribbon);
    if (tab.IsEmpty() || !image.IsOk()) return 0;
    auto at = [&](int x, int y) { return RelativeLuminance(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)); };
    const int top = tab.y + 2, bottom = tab.GetBottom() - 1;
    double label = darkTheme ? 0 : 1, background = darkTheme ? 0 : 1;
    for (int y = top; y <= bottom; ++y) {
        const double b = at(tab.x + 3, y);
        background = darkTheme ? std::max(background, b) : std::min(background, b);
        for (int x = tab.x + 4; x < tab.GetRight() - 3; ++x)
            label = darkTheme ? std::max(label, at(x, y)) : std::min(label, at(x, y));
    }
    const double hi = std::max(label, background), lo = std::min(label, background);
    return (hi + 0.05) / (lo + 0.05);
}

TEST_F(MainFrameRoad, RibbonButtonsRunTheirCommandsAndCommandsNobodyHandlesAreGreyed) {
    OpenFrame();
    if (HasFatalFailure()) return;
    CNoContextRibbonBar* ribbon = frame->Ribbon();
    ASSERT_NE(ribbon, nullptr);
    EXPECT_EQ(ribbon->ActivePageId(), kRibbonHomePageId);
    ribbon->UpdateCommandStates();
    // Every large-picture command has a button, with its table caption.
    for (int command : LargeRibbonIconCommands())
        EXPECT_NE(std::find(ribbon->Commands().begin(), ribbon->Commands().end(), command), ribbon->Commands().end())
            << command;
    // Only the shown page's pictures are drawn at the start; another page's
    // come when it is opened, by a click on its tab or by the program.
    constexpr int kOtherPage = 134;
    EXPECT_TRUE(ribbon->ArePicturesDrawn(kRibbonHomePageId));
    EXPECT_FALSE(ribbon->ArePicturesDrawn(kOtherPage));
    size_t otherIndex = 0;
    for (const RibbonPageSpec& page : RibbonPages()) {
        if (page.id == kOtherPage) break;
        ++otherIndex;
    }
    wxRibbonBarEvent click(wxEVT_RIBBONBAR_PAGE_CHANGING, ribbon->GetId(), ribbon->GetPage(otherIndex));
    click.SetEventObject(ribbon);
    ribbon->ProcessWindowEvent(click);
    EXPECT_TRUE(ribbon->ArePicturesDrawn(kOtherPage));
    ASSERT_TRUE(frame->RunCommand(kCmdDarkTheme));
    EXPECT_FALSE(ribbon->ArePicturesDrawn(kOtherPage)) << "a new theme draws the pages again as they are opened";
    ASSERT_TRUE(ribbon->ShowPage(kOtherPage));
    EXPECT_TRUE(ribbon->ArePicturesDrawn(kOtherPage));
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-ribbon-other-page-dark"));
    ASSERT_TRUE(frame->RunCommand(kCmdLightTheme));
    ASSERT_TRUE(ribbon->ShowPage(kRibbonHomePageId));

    EXPECT_FALSE(ribbon->IsCommandEnabled(32893)) << "edit and resend has no handler yet";
    EXPECT_TRUE(ribbon->IsCommandEnabled(33460));
    EXPECT_FALSE(frame->RunCommand(32893));

    ribbon->ClickCommand(kCmdStopCapture);
    EXPECT_TRUE(frame->IsCapturePaused());
    EXPECT_EQ(ribbon->CaptureControl()->GetLabel(), "Start Capture");
    ribbon->UpdateCommandStates();
    EXPECT_FALSE(ribbon->IsCommandEnabled(kCmdStopCapture));
    ribbon->ClickCommand(kCmdStartCapture);
    EXPECT_FALSE(frame->IsCapturePaused());

    // A feature that lands later registers its command and the button wakes.
    int resent = 0;
    frame->Commands().Register(32893, [&] { ++resent; });
    ribbon->UpdateCommandStates();
    EXPECT_TRUE(ribbon->IsCommandEnabled(32893));
    ribbon->ClickCommand(32893);
    EXPECT_EQ(resent, 1);

    // The selector names the active profile and fits its room.
    EXPECT_EQ(ribbon->SelectorText().rfind("Rules: ", 0), 0u);
    const wxRect selector = ribbon->Selector()->GetRect();
    EXPECT_GE(selector.width, frame->FromDIP(136) - 1);
    EXPECT_LE(selector.width, frame->FromDIP(200) + 1);
    EXPECT_GT(selector.x, ribbon->ClearControl()->GetRect().GetRight());
    const std::string longName(300, 'n');
    ribbon->SetSelectorText("Rules: " + longName);
    EXPECT_EQ(ribbon->Selector()->Caption().substr(ribbon->Selector()->Caption().size() - 3), "...");
}

// Pages other than the one shown at the start are made when first opened;
// their tabs are there from the start, and the states their commands took
// meanwhile are on their buttons when they appear.
// A change of the capture state shows on the ribbon at once, without the
// loop turning in between (no input need follow it): Start Capture is
// enabled the moment capture stops, so the first click on it acts.
TEST_F(MainFrameRoad, StartAndStopCaptureShowTheCaptureStateAtOnce) {
    OpenFrame();
    if (HasFatalFailure()) return;
    CNoContextRibbonBar* ribbon = frame->Ribbon();
    ASSERT_NE(ribbon, nullptr);
    ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 10s)) << "capture runs after the start";
    ribbon->UpdateCommandStates();
    ASSERT_FALSE(ribbon->IsCommandEnabled(kCmdStartCapture));
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused);
        ASSERT_TRUE(frame->RunCommand(paused ? kCmdStopCapture : kCmdStartCapture));
        ASSERT_EQ(frame->IsCapturePaused(), paused);
        EXPECT_EQ(ribbon->IsCommandEnabled(kCmdStartCapture), paused);
        EXPECT_EQ(ribbon->IsCommandEnabled(kCmdStopCapture), !paused);
    }
}

TEST_F(MainFrameRoad, ARibbonPageIsMadeWhenFirstOpenedWithTheStatesItsCommandsTookMeanwhile) {
    OpenFrame();
    if (HasFatalFailure()) return;
    CNoContextRibbonBar* ribbon = frame->Ribbon();
    ASSERT_NE(ribbon, nullptr);
    constexpr int kCommand = 32893;
    int pageId = 0;
    size_t pageIndex = 0, index = 0;
    for (const RibbonPageSpec& page : RibbonPages()) {
        EXPECT_FALSE(ribbon->TabRect(index).IsEmpty()) << "every page has its tab: " << page.caption;
        for (const RibbonGroupSpec& group : page.groups)
            for (const RibbonButtonSpec& button : group.buttons)
                if (button.command == kCommand) pageId = page.id, pageIndex = index;
        EXPECT_EQ(ribbon->IsPageBuilt(page.id), page.id == kRibbonHomePageId) << page.caption;
        ++index;
    }
    ASSERT_NE(pageId, kRibbonHomePageId);

    bool allowed = false;
    int runs = 0;
    frame->Commands().Register(kCommand, [&] { ++runs; }, [&] { return CommandState{allowed, false}; });
    ribbon->UpdateCommandStates();
    EXPECT_FALSE(ribbon->IsCommandEnabled(kCommand));

    // A click on the page's tab makes the page and shows it.
    const wxRect tab = ribbon->TabRect(pageIndex);
    test::SendMouse(ribbon, wxEVT_LEFT_DOWN, wxPoint(tab.x + tab.width / 2, tab.y + tab.height / 2));
    test::SendMouse(ribbon, wxEVT_LEFT_UP, wxPoint(tab.x + tab.width / 2, tab.y + tab.height / 2));
    gui::ProcessPendingEvents();
    ASSERT_EQ(ribbon->ActivePageId(), pageId);
    EXPECT_TRUE(ribbon->IsPageBuilt(pageId));
    EXPECT_TRUE(ribbon->ArePicturesDrawn(pageId));

    wxRibbonButtonBar* bar = nullptr;
    const int buttonId = gui::RibbonBar::MenuIdOf(kCommand);
    std::function<void(wxWindow*)> find = [&](wxWindow* window) {
        if (auto* buttons = dynamic_cast<wxRibbonButtonBar*>(window); buttons && buttons->GetItemById(buttonId))
            bar = buttons;
        for (wxWindow* child : window->GetChildren()) find(child);
    };
    find(ribbon);
    ASSERT_NE(bar, nullptr) << "the command's button exists once its page is shown";
    int clicks = 0;
    bar->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, [&](wxRibbonButtonBarEvent& e) {
        clicks += e.GetId() == buttonId;
        e.Skip();
    });
    const wxRect face = bar->GetItemRect(buttonId);
    ASSERT_FALSE(face.IsEmpty());
    const auto click = [&] {
        test::SendMouse(bar, wxEVT_MOTION, wxPoint(face.x + face.width / 2, face.y + face.height / 2));
        test::SendMouse(bar, wxEVT_LEFT_DOWN, wxPoint(face.x + face.width / 2, face.y + face.height / 2));
        test::SendMouse(bar, wxEVT_LEFT_UP, wxPoint(face.x + face.width / 2, face.y + face.height / 2));
        gui::ProcessPendingEvents();
    };
    click();
    EXPECT_EQ(clicks, 0) << "the button was made greyed, as its command was";
    EXPECT_EQ(runs, 0);

    allowed = true;
    ribbon->UpdateCommandStates();
    click();
    EXPECT_EQ(clicks, 1) << "later states reach the made button";
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-ribbon-page-made-on-first-show"));
}

TEST_F(MainFrameRoad, PanesOpenOnTheirCommandsAndTheLayoutComesBackAfterARestart) {
    OpenFrame();
    if (HasFatalFailure()) return;
    gui::DockingManager* docking = frame->Docking();
    ASSERT_NE(docking, nullptr);
    EXPECT_TRUE(docking->IsPaneShown(kRequestPaneId));
    EXPECT_TRUE(docking->IsPaneShown(kLeftActionPaneId));
    EXPECT_FALSE(docking->IsPaneShown(1021));
    EXPECT_EQ(frame->GetPaneWindow(1021), nullptr) << "a pane's window is made on its first show";

    // The left pane's filter button shows the filter list.
    CLeftActionPane* left = frame->LeftPane();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->GetButton(12)->GetRect().GetBottom() + 1 + left->FromDIP(6) <= left->GetClientSize().y ||
                  left->GetClientSize().y < left->GetMinimumHeight(),
              true);
    left->ClickButton(1);
    gui::ProcessPendingEvents();
    EXPECT_TRUE(docking->IsPaneShown(1021));
    EXPECT_NE(frame->GetPaneWindow(1021), nullptr);
    // F5's command shows the timeline beside it, in one tab group.
    ASSERT_TRUE(frame->RunCommand(32851));
    EXPECT_EQ(frame->DockLayout().GroupOf(1014), frame->DockLayout().GroupOf(1021));

    // The side layout keeps what was open and moves the detail views.
    ASSERT_TRUE(frame->RunCommand(kCmdSideLayout));
    gui::ProcessPendingEvents();
    EXPECT_EQ(frame->DockLayout().GroupOf(kRequestPaneId)->side, DockSide::Right);
    EXPECT_TRUE(frame->DockLayout().IsOpen(1021));
    EXPECT_TRUE(frame->DockLayout().IsOpen(1014));
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-side-layout"));
    const std::vector<DockPaneState> states = frame->DockLayout().PaneStates();

    CloseFrame();
    auto saved = Registry::ForHive(Hive::CurrentUser).Get(std::string(kProfileKey) + "\\DockingPaneLayouts", "NormalLayout");
    ASSERT_TRUE(saved.has_value());
    OpenFrame();
    if (HasFatalFailure()) return;
    docking = frame->Docking();
    EXPECT_EQ(frame->DockLayout().GroupOf(kRequestPaneId)->side, DockSide::Right);
    EXPECT_TRUE(frame->DockLayout().IsOpen(1021));
    EXPECT_EQ(frame->DockLayout().PaneStates(), states);

    // Without the remembered states the side layout collapses the analysis
    // group to a strip at the right; a click on its button shows it.
    frame->ApplyLayout(1, false);
    EXPECT_TRUE(frame->DockLayout().IsAutoHidden(kStructurePaneId));
    EXPECT_FALSE(docking->IsPaneShown(kStructurePaneId));
    docking->ExpandCollapsed(kTimelinePaneId);
    EXPECT_TRUE(docking->IsExpanded(kTimelinePaneId));
    EXPECT_TRUE(docking->IsPaneShown(kTimelinePaneId));
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-collapsed-group-shown"));

    // Dragging a splitter is sizing: the intake waits until 250 ms after it ends.
    test::SendMouse(frame, wxEVT_LEFT_DOWN, wxPoint(2, frame->GetClientSize().y / 2));
    EXPECT_TRUE(frame->IsSizingMove());
    test::SendMouse(frame, wxEVT_LEFT_UP, wxPoint(2, frame->GetClientSize().y / 2));
    EXPECT_TRUE(frame->IsSizingMove());
    EXPECT_TRUE(Pump([&] { return !frame->IsSizingMove(); }, 2s));

    // Resetting the interface brings the bottom layout back, on the home page.
    frame->Ribbon()->ShowPage(134);
    ASSERT_TRUE(frame->RunCommand(kCmdResetInterface));
    EXPECT_EQ(frame->DockLayout().GroupOf(kRequestPaneId)->side, DockSide::Bottom);
    EXPECT_FALSE(frame->DockLayout().IsOpen(1021));
    EXPECT_EQ(frame->Ribbon()->ActivePageId(), kRibbonHomePageId);
}

TEST_F(MainFrameRoad, TheDarkThemeRecoloursTheWindowsAndTheLightOneBringsThemBack) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(frame->RunCommand(32804));  // the request view, with focus
    const double lightShare = DarkShare(frame, 80);
    ASSERT_TRUE(frame->RunCommand(kCmdDarkTheme));
    EXPECT_EQ(GetAppTheme(), kThemeDark);
    EXPECT_EQ(frame->LeftPane()->GetBackgroundColour(), wxColour(0x25, 0x25, 0x25));
    const double darkShare = DarkShare(frame, 80);
    EXPECT_GT(darkShare, lightShare + 0.3) << "most of the window turns dark";
    // The docked views' tab row is drawn in the theme, not in the plain light tab look.
    wxWindow* requestTabs = nullptr;
    for (wxWindow* child : frame->GetPaneWindow(kRequestPaneId)->GetParent()->GetChildren())
        if (dynamic_cast<wxAuiTabCtrl*>(child)) requestTabs = child;
    ASSERT_NE(requestTabs, nullptr);
    EXPECT_GT(DarkShare(requestTabs, 80), 0.8);
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-dark"));
    // An inactive tab's label reads on its tab (the page after Home).
    ASSERT_EQ(frame->Ribbon()->ActivePageId(), kRibbonHomePageId);
    EXPECT_GE(TabLabelContrast(*frame->Ribbon(), 1, true), 4.5) << "dark theme";
    frame->Ribbon()->UpdateCommandStates();
    EXPECT_TRUE(frame->Commands().StateOf(kCmdDarkTheme).checked);
    EXPECT_FALSE(frame->Commands().StateOf(kCmdLightTheme).checked);

    ASSERT_TRUE(frame->RunCommand(kCmdLightTheme));
    EXPECT_EQ(GetAppTheme(), kThemeLight);
    EXPECT_EQ(frame->LeftPane()->GetBackgroundColour(), *wxWHITE);
    EXPECT_LT(DarkShare(frame, 80), lightShare + 0.05);
    EXPECT_GE(TabLabelContrast(*frame->Ribbon(), 1, false), 4.5) << "light theme";
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-light"));
}

TEST_F(MainFrameRoad, HoldingCtrlInAGridHoldsNewRowsBackUntilItIsReleased) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const uint16_t origin = StartHttpOrigin();
    ASSERT_NE(origin, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(origin);
    ASSERT_EQ(Curl(base + "/hello?a"), 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 1; }, 10s));
    frame->Raise();
    Outgoing().View().GetGridWindow()->SetFocus();
    if (!Pump([&] {
            for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
                if (w == &Outgoing()) return true;
            return false;
        }, 3s))
        GTEST_SKIP() << "the display gives this window no keyboard focus";
    // The focus moves above send activations of their own; on a loaded
    // machine they come late, and a late one that says "inactive" would stop
    // the freeze timer under the test. Every one is taken before the test
    // makes the program active.
    gui::SyncWithDisplay();
    gui::ProcessPendingEvents();
    frame->SetApplicationActive(true);
    EXPECT_FALSE(frame->IsTimerArmed(kTimerFreezeWatch)) << "an active program at rest runs no freeze timer";

    auto key = [&](wxEventType type, int code, bool ctrl) {
        wxKeyEvent event(type);
        event.m_keyCode = code;
        event.SetControlDown(ctrl);
        event.SetEventObject(&Outgoing().View());
        Outgoing().View().ProcessWindowEvent(event);
    };
    // The freeze timer's first tick after the hold time has passed since
    // the press: the one that would freeze the grids.
    const auto tickPastTheHold = [&](std::chrono::steady_clock::time_point pressed) {
        const auto holdEnds = pressed + std::chrono::milliseconds(kFreezeKeyHoldMs);
        if (!Pump([&] { return std::chrono::steady_clock::now() > holdEnds; }, 10s)) return false;
        const uint64_t ticks = frame->TimerFirings(kTimerFreezeWatch);
        return Pump([&] { return frame->TimerFirings(kTimerFreezeWatch) > ticks; }, 10s);
    };
    // Ctrl+C within 200 ms does not freeze.
    const auto pressed = std::chrono::steady_clock::now();
    key(wxEVT_KEY_DOWN, WXK_CONTROL, true);
    key(wxEVT_KEY_DOWN, 'C', true);
    ASSERT_TRUE(frame->IsTimerArmed(kTimerFreezeWatch)) << "Ctrl in a grid of the active program armed no timer";
    ASSERT_TRUE(tickPastTheHold(pressed)) << "the freeze timer did not tick while Ctrl was held";
    EXPECT_FALSE(frame->IsFrozen());
    key(wxEVT_KEY_UP, WXK_CONTROL, false);

    // Held alone for 300 ms it freezes; new rows wait.
    key(wxEVT_KEY_DOWN, WXK_CONTROL, true);
    ASSERT_TRUE(Pump([&] { return frame->IsFrozen(); }, 2s));
    // The grids take new rows at their flush tick, armed once when the row
    // comes: counted from before the request, as on a loaded machine the
    // tick may come while the row is still being waited for.
    const uint64_t flushes = frame->TimerFirings(kTimerGridFlush);
    ASSERT_EQ(Curl(base + "/hello?b"), 0);
    ASSERT_TRUE(Pump([&] { return frame->store().size() == 2; }, 10s));
    ASSERT_TRUE(Pump([&] { return frame->TimerFirings(kTimerGridFlush) > flushes; }, 10s));
    EXPECT_EQ(Outgoing().ShownRowCount(), 1) << "the row waits while Ctrl is held";
    EXPECT_EQ(frame->store().PendingClientRows(), 1);
    key(wxEVT_KEY_UP, WXK_CONTROL, false);
    ASSERT_TRUE(Pump([&] { return !frame->IsFrozen() && Outgoing().ShownRowCount() == 2; }, 2s));
    EXPECT_FALSE(frame->IsTimerArmed(kTimerFreezeWatch)) << "the release stops the freeze timer";

    // Leaving the application ends a freeze at once.
    key(wxEVT_KEY_DOWN, WXK_CONTROL, true);
    ASSERT_TRUE(Pump([&] { return frame->IsFrozen(); }, 2s));
    frame->SetApplicationActive(false);
    EXPECT_FALSE(frame->IsFrozen());
    EXPECT_FALSE(frame->IsTimerArmed(kTimerFreezeWatch));
}

}  // namespace
}  // namespace corvane::e2e

namespace corvane::e2e {
namespace {

TEST_F(MainFrameRoad, TheSummaryStructureAndChartPanesFollowTheSessionAndTheSelection) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const uint16_t origin = StartHttpOrigin();
    ASSERT_NE(origin, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(origin);
    for (const char* path : {"/hello?a", "/gzip"}) ASSERT_EQ(Curl(base + path), 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 2; }, 10s));

    for (int command : {59396, 59395, 32900}) ASSERT_TRUE(frame->RunCommand(command)) << command;
    auto* summary = dynamic_cast<CPaneSummary*>(frame->GetPane(kSummaryPaneId));
    auto* structure = dynamic_cast<CStructureDlg*>(frame->GetPane(kStructurePaneId));
    auto* largest = dynamic_cast<CChartsBaseDlg*>(frame->GetPane(1015));
    ASSERT_TRUE(summary && structure && largest);
    ASSERT_TRUE(Pump([&] { return structure->Tree().TotalCount() == 2; }, 5s)) << "the structure holds the session";

    Outgoing().FocusRow(1);
    ASSERT_TRUE(Pump([&] { return summary->Grid() && summary->Grid()->GetRoot()->GetChildCount() > 0; }, 5s))
        << "the summary shows the selected row";
    // The aggregate charts summarise every row of the grid, whatever is selected.
    ASSERT_TRUE(Pump([&] { return largest->Report()->Rows().size() == 2; }, 5s)) << "the chart draws all rows";
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-analysis-panes"));

    // A new row reaches the structure and the chart with the selection
    // untouched; clearing empties both.
    ASSERT_EQ(Curl(base + "/hello?b"), 0);
    ASSERT_TRUE(Pump([&] { return structure->Tree().TotalCount() == 3; }, 10s));
    ASSERT_TRUE(Pump([&] { return largest->Report()->Rows().size() == 3; }, 5s)) << "the chart follows new rows";
    EXPECT_EQ(Outgoing().Traffic().GetSelectedTransactions().size(), 1u);

    // The chart's refresh button draws the rows again with several selected.
    for (int row = 0; row < 2; ++row) Outgoing().SelectRow(row, true);
    largest->Report()->SetRows({});
    wxWindow* refresh = largest->Window()->FindWindow(kIdChartRefresh);
    ASSERT_NE(refresh, nullptr);
    ASSERT_TRUE(ClickThroughDisplay(refresh, false));
    ASSERT_TRUE(Pump([&] { return largest->Report()->Rows().size() == 3; }, 5s)) << "the refresh button redraws";
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-chart-refreshed"));

    ASSERT_TRUE(frame->RunCommand(kCmdClearSession));
    EXPECT_EQ(structure->Tree().TotalCount(), 0);
    EXPECT_TRUE(Pump([&] { return largest->Report()->Rows().empty(); }, 5s)) << "a clear empties the chart";
}

// A double-click on a row opens the summary pane at that row.
TEST_F(MainFrameRoad, DoubleClickingARowOpensTheSummary) {
    OpenFrame();
    if (HasFatalFailure()) return;
    if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const uint16_t origin = StartHttpOrigin();
    ASSERT_NE(origin, 0);
    ASSERT_EQ(Curl("http://127.0.0.1:" + std::to_string(origin) + "/hello?a"), 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 1; }, 10s));
    ASSERT_FALSE(frame->Docking()->IsPaneShown(kSummaryPaneId)) << "the summary starts closed";

    ASSERT_TRUE(ClickThroughDisplay(&Outgoing().View(), true, RowCentre(0)));
    ASSERT_TRUE(Pump([&] { return frame->Docking()->IsPaneShown(kSummaryPaneId); }, 5s));
    auto* summary = dynamic_cast<CPaneSummary*>(frame->GetPane(kSummaryPaneId));
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(Pump([&] { return summary->Grid() && summary->Grid()->GetRoot()->GetChildCount() > 0; }, 5s))
        << "the summary shows the double-clicked row";
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-row-double-click"));
}

// The messages pane's tab names what the selected stream carries.
TEST_F(MainFrameRoad, TheMessagesPaneCaptionFollowsTheSelectedRecord) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const uint16_t origin = StartHttpOrigin();
    ASSERT_NE(origin, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(origin);
    for (const char* path : {"/hello", "/events"}) ASSERT_EQ(Curl(base + path), 0) << path;
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 2; }, 10s));
    frame->ActivatePane(kMessagesPaneId);
    const std::string general = frame->GetMessagesPaneTitle();
    auto tabText = [&] {
        wxWindow* pane = frame->Docking()->PaneWindow(kMessagesPaneId);
        for (wxWindow* w = pane; w; w = w->GetParent())
            if (auto* book = dynamic_cast<wxAuiNotebook*>(w)) {
                const int page = book->GetPageIndex(pane);
                return page == wxNOT_FOUND ? std::string() : book->GetPageText(page).utf8_string();
            }
        return std::string();
    };
    // A window resized right after the click (the frame holds its view
    // timers while it is sized) must still follow the selection.
    const struct {
        const char* url;
        const char* title;
        bool resized;
    } cases[] = {{"/events", "Server-Sent Events", false},
                 {"/hello", nullptr, true},
                 {"/events", "Server-Sent Events", true}};
    for (const auto& c : cases) {
        int row = -1;
        for (int r = 0; r < Outgoing().ShownRowCount(); ++r)
            if (Outgoing().RecordAt(r)->Url.find(c.url) != std::string::npos) row = r;
        ASSERT_GE(row, 0) << c.url;
        Outgoing().FocusRow(row);
        if (c.resized) {
            const wxSize size = frame->GetSize();
            frame->SetSize(size + wxSize(frame->FromDIP(8), 0));
            ASSERT_TRUE(Pump([&] { return frame->GetSize() != size; }, 5s)) << "the frame was not resized";
        }
        const std::string expected = c.title ? c.title : general;
        EXPECT_TRUE(Pump([&] { return frame->GetMessagesPaneTitle() == expected; }, 5s)) << c.url;
        EXPECT_EQ(tabText(), expected) << c.url;
    }
    EXPECT_NE(general, "Server-Sent Events");
}

// Flipping the hex view in one editor redraws both open views at once.
TEST_F(MainFrameRoad, TheHexViewFlipReachesBothOpenViews) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const uint16_t origin = StartHttpOrigin();
    ASSERT_NE(origin, 0);
    ASSERT_EQ(Curl("http://127.0.0.1:" + std::to_string(origin) + "/logo.png"), 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 1; }, 10s));
    Outgoing().FocusRow(0);
    auto* response = dynamic_cast<CPaneHttpView*>(frame->GetPane(kResponsePaneId));
    auto* request = dynamic_cast<CPaneHttpView*>(frame->GetPane(kRequestPaneId));
    ASSERT_TRUE(response && request);
    ASSERT_TRUE(Pump([&] { return response->SelectTab(kTabRaw); }, 10s)) << "the response shows a raw tab";
    CSyntaxEditControl* raw = response->Editor(kTabRaw);
    ASSERT_NE(raw, nullptr);
    // The picture's signature bytes as hex rows ("89 50 4E 47" or "89504E47").
    auto hexRows = [&] {
        const std::string text = raw->GetText();
        return text.find("|") != std::string::npos && text.find("PNG") != std::string::npos &&
               (text.find("89 50 4E 47") != std::string::npos || text.find("89504E47") != std::string::npos);
    };
    ASSERT_TRUE(Pump([&] { return raw->GetText().find("image/png") != std::string::npos; }, 10s));
    const bool before = hexRows();
    const std::string shownBefore = raw->GetText();

    // The editor's menu entry, as the user picks it in the request view.
    CSyntaxEditControl* requestRaw = request->Editor(kTabRaw);
    ASSERT_NE(requestRaw, nullptr);
    requestRaw->OnEditorCommand(kCmdHexView);
    ASSERT_TRUE(Pump([&] { return hexRows() != before; }, 5s))
        << "the response view redraws the body in the other form without a restart";
    EXPECT_NE(raw->GetText(), shownBefore);
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-hex-view-flipped"));
    requestRaw->OnEditorCommand(kCmdHexView);
    EXPECT_TRUE(Pump([&] { return hexRows() == before; }, 5s)) << "and back";
}

// Real traffic through the service reaches the main window's grid with the
// cells the grid defines, and the grid's own filters, find and Delete work on
// it.
TEST_F(MainFrameRoad, CapturedTrafficFillsTheOutgoingGridWithItsCells) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 5s));
    const uint16_t port = StartHttpOrigin();
    ASSERT_NE(port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    struct Sent {
        const char* path;
        const char* method;
        const char* type;
        const char* size;  // request and response bodies, in KB
    };
    const Sent sent[] = {
        {"/data.json", "GET", "application/json", "0.035"},   // 36 bytes
        {"/page.html", "GET", "text/html", "0.054"},          // 55 bytes
        {"/logo.png", "GET", "image/png", "0.071"},           // 73 bytes
        {"/slow", "GET", "text/plain", "2.000"},              // 2048 bytes in two parts
        {"/upload", "POST", "text/plain", "0.012"},           // 10 sent, "10" received
    };
    for (const Sent& s : sent) {
        std::vector<std::string> extra;
        if (std::string(s.method) == "POST") extra = {"--data-binary", "0123456789"};
        ASSERT_EQ(Curl(base + s.path, extra), 0) << s.path;
    }
    EXPECT_NE(Curl(base + "/broken"), 0) << "the response breaks off";
    CGridControl& grid = Outgoing();
    ASSERT_TRUE(Pump([&] { return grid.ShownRowCount() == 6; }, 10s)) << grid.ShownRowCount();

    auto col = [&](GridField field) { return grid.View().ColumnOfItem(grid.Traffic().ColumnByField(field)); };
    wxGridTableBase* table = grid.View().GetTable();
    for (int row = 0; row < 5; ++row) {
        const Sent& s = sent[row];
        SCOPED_TRACE(s.path);
        EXPECT_EQ(table->GetValue(row, col(GridField::Number)), std::to_string(row + 1));
        EXPECT_EQ(table->GetValue(row, col(GridField::Url)), base + s.path);
        EXPECT_EQ(table->GetValue(row, col(GridField::Method)), s.method);
        EXPECT_EQ(table->GetValue(row, col(GridField::Status)), "200");
        EXPECT_EQ(table->GetValue(row, col(GridField::Type)).BeforeFirst(';'), s.type);
        EXPECT_EQ(table->GetValue(row, col(GridField::Size)), s.size);
        EXPECT_EQ(table->GetValue(row, col(GridField::Application)), "curl");
        EXPECT_EQ(table->GetValue(row, col(GridField::Domain)), "127.0.0.1:" + std::to_string(port));
    }

    // The broken exchange: its status cell red and bold, with the problem as tooltip.
    const int statusItem = grid.Traffic().ColumnByField(GridField::Status);
    const ReportRecord* broken = grid.View().RecordAtRow(5);
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(Pump([&] { return grid.Look(*broken, statusItem) == CellStyle{kErrorTextColor, true}; }, 10s));
    EXPECT_FALSE(grid.Tooltip(*broken, statusItem).empty());

    // The type chip, then the search box, each leave their rows; clearing
    // brings every row back.
    grid.SetColumnFilter(grid.Traffic().ColumnByField(GridField::TypeCategory), "json");
    ASSERT_EQ(grid.ShownRowCount(), 1);
    EXPECT_EQ(grid.RecordAt(0)->UrlPath, "/data.json");
    grid.SetColumnFilter(grid.Traffic().ColumnByField(GridField::TypeCategory), "");
    EXPECT_EQ(grid.ShownRowCount(), 6);
    grid.FilterBar().SearchBox()->SetValue("logo");
    gui::ProcessPendingEvents();
    ASSERT_EQ(grid.ShownRowCount(), 1);
    grid.FilterBar().SearchBox()->SetValue("");
    gui::ProcessPendingEvents();
    EXPECT_EQ(grid.ShownRowCount(), 6);

    // Find: a response header only the JSON answer has.
    grid.FocusRow(3);
    EXPECT_TRUE(grid.FindNext("X-Grid-Marker: only-json", FindScope::HeadersOnly, false, false)) << "wraps to the top";
    EXPECT_EQ(grid.FocusedRow(), 0);

    // The screen as a user sees it.
    const std::string shot = "grids-main.png";  // in the test's build folder
    if (ProgramExists("import")) {
        ASSERT_EQ(RunProgram({"import", "-window", "root", shot}).code, 0);
        wxImage image(shot, wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(image.IsOk());
        std::set<uint32_t> colours;
        for (int y = 0; y < image.GetHeight(); y += 4)
            for (int x = 0; x < image.GetWidth(); x += 4)
                colours.insert(static_cast<uint32_t>(image.GetRed(x, y)) << 16 | image.GetGreen(x, y) << 8 |
                               image.GetBlue(x, y));
        EXPECT_GT(colours.size(), 8u) << "not a blank screen";
    }

    // Delete in the grid removes the selected row through the frame.
    grid.FocusRow(2);
    wxKeyEvent del(wxEVT_KEY_DOWN);
    del.m_keyCode = WXK_DELETE;
    del.SetEventObject(&grid.View());
    grid.View().ProcessWindowEvent(del);
    gui::ProcessPendingEvents();
    EXPECT_EQ(frame->store().size(), 5u);
    EXPECT_EQ(grid.ShownRowCount(), 5);
    EXPECT_EQ(grid.FocusedRow(), 1) << "the row above takes the focus";
}

}  // namespace
}  // namespace corvane::e2e

namespace corvane::e2e {
namespace {

// HTTPS the service does not decrypt, through the real service and the
// frame's undecrypted-traffic bar: whose fault it was, as the user reads it.
class UndecryptedBarRoad : public MainFrameRoad {
protected:
    // A certificate and key for "localhost" and 127.0.0.1 in dir/<name>.pem and .key.
    void MakeLocalhostCertificate(const std::string& name) {
        ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-days", "1", "-subj", "/CN=localhost", "-addext",
                              "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1", "-keyout", dir / (name + ".key"), "-out",
                              dir / (name + ".pem")})
                      .code,
                  0);
    }
    // An HTTPS origin on localhost with that certificate.
    uint16_t StartLocalhostOrigin(const std::string& name) {
        const uint16_t port = test::FreePort();
        return StartListeningPeer({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                                   dir / (name + ".pem"), "-key", dir / (name + ".key"), "-www", "-quiet"},
                                  port)
            .port;
    }
    // The same on the IPv6 loopback; 0 when this machine has none.
    uint16_t StartIpv6LoopbackOrigin(const std::string& name) {
        const uint16_t port = test::FreePort();
        return StartListeningPeer({"openssl", "s_server", "-6", "-accept", "[::1]:" + std::to_string(port), "-cert",
                                   dir / (name + ".pem"), "-key", dir / (name + ".key"), "-www", "-quiet"},
                                  port, "::1")
            .port;
    }
    // Decrypt Again on the bar: the command goes to the service, the bar
    // goes, and the client that refused is intercepted again.
    void DecryptAgainEndsThePassThrough(CThemedMessageBar& bar, const std::string& url) {
        ClickBarButton(bar, kEndTlsPassThroughCommand);
        ASSERT_TRUE(Pump(
            [&] {
                const auto sent = CommandsSent();
                return std::find(sent.begin(), sent.end(), kEngineEndTlsPassThrough) != sent.end();
            },
            15s))
            << "Decrypt Again sent nothing";
        EXPECT_FALSE(bar.IsShown());
        EXPECT_NE(CurlTrusting(dir / "local.pem", url).code, 0) << "intercepted again after Decrypt Again";
    }
    void OpenCapturingFrame() {
        OpenFrame();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 10s));
        rootPem = dir / "root.pem";
        ASSERT_EQ(RunProgram({"openssl", "x509", "-inform", "der", "-in",
                              GetRootCertificateFilePath(RunMode::Embedded), "-out", rootPem})
                      .code,
                  0);
    }
    // curl through the proxy trusting `ca`, with its output, while the loop turns.
    ProgramResult CurlTrusting(const std::string& ca, const std::string& url) {
        std::vector<std::string> argv = {"curl", "-sS", "--max-time", "60", "-x", proxyUrl(), "--cacert", ca, url};
        ProgramResult result;
        std::atomic<bool> done{false};
        std::thread t([&] {
            result = RunProgram(argv);
            done = true;
        });
        Pump([&] { return done.load(); }, 90s);
        t.join();
        return result;
    }
    CThemedMessageBar* ShownBar() {
        for (wxWindow* child : frame->GetChildren())
            if (auto* bar = dynamic_cast<CThemedMessageBar*>(child); bar && bar->IsShown()) return bar;
        return nullptr;
    }
    static std::string TextOf(wxWindow* window) {
        std::string text;
        for (wxWindow* child : window->GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child)) text += label->GetLabelText().utf8_string();
        return text;
    }
    // Clicks a bar's button through the display, as a user does.
    void ClickBarButton(CThemedMessageBar& bar, int command) {
        for (size_t i = 0; i < bar.ButtonCount(); ++i) {
            if (bar.ButtonAt(i).id != command) continue;
            ASSERT_TRUE(test::CanBePressed(bar));
            test::BringToFront(&bar);
            gui::ProcessPendingEvents();
            bar.Update();
            const wxRect rect = bar.ButtonRect(i);
            wxUIActionSimulator sim;
            sim.MouseMove(bar.ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
            gui::ProcessPendingEvents();
            sim.MouseClick();
            gui::ProcessPendingEvents();
            return;
        }
        FAIL() << "the bar has no button for command " << command;
    }
};

// A local server the service cannot verify: a client that trusts the root
// is answered with the server's fault, the next client (one that trusts the
// server itself and would take a tunnel) is not passed through, and the bar
// names the server, the fault and the service's remedy; its Why? explains the
// server's side, not the application's trust store.
TEST_F(UndecryptedBarRoad, AServerTheServiceCannotVerifyIsNamedAndPassesNoClientThrough) {
    MakeLocalhostCertificate("untrusted");
    if (HasFatalFailure()) return;
    OpenCapturingFrame();
    if (HasFatalFailure()) return;
    const uint16_t port = StartLocalhostOrigin("untrusted");
    ASSERT_NE(port, 0);
    const std::string url = "https://localhost:" + std::to_string(port) + "/";
    const std::string server = "localhost:" + std::to_string(port);

    ProgramResult told = CurlTrusting(rootPem, url);
    EXPECT_EQ(told.code, 0);
    EXPECT_NE(told.out.find("did not pass this request on to " + server + ": certificate verify failed"),
              std::string::npos)
        << told.out;
    ProgramResult next = CurlTrusting(dir / "untrusted.pem", url);
    EXPECT_NE(next.code, 0) << "passed through to the server: " << next.out;

    ASSERT_TRUE(Pump([&] { return frame->UndecryptedNoticeShown() && ShownBar(); }, 30s)) << "the bar";
    CThemedMessageBar* bar = ShownBar();
    const std::string text = TextOf(bar);
    EXPECT_NE(text.find("Corvane could not verify the server " + server + ": self-signed certificate."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("SSL_CERT_FILE"), std::string::npos) << text;
    EXPECT_EQ(text.find("refused"), std::string::npos) << text;
    EXPECT_TRUE(test::KeepScreenshot(frame, "undecrypted-bar-server-fault"));

    std::string why, instructions;
    test::WhenShown<wxDialog>([&](wxDialog& d) {
        if (auto* w = dynamic_cast<wxStaticText*>(d.FindWindow(kUndecryptedWhyId))) why = w->GetLabelText().utf8_string();
        if (auto* t = dynamic_cast<wxTextCtrl*>(d.FindWindow(kUndecryptedInstructionsId)))
            instructions = t->GetValue().utf8_string();
        EXPECT_TRUE(test::KeepScreenshot(&d, "undecrypted-details-server-fault"));
        d.EndModal(wxID_OK);
    });
    ClickBarButton(*bar, kUndecryptedTrafficCommand);
    ASSERT_TRUE(Pump([&] { return !why.empty(); }, 15s)) << "the Why? dialog";
    EXPECT_NE(why.find("could not verify this server"), std::string::npos) << why;
    EXPECT_EQ(why.find("did not accept the certificate"), std::string::npos) << why;
    EXPECT_NE(instructions.find("-connect " + server), std::string::npos) << instructions;
    EXPECT_NE(instructions.find("SSL_CERT_FILE="), std::string::npos) << instructions;
    EXPECT_EQ(instructions.find("CURL_CA_BUNDLE"), std::string::npos) << instructions;
}

// A client that refuses the root: the bar names it and how long it passes
// through; the same command is then tunnelled, while a client that trusts
// the root is decrypted; "Decrypt Again" ends the pass-through.
TEST_F(UndecryptedBarRoad, ARefusingClientIsNamedWithItsTimeAndDecryptAgainEndsIt) {
    // The service trusts this origin (its list is the road's SSL_CERT_FILE).
    MakeLocalhostCertificate("local");
    if (HasFatalFailure()) return;
    test::WriteFile(originCert, test::ReadFile(originCert) + test::ReadFile(dir / "local.pem"));
    OpenCapturingFrame();
    if (HasFatalFailure()) return;
    const uint16_t port = StartLocalhostOrigin("local");
    ASSERT_NE(port, 0);
    const std::string url = "https://localhost:" + std::to_string(port) + "/";

    EXPECT_NE(CurlTrusting(dir / "local.pem", url).code, 0) << "the first refusal";
    ASSERT_TRUE(Pump([&] { return frame->UndecryptedNoticeShown() && ShownBar(); }, 30s)) << "the bar";
    CThemedMessageBar* bar = ShownBar();
    const std::string text = TextOf(bar);
    EXPECT_NE(text.find("curl refused the Corvane certificate: its HTTPS to localhost:" + std::to_string(port) +
                        " passes undecrypted for that exact command line, for 10 minutes."),
              std::string::npos)
        << text;
    EXPECT_TRUE(test::KeepScreenshot(frame, "undecrypted-bar-client-refused"));

    EXPECT_EQ(CurlTrusting(dir / "local.pem", url).code, 0) << "the same command is tunnelled";
    EXPECT_EQ(CurlTrusting(rootPem, url).code, 0) << "a client that trusts the root";
    ASSERT_TRUE(Pump(
        [&] {
            const auto urls = ShownUrls();
            return std::find(urls.begin(), urls.end(), url) != urls.end();
        },
        30s))
        << "the trusting client's request was decrypted";

    DecryptAgainEndsThePassThrough(*bar, url);
}

// An IPv6 loopback address is named as a client writes it, in brackets with
// its port, and its pass-through ends with Decrypt Again like any other.
TEST_F(UndecryptedBarRoad, ARefusingClientOfTheIpv6LoopbackIsNamedInBrackets) {
    if (!CanListenOnIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    MakeLocalhostCertificate("local");
    if (HasFatalFailure()) return;
    test::WriteFile(originCert, test::ReadFile(originCert) + test::ReadFile(dir / "local.pem"));
    OpenCapturingFrame();
    if (HasFatalFailure()) return;
    const uint16_t port = StartIpv6LoopbackOrigin("local");
    ASSERT_NE(port, 0) << "no origin on [::1]";
    const std::string server = "[::1]:" + std::to_string(port);
    const std::string url = "https://" + server + "/";

    EXPECT_NE(CurlTrusting(dir / "local.pem", url).code, 0) << "the refusal";
    ASSERT_TRUE(Pump([&] { return frame->UndecryptedNoticeShown() && ShownBar(); }, 30s)) << "the bar";
    CThemedMessageBar* bar = ShownBar();
    const std::string text = TextOf(bar);
    EXPECT_NE(text.find("curl refused the Corvane certificate: its HTTPS to " + server +
                        " passes undecrypted for that exact command line, for 10 minutes."),
              std::string::npos)
        << text;
    EXPECT_EQ(CurlTrusting(dir / "local.pem", url).code, 0) << "the same command is tunnelled";
    DecryptAgainEndsThePassThrough(*bar, url);
}

// Later pass-throughs and faults in the same run are told too, to a name or
// an address alike: one bar, updated in place, whose Decrypt Again ends
// every pass-through still running.
TEST_F(UndecryptedBarRoad, EveryNewPassThroughAndServerFaultGetsItsBarUntilEnded) {
    MakeLocalhostCertificate("local");
    if (HasFatalFailure()) return;
    MakeLocalhostCertificate("untrusted");
    if (HasFatalFailure()) return;
    test::WriteFile(originCert, test::ReadFile(originCert) + test::ReadFile(dir / "local.pem"));
    OpenCapturingFrame();
    if (HasFatalFailure()) return;
    const uint16_t port = StartLocalhostOrigin("local");
    const uint16_t faultPort = StartLocalhostOrigin("untrusted");
    ASSERT_NE(port, 0);
    ASSERT_NE(faultPort, 0);
    const auto ends = [&] {
        const auto sent = CommandsSent();
        return std::count(sent.begin(), sent.end(), kEngineEndTlsPassThrough);
    };
    const auto barSaying = [&](const std::string& what) {
        return Pump(
            [&] {
                return ShownBar() && TextOf(ShownBar()).find(what) != std::string::npos;
            },
            30s);
    };
    const auto shownBars = [&] {
        int n = 0;
        for (wxWindow* child : frame->GetChildren())
            if (auto* bar = dynamic_cast<CThemedMessageBar*>(child); bar && bar->IsShown()) ++n;
        return n;
    };

    struct PassThrough {
        std::string host;
    } passes[] = {{"localhost"}, {"127.0.0.1"}};
    for (size_t i = 0; i < std::size(passes); ++i) {
        const std::string server = passes[i].host + ":" + std::to_string(port);
        const std::string url = "https://" + server + "/";
        SCOPED_TRACE(server);
        EXPECT_NE(CurlTrusting(dir / "local.pem", url).code, 0) << "the refusal";
        ASSERT_TRUE(barSaying("its HTTPS to " + server + " passes undecrypted for that exact command line"))
            << "the pass-through's bar: " << (ShownBar() ? TextOf(ShownBar()) : "none");
        EXPECT_EQ(CurlTrusting(dir / "local.pem", url).code, 0) << "the same command is tunnelled";
        if (i + 1 < std::size(passes)) {
            ClickBarButton(*ShownBar(), kEndTlsPassThroughCommand);
            ASSERT_TRUE(Pump([&] { return ends() == static_cast<long>(i + 1) && !ShownBar(); },
                             15s))
                << "Decrypt Again";
            EXPECT_NE(CurlTrusting(dir / "local.pem", url).code, 0) << "intercepted again after Decrypt Again";
        }
    }

    // A server fault while the address's pass-through runs: the same bar
    // tells of it and still ends that pass-through.
    const std::string faultServer = "localhost:" + std::to_string(faultPort);
    const std::string faultUrl = "https://" + faultServer + "/";
    EXPECT_EQ(CurlTrusting(rootPem, faultUrl).code, 0);
    EXPECT_NE(CurlTrusting(dir / "untrusted.pem", faultUrl).code, 0);
    ASSERT_TRUE(barSaying("Corvane could not verify the server " + faultServer)) << "the server fault's bar";
    EXPECT_EQ(shownBars(), 1) << "bars stacked";
    EXPECT_TRUE(test::KeepScreenshot(frame, "undecrypted-bar-later-fault"));
    ClickBarButton(*ShownBar(), kEndTlsPassThroughCommand);
    ASSERT_TRUE(Pump([&] { return ends() == 2 && !ShownBar(); }, 15s)) << "Decrypt Again";
    EXPECT_NE(CurlTrusting(dir / "local.pem", "https://127.0.0.1:" + std::to_string(port) + "/").code, 0)
        << "the address is intercepted again";
}

}  // namespace
}  // namespace corvane::e2e

namespace corvane::e2e {
namespace {

// The message box running its own loop, if one does.
wxGenericMessageDialog* ModalMessageBox() {
    for (wxWindow* top : wxTopLevelWindows)
        if (auto* box = dynamic_cast<wxGenericMessageDialog*>(top); box && box->IsModal()) return box;
    return nullptr;
}

// A window the capture gate refuses because another window holds the
// capture: its box, the real one on the display, says whose window holds it
// (the account and the process), not that Corvane must be reinstalled; its OK
// ends the start.
TEST_F(FrameRoad, ARefusedWindowsBoxSaysWhoseWindowHoldsTheCapture) {
    if (!ProgramExists(kPython)) GTEST_SKIP() << kPython << " is not installed (scripts/setup installs it)";
    ASSERT_TRUE(StartService());
    IPCControllerClient& client = IPCControllerClient::Instance();
    ASSERT_TRUE(WaitUntil([&] { return client.Connect(); }, 30s));
    // The other window: a process of this account holding the capture gate,
    // one process alone, which the road ends with its other children.
    const std::string gate = client.place().PathOf(kCaptureGateName);
    const Child holder = Keep(Spawn({kPython, "-c",
                                     "import fcntl, sys, time\n"
                                     "gate = open(sys.argv[1], 'a')\n"
                                     "fcntl.flock(gate, fcntl.LOCK_EX)\n"
                                     "time.sleep(600)\n",
                                     gate}));
    ASSERT_TRUE(WaitUntil([&] { return FindFlockHolder(gate) == static_cast<uint32_t>(holder.pid); }, 30s))
        << "the other window never held the capture";

    WxUiDispatcher dispatcher;
    Registry user = Registry::ForHive(Hive::CurrentUser);
    gui::WxPrompts realBoxes;
    RulesStore rules;
    ShellContext context{client, rules, dispatcher, realBoxes, user, false, {}};
    bool sentRules = false;
    context.captureHeld = [&] { return sentRules = true; };

    std::string text;
    bool shown = false;
    test::WhenShown<wxGenericMessageDialog>([&](wxGenericMessageDialog& box) {
        text = box.GetMessage().utf8_string();
        shown = box.IsShownOnScreen() && box.GetTitle() == "Corvane";
        wxWindow* ok = box.FindWindow(wxID_OK);
        ASSERT_NE(ok, nullptr) << "the box has no OK button";
        test::PressControl(*ok);
    });
    // Should the click not end the box, the start must still end.
    wxTimer rescue;
    rescue.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        if (wxGenericMessageDialog* box = ModalMessageBox()) {
            ADD_FAILURE() << "its OK did not end the box";
            box->EndModal(wxID_CANCEL);
        }
    });
    rescue.StartOnce(static_cast<int>(30000 * test::WaitScale()));
    auto* refused = new CMainFrame(context);
    EXPECT_FALSE(refused->CreateFrame()) << "the frame started beside another window's capture";
    rescue.Stop();
    refused->Destroy();
    gui::ProcessPendingEvents();
    // The program's exit lets the service's objects go; the next test
    // connects to a service of its own.
    client.Disconnect();

    EXPECT_TRUE(shown) << "no box titled Corvane was on the display";
    const std::string whose = "Another Corvane window holds the capture (user " +
                              AccountName(::getuid()).value_or("?") + ", process " + std::to_string(holder.pid) + ")";
    EXPECT_EQ(text.rfind(whose, 0), 0u) << text;
    EXPECT_EQ(text.find("reinstall"), std::string::npos) << text;
    EXPECT_FALSE(sentRules) << "a refused window handed the service its rules";
}

// While a refused window's box stands, the window that holds the capture
// keeps all of its traffic: fifty requests sent through the service then are
// fifty answered rows in the holder's window, and the refused window sends
// the service nothing, neither while its box stands nor as it ends.
TEST_F(MainFrameRoad, ARefusedWindowTakesNoneOfTheHoldersTrafficWhileItsBoxStands) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 5s));
    const uint16_t origin = StartHttpOrigin();
    ASSERT_NE(origin, 0);

    // The second window: its own objects of the same service, its own loop's
    // dispatcher, the real boxes, every command it would send counted.
    IPCControllerClient otherClient;
    ASSERT_TRUE(otherClient.Connect(IPCControllerClient::Instance().place()));
    WxUiDispatcher otherDispatcher;
    Registry otherUser = Registry::ForHive(Hive::CurrentUser);
    gui::WxPrompts realBoxes;
    RulesStore otherRules;
    std::atomic<int> otherCommands{0};
    ShellContext other{otherClient, otherRules, otherDispatcher, realBoxes, otherUser, false,
                       [&](const EngineCommand&) {
                           ++otherCommands;
                           return true;
                       }};
    bool sentRules = false;
    other.captureHeld = [&] { return sentRules = true; };

    constexpr int kRequests = 50;
    std::vector<std::string> urls;
    for (int i = 0; i < kRequests; ++i)
        urls.push_back("http://127.0.0.1:" + std::to_string(origin) + "/hello?while-refused-" + std::to_string(i));
    const auto answeredRows = [&] {
        std::vector<std::string> shown;
        for (int row = 0; row < Outgoing().ShownRowCount(); ++row)
            if (const TransactionRecord* r = Outgoing().RecordAt(row); r && !r->Response.HeaderText.empty())
                shown.push_back(r->Url);
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    std::vector<std::string> expected = urls;
    std::sort(expected.begin(), expected.end());

    bool boxStood = false, allAnswered = false, allRows = false;
    // The requests go while the box stands, from inside its loop; the loop
    // turns meanwhile so the holder's window takes in its rows. (Its own
    // timer: the work turns the loop, which must not free what runs it.)
    wxTimer driver;
    driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxGenericMessageDialog* shown = ModalMessageBox();
        if (!shown) return;
        driver.Stop();
        wxGenericMessageDialog& box = *shown;
        std::atomic<int> done{0}, failed{0};
        std::thread clients([&] {
            for (const std::string& url : urls) {
                if (RunProgram({"curl", "-sS", "-o", "/dev/null", "--max-time", "60", "-x", proxyUrl(), url}).code != 0)
                    ++failed;
                ++done;
            }
        });
        Pump([&] { return done.load() == kRequests; }, 600s);
        clients.join();
        allAnswered = failed.load() == 0;
        allRows = Pump([&] { return answeredRows() == expected; }, 30s);
        boxStood = box.IsShownOnScreen();
        wxWindow* ok = box.FindWindow(wxID_OK);
        ASSERT_NE(ok, nullptr) << "the box has no OK button";
        test::PressControl(*ok);
        // Should the click not end the box, the start must still end.
        if (!Pump([&] { return !box.IsModal(); }, 10s)) {
            ADD_FAILURE() << "its OK did not end the box";
            box.EndModal(wxID_CANCEL);
        }
    });
    driver.Start(20);
    auto* refused = new CMainFrame(other);
    EXPECT_FALSE(refused->CreateFrame()) << "the second window started beside the holder's capture";
    driver.Stop();
    refused->Destroy();
    gui::ProcessPendingEvents();
    otherClient.Disconnect();

    EXPECT_TRUE(boxStood) << "the refused window's box was not on the display while the requests went through";
    EXPECT_TRUE(allAnswered) << "curl failed through the service";
    EXPECT_TRUE(allRows) << answeredRows().size() << " of " << kRequests
                         << " requests are answered rows in the holder's window";
    EXPECT_EQ(Outgoing().ShownRowCount(), kRequests) << "a request shown twice, or one that was never sent";
    EXPECT_EQ(otherCommands.load(), 0) << "the refused window sent engine commands";
    EXPECT_FALSE(sentRules) << "the refused window handed the service its rules";
}

}  // namespace
}  // namespace corvane::e2e
