// The real main frame against a fake service. A child of this test program,
// started again with only the test that plays the service, creates the IPC
// objects, writes down every engine command and settings document it is
// sent, and writes transactions when told to. So what the frame sends at its
// start, in which order and with which persist flag, and what becomes of the
// transactions the service writes, are checked exactly.

// GridField before Result: g++ warns when an enumerator named Status comes
// after the Status alias.
#include "rules/GridField.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/FrameRoad.h"
#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "shell/FrameInput.h"
#include "shell/HttpViewAccess.h"
#include "platform/gui/GuiApp.h"
#include "platform/registry/Registry.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "tests/model/capture/FakeService.h"
#include "ui/grids/gui/FieldPickerWindow.h"
#include "ui/grids/gui/FilterBar.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/model/SessionFile.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/shell/core/StartupRules.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane::e2e {
namespace {

// Set in the child's environment: the one test it runs plays the service.
constexpr char kPlayService[] = "CORVANE_TEST_PLAY_SERVICE";
// The child's lines that are meant for the test, among the test framework's.
constexpr char kSays[] = "service: ";

std::vector<test::Exchange> Exchanges() {
    return {
        {"GET", "http://127.0.0.1:8080/first", "", "200", "one"},
        {"POST", "http://127.0.0.1:8080/second", "payload", "201", "two"},
        {"GET", "http://127.0.0.1:8080/third", "", "404", ""},
    };
}

class ServiceSays {
public:
    static void Line(const std::string& text) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::cout << kSays << text << std::endl;
    }
};

// Notes what reaches one of the service's inbound channels; the reader
// thread keeps the channel's one slot free as the real service does.
class Recorder final : public IIPCObserver {
public:
    explicit Recorder(bool settings) : settings_(settings) {}
    void OnMessage(IpcBuffer& message) override {
        if (settings_) {
            auto d = DecodeSettingsDocument(message.data(), message.size());
            if (d.ok()) ServiceSays::Line("settings persist " + std::to_string(d.value.Persist));
        } else {
            auto d = DecodeEngineCommand(message.data(), message.size());
            if (d.ok()) ServiceSays::Line("command " + std::to_string(d.value.Command));
        }
    }

private:
    bool settings_;
};

// The child: "send" writes the exchanges (ids go on from the last ones),
// "quit" or the end of its input ends it.
TEST(FakeServiceChild, DISABLED_PlayTheService) {
    if (!std::getenv(kPlayService)) GTEST_SKIP() << "run by the frame tests as their service";
    Recorder commands(false), settings(true);
    IPCControllerServer server;
    ASSERT_TRUE(server.Create(IpcPlace::ForClient()));
    server.StartObserver(kIpcEngineCommandChannel, commands);
    server.StartObserver(kIpcSettingsChannel, settings);
    IPCControllerClient engine;
    ASSERT_TRUE(engine.Connect(IpcPlace::ForClient()));
    ServiceSays::Line("ready");
    uint32_t nextId = 2;
    std::string word;
    while (std::cin >> word && word != "quit") {
        if (word != "send") continue;
        const bool sent = test::SendExchanges(engine, Exchanges(), nextId);
        nextId += static_cast<uint32_t>(Exchanges().size());
        ServiceSays::Line(sent ? "sent" : "refused");
    }
    engine.Disconnect();
    server.Close();
}

// Notes what the frame looks like as each tick of one of its timers begins.
// Bound after the frame's own handler it runs first, then leaves the tick to
// the frame; so a test counts ticks rather than reading a clock.
template <typename Snapshot>
class TickWatch {
public:
    TickWatch(wxWindow& frame, int timerId, std::function<Snapshot()> look)
        : frame_(frame), timerId_(timerId), look_(std::move(look)) {
        frame_.Bind(wxEVT_TIMER, &TickWatch::OnTick, this, timerId_);
    }
    ~TickWatch() { frame_.Unbind(wxEVT_TIMER, &TickWatch::OnTick, this, timerId_); }
    TickWatch(const TickWatch&) = delete;
    TickWatch& operator=(const TickWatch&) = delete;

    // What each tick began with, oldest first.
    const std::vector<Snapshot>& Starts() const { return starts_; }

private:
    void OnTick(wxTimerEvent& event) {
        starts_.push_back(look_());
        event.Skip();
    }

    wxWindow& frame_;
    int timerId_;
    std::function<Snapshot()> look_;
    std::vector<Snapshot> starts_;
};

// The frame fixture's folders and frame, with the fake service in place of
// the real one.
class FrameOnFakeService : public FrameRoad {
protected:
    void SetUp() override {
        FrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        play_ = std::make_unique<test::ScopedEnv>(kPlayService, "1");
        service_ = Spawn({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                          "--gtest_filter=FakeServiceChild.DISABLED_PlayTheService"});
        ASSERT_GT(service_.pid, 0);
        reader_ = std::thread([this] {
            for (;;) {
                std::string line = ReadLine(service_.out, 120s);
                if (line.empty()) {
                    pollfd p{service_.out, POLLIN, 0};
                    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) return;
                    if (stop_) return;
                    continue;
                }
                if (line.rfind(kSays, 0) != 0) continue;
                std::lock_guard lock(mutex_);
                said_.push_back(line.substr(sizeof kSays - 1));
            }
        });
        ASSERT_TRUE(Pump([&] { return Said("ready") > 0; }, 60s)) << "the fake service did not start";
    }

    void TearDown() override {
        CloseFrame();
        if (service_.pid > 0) {
            Tell("quit");
            ::close(service_.in);
            EXPECT_EQ(WaitChild(service_.pid, 30s), 0) << "the fake service ended badly";
        }
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (service_.out >= 0) ::close(service_.out);
        FrameRoad::TearDown();
    }

    // The program's start-up as the application runs it: the rules pushed,
    // then the frame created and shown.
    void OpenFrame(bool versionChanged) {
        IPCControllerClient& client = IPCControllerClient::Instance();
        ASSERT_TRUE(Pump([&] { return client.Connect(); }, 30s));
        IpcSettingsDocumentQueue queue(client);
        ASSERT_TRUE(PushStartupRules(Rules(), queue, dir / "settings.xml", versionChanged).startupSent);
        ConnectFrame();
    }

    void Tell(const std::string& word) {
        const std::string line = word + "\n";
        (void)!::write(service_.in, line.data(), line.size());
    }

    size_t Said(const std::string& line) {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count(said_.begin(), said_.end(), line));
    }

    // What the service was sent, in order: engine command numbers and
    // settings documents' persist flags.
    std::vector<std::string> Received(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const std::string& line : said_)
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }

    // The service writes its exchanges once more.
    bool SendAndWait() {
        const size_t before = Said("sent");
        Tell("send");
        return Pump([&] { return Said("sent") > before; }, 30s);
    }

    std::vector<std::string> ShownUrls() {
        std::vector<std::string> urls;
        for (int row = 0; row < Outgoing().ShownRowCount(); ++row) urls.push_back(Outgoing().RecordAt(row)->Url);
        return urls;
    }

private:
    std::unique_ptr<test::ScopedEnv> play_;
    Child service_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> said_;
};

TEST_F(FrameOnFakeService, TheStartSendsTheRulesThenCommandsNineElevenTwoAndWrittenTransactionsBecomeRows) {
    OpenFrame(false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return Received("command ").size() >= 3; }, 10s));
    EXPECT_EQ(Received("command "), (std::vector<std::string>{"9", "11", "2"}));
    EXPECT_EQ(Received("settings persist "), (std::vector<std::string>{"0"}))
        << "the start-up document asks for no save";
    EXPECT_FALSE(frame->IsCapturePaused());

    ASSERT_TRUE(SendAndWait());
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 3; }, 10s)) << Outgoing().ShownRowCount();
    EXPECT_EQ(ShownUrls(), (std::vector<std::string>{"http://127.0.0.1:8080/first", "http://127.0.0.1:8080/second",
                                                     "http://127.0.0.1:8080/third"}));
    EXPECT_EQ(Outgoing().RecordAt(2)->StatusCode, "404");

    // Paused capture drops what the service writes meanwhile.
    frame->SetCapturePaused(true);
    const int64_t whilePaused = frame->store().RequestsWhilePaused();
    ASSERT_TRUE(SendAndWait());
    ASSERT_TRUE(Pump([&] { return frame->store().RequestsWhilePaused() == whilePaused + 3; }, 10s))
        << "the three requests never reached the window: " << frame->store().RequestsWhilePaused() - whilePaused;
    EXPECT_EQ(frame->store().size(), 3u);
    EXPECT_EQ(Outgoing().ShownRowCount(), 3);
    frame->SetCapturePaused(false);
    ASSERT_TRUE(SendAndWait());
    EXPECT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 6; }, 10s)) << Outgoing().ShownRowCount();
}

// A change of a grid's column filters, by the picker or by Delete on the
// field's button, sends the rules catalog to the service.
TEST_F(FrameOnFakeService, AColumnFilterChangeSendsTheRulesCatalog) {
    OpenFrame(false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SendAndWait());
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 3; }, 10s));
    ASSERT_TRUE(Pump([&] { return !Received("settings persist ").empty(); }, 10s));
    const size_t sent = Received("settings persist ").size();
    CFiltersDlg& bar = Outgoing().FilterBar();
    CMyButton* domain = bar.FieldButton(2);
    ASSERT_NE(domain, nullptr);

    // The domain button clicked, its only value clicked in the picker.
    test::BringToFront(frame);
    wxUIActionSimulator sim;
    sim.MouseMove(domain->ClientToScreen(wxPoint(domain->GetClientSize().x / 3, domain->GetClientSize().y / 2)));
    gui::ProcessPendingEvents();
    sim.MouseClick();
    ASSERT_TRUE(Pump([&] { return bar.Picker() && bar.Picker()->IsShownOnScreen(); }, 10s)) << "no picker";
    CFilterPickerListBox* list = bar.Picker()->ListBox();
    ASSERT_EQ(list->List().rows.size(), 1u);
    const std::string value = list->List().rows[0].item.key;
    sim.MouseMove(list->ClientToScreen(wxPoint(list->GetClientSize().x / 2, list->RowHeight() / 2)));
    gui::ProcessPendingEvents();
    sim.MouseClick();
    ASSERT_TRUE(Pump([&] { return domain->IsActive(); }, 10s)) << "the pick set no filter";
    EXPECT_EQ(Outgoing().ColumnFilter(Outgoing().Traffic().ColumnByField(GridField::Domain)), value);
    EXPECT_TRUE(Pump([&] { return Received("settings persist ").size() == sent + 1; }, 10s))
        << "the pick sent no catalog";

    // Delete on the focused button clears it and sends the catalog again.
    domain->SetFocus();
    ASSERT_TRUE(Pump([&] { return wxWindow::FindFocus() == domain; }, 5s));
    sim.Char(WXK_DELETE);
    ASSERT_TRUE(Pump([&] { return !domain->IsActive(); }, 10s)) << "Delete left the filter";
    EXPECT_TRUE(Pump([&] { return Received("settings persist ").size() == sent + 2; }, 10s))
        << "clearing sent no catalog";
}

TEST_F(FrameOnFakeService, AfterAVersionChangeTheRulesAreSentAgainToBeSaved) {
    OpenFrame(true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return Received("settings persist ").size() >= 2; }, 10s));
    EXPECT_EQ(Received("settings persist "), (std::vector<std::string>{"0", "1"}));
}

// A changed status text is painted with the rest of the window: painting
// it there and then made every counter change of live capture wait for the
// display and paint every pending part of the window with it.
TEST_F(FrameOnFakeService, AChangedStatusTextIsPaintedWithTheWindowNotThereAndThen) {
    OpenFrame(false);
    if (HasFatalFailure()) return;
    wxStatusBar* bar = frame->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    int paints = 0;
    auto count = [&paints](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    };
    bar->Bind(wxEVT_PAINT, count);
    gui::SyncWithDisplay();
    paints = 0;
    bar->SetStatusText("12 Requests", 0);
    EXPECT_EQ(paints, 0) << "painted inside SetStatusText";
    EXPECT_TRUE(Pump([&] { return paints > 0; }, 5s)) << "never painted";
    EXPECT_EQ(bar->GetStatusText(0), "12 Requests");
    bar->Unbind(wxEVT_PAINT, count);
}

// Transactions in the store at a grid tick are rows once that tick is over:
// the rows are never a tick behind the intake.
// A session that cannot fit in the memory a session may use: a file as large
// as the limit is refused before anything is touched; one whose records come
// to the limit partway (what they hold in memory, not what the process
// holds beside them) comes in as whole transactions up to it, and the user
// is told how many of how many.
TEST_F(FrameOnFakeService, ASessionPastTheMemoryLimitIsRefusedOrLoadedInPartAndTheUserIsToldHowMuch) {
    OpenFrame(false);
    if (HasFatalFailure()) return;
    TransactionList saved;
    std::vector<std::string> urls;
    const std::string body(1 << 20, 'b');
    for (uint32_t id = 1; id <= 10; ++id) {
        auto t = std::make_unique<HttpTransaction>();
        t->Id = id;
        t->ClientId = id;
        t->IsClient = 1;
        t->Url = "http://127.0.0.1:8080/item/" + std::to_string(id);
        t->Request.HeaderText = "GET /item/" + std::to_string(id) + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
        t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n";
        t->StatusCode = "200";
        t->Response.AddBlockCopy(1, body.data(), static_cast<int>(body.size()), 5);
        t->Timings.sendStart = 1000 + id;
        t->Timings.recvEnd = 1100 + id;
        urls.push_back(t->Url);
        saved.push_back(std::move(t));
    }
    const std::string path = dir / "session.xml";
    ASSERT_TRUE(SaveSessionFile(saved, path));
    const uint64_t fileBytes = std::filesystem::file_size(path);

    // Each record holds a mebibyte; the process, whatever it holds beside
    // them, is past the limit throughout.
    TransactionStore& store = frame->store();
    store.SetPrivateBytesReader([]() -> std::optional<uint64_t> { return uint64_t{1} << 40; });
    store.SetMemoryLimit((uint64_t{7} << 20) / 2);
    TransactionList read;
    ASSERT_TRUE(LoadSessionFile(read, path));
    frame->ReplaceSession(read, TransactionStore::ReplayTimes::KeptUnlessAhead);
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_NE(prompts.errors[0].find("Only 4 of 10 transactions were loaded"), std::string::npos) << prompts.errors[0];
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 4; }, 10s)) << Outgoing().ShownRowCount();
    EXPECT_EQ(ShownUrls(), std::vector<std::string>(urls.begin(), urls.begin() + 4));
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Outgoing().RecordAt(row)->StatusCode, "200") << "whole: " << row;
        EXPECT_EQ(Outgoing().RecordAt(row)->Response.PayloadBytes, 1 << 20) << "whole: " << row;
    }

    // A limit no larger than the file: refused before the replace question,
    // the session as it was.
    store.SetMemoryLimit(fileBytes);
    const size_t boxes = prompts.boxes.size();
    prompts.openAnswers.push_back(std::vector<std::string>{path});
    frame->LoadSessions();
    ASSERT_EQ(prompts.boxes.size(), boxes + 1) << "one box, and no question";
    ASSERT_EQ(prompts.errors.size(), 2u);
    EXPECT_NE(prompts.errors[1].find("was not loaded"), std::string::npos) << prompts.errors[1];
    EXPECT_EQ(store.size(), 4u);
    EXPECT_EQ(Outgoing().ShownRowCount(), 4);
}

// The memory guard's box asks for Clear and Start Capture. A Start pressed on
// the ribbon while the program still holds past the limit says so and leaves
// capture paused, rather than taking and being paused again at the next
// event without a word; once Clear gave the memory back, Start takes and the
// service's transactions are rows again, with capture still on.
TEST_F(FrameOnFakeService, StartCaptureWhileTheMemoryGuardHoldsSaysWhyAndTakesOnceClearGaveMemoryBack) {
    OpenFrame(false);
    if (HasFatalFailure()) return;
    TransactionStore& store = frame->store();
    uint64_t held = uint64_t{8} << 20;
    store.SetPrivateBytesReader([&held]() -> std::optional<uint64_t> { return held; });
    store.SetMemoryLimit(uint64_t{32} << 20);
    ASSERT_TRUE(SendAndWait());
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 3; }, 10s)) << Outgoing().ShownRowCount();
    // The session grows past the limit: the guard's next reading, at most
    // its interval later, pauses capture with its box.
    held = uint64_t{48} << 20;
    size_t sends = Said("sent");
    ASSERT_TRUE(Pump(
        [&] {
            if (prompts.boxes.empty() && Said("sent") >= sends) {
                Tell("send");
                ++sends;
            }
            return frame->IsCapturePaused() && !prompts.boxes.empty();
        },
        30s))
        << "the guard never paused capture with its box";
    EXPECT_NE(prompts.boxes.back().text.find("Capture was paused to keep Corvane from running out of memory"),
              std::string::npos)
        << prompts.boxes.back().text;

    const size_t boxes = prompts.boxes.size();
    test::ClickRibbon(*frame, kCmdStartCapture);
    ASSERT_TRUE(Pump([&] { return prompts.boxes.size() > boxes; }, 10s))
        << "Start Capture said nothing; capture is " << (frame->IsCapturePaused() ? "paused" : "on");
    EXPECT_NE(prompts.boxes.back().text.find("Capture stays paused: Corvane still holds 48 MiB"), std::string::npos)
        << prompts.boxes.back().text;
    EXPECT_NE(prompts.boxes.back().text.find("below 32 MiB"), std::string::npos) << prompts.boxes.back().text;
    EXPECT_TRUE(frame->IsCapturePaused());
    EXPECT_EQ(test::DrawnRibbonButton(*frame->Ribbon(), kCmdStartCapture), test::DrawnButton::Enabled)
        << "the ribbon no longer offers Start Capture";

    test::ClickRibbon(*frame, kCmdClearSession);
    ASSERT_EQ(store.size(), 0u);
    held = uint64_t{8} << 20;  // what the cleared session gave back
    test::ClickRibbon(*frame, kCmdStartCapture);
    ASSERT_FALSE(frame->IsCapturePaused());
    ASSERT_TRUE(SendAndWait());
    EXPECT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 3; }, 10s)) << Outgoing().ShownRowCount();
    EXPECT_FALSE(frame->IsCapturePaused());
    EXPECT_EQ(prompts.boxes.size(), boxes + 1) << prompts.boxes.back().text;
}

TEST_F(FrameOnFakeService, TransactionsInTheStoreBecomeRowsOnTheNextGridTick) {
    OpenFrame(false);
    if (HasFatalFailure()) return;
    struct Seen {
        size_t stored;
        int rows;
    };
    TickWatch<Seen> ticks(*frame, kTimerGridFlush,
                          [&] { return Seen{frame->store().size(), Outgoing().ShownRowCount()}; });
    const size_t before = Said("sent");
    Tell("send");
    ASSERT_TRUE(Pump([&] { return Said("sent") > before && Outgoing().ShownRowCount() == 3; }, 30s))
        << Outgoing().ShownRowCount();
    const std::vector<Seen>& starts = ticks.Starts();
    ASSERT_FALSE(starts.empty()) << "rows appeared without a grid tick";
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(),
                            [](const Seen& seen) { return seen.rows < static_cast<int>(seen.stored); }))
        << "no tick began with transactions stored but not yet rows";
    for (size_t tick = 0; tick < starts.size(); ++tick) {
        // Between two ticks only the intake runs: the rows a tick left are
        // the rows the next one begins with.
        const int rowsAfter = tick + 1 < starts.size() ? starts[tick + 1].rows : Outgoing().ShownRowCount();
        EXPECT_EQ(rowsAfter, static_cast<int>(starts[tick].stored)) << "tick " << tick << " of " << starts.size();
    }
}

// A selected row reaches the response pane on the first detail tick after
// the selection, not a later one.
TEST_F(FrameOnFakeService, ASelectedRowReachesTheResponsePaneOnTheNextDetailTick) {
    OpenFrame(false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SendAndWait());
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 3; }, 10s)) << Outgoing().ShownRowCount();
    auto* responseView = dynamic_cast<CPaneHttpView*>(frame->GetPane(kResponsePaneId));
    ASSERT_NE(responseView, nullptr) << "the response pane is the response view";
    // The views settle on what the frame shows before the selection.
    ASSERT_TRUE(Pump([&] { return !frame->IsTimerArmed(kTimerDetailRefresh); }, 10s));
    const std::string head = Outgoing().RecordAt(1)->Response.HeaderText;
    ASSERT_FALSE(head.empty());
    auto shown = [&] { return test::ShownRawText(*responseView).rfind(head, 0) == 0; };
    ASSERT_FALSE(shown());

    TickWatch<bool> ticks(*frame, kTimerDetailRefresh, shown);
    Outgoing().FocusRow(1);
    ASSERT_TRUE(Pump(shown, 10s)) << "the response head never reached the pane";
    EXPECT_EQ(ticks.Starts(), (std::vector<bool>{false})) << "the head came after one detail tick";
}

std::string PlacementKey() { return std::string(kProfileKey) + "\\Layout\\CMainFrame"; }
std::string LayoutKey() { return std::string(kProfileKey) + "\\" + kDockingLayoutsKey; }

TEST_F(FrameOnFakeService, ClosingStoresTheLayoutAndA44BytePlacement) {
    OpenFrame(false);
    if (HasFatalFailure()) return;
    CloseFrame();
    Registry user = Registry::ForHive(Hive::CurrentUser);
    std::optional<RegistryValue> layout = user.Get(LayoutKey(), kNormalLayoutName);
    ASSERT_TRUE(layout.has_value());
    EXPECT_FALSE(layout->AsString().value_or("").empty());
    std::optional<RegistryValue> placement = user.Get(PlacementKey(), "WindowPlacement");
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->data.size(), 44u);
}

TEST_F(FrameOnFakeService, ClosingMinimisedStoresTheLayoutButNoPlacement) {
    OpenFrame(false);
    if (HasFatalFailure()) return;
    // No window manager runs on the test display; the toolkit marks a window
    // minimised at once while it is not mapped.
    frame->Hide();
    gui::ProcessPendingEvents();
    frame->Iconize(true);
    Pump([&] { return frame->IsIconized(); }, 2s);
    if (!frame->IsIconized()) GTEST_SKIP() << "the display does not let this window be minimised";
    CloseFrame();
    Registry user = Registry::ForHive(Hive::CurrentUser);
    EXPECT_TRUE(user.Get(LayoutKey(), kNormalLayoutName).has_value()) << "the layout is saved all the same";
    EXPECT_FALSE(user.Get(PlacementKey(), "WindowPlacement").has_value()) << "a minimised window keeps no placement";
}

}  // namespace
}  // namespace corvane::e2e
