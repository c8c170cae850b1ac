// The application commands in the real main frame against the real service
// and a loopback stand-in for the maker's web service: the profile selector,
// a profile operation while a switch waits, the quick-rule menu texts and the
// editor slot, the proposed name of a saved JSON body, the compare program
// with its private folder, and the feedback form's post.

// GridField before Result: g++ warns when an enumerator named Status comes
// after the Status alias.
#include "rules/GridField.h"

#include <gtest/gtest.h>

#include "ui/shell/core/CommandTable.h"
#include "ui/shell/core/RibbonModel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/timer.h>

#include "e2e/ServiceRoad.h"
#include "platform/gui/GuiApp.h"
#include "platform/log/DiagnosticLogFile.h"
#include "platform/registry/Registry.h"
#include "support/GtkDrawnPress.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"
#include "ui/shell/MainFrame.h"
#include "shell/FrameInput.h"
#include "shell/Http2WebService.h"
#include "shell/HttpViewAccess.h"
#include "shell/RespondTemplateSettings.h"
#include "platform/gui/RibbonBar.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/tools/composer/gui/HttpSubmitterDlg.h"
#include "ui/transfer/gui/TransferCommands.h"
#include "ui/views/gui/XmlJsonViewer.h"
#include "platform/gui/DockingManager.h"
#include <wx/aui/auibook.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include "ui/grids/TrafficGrid.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/grids/gui/ReportView.h"
#include "ui/shell/MainRibbon.h"
#include "ui/shell/commands/GridHeaderMenu.h"
#include "ui/shell/commands/RulesCommands.h"
#include "ui/shell/WxUiDispatcher.h"
#include "ipc/IpcCodec.h"
#include "ipc/IpcRecordSenders.h"
#include "ui/shell/commands/gui/AppDialogs.h"
#include "ui/shell/commands/gui/FirstRunDlg.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "platform/certstore/CertificateStore.h"
#include "rules/SettingsStorage.h"
#include "ui/shell/core/StartupRules.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/MessageBarModel.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/toolkit/gui/ThemedMessageBar.h"
#include "ui/toolkit/gui/UndecryptedTrafficDlg.h"
#include "ui/tools/rules/gui/RulesProfilesDlg.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane::e2e {
namespace {

using test::WhenShown;

constexpr char kPython[] = "/usr/bin/python3";

class RecordingEditor final : public RuleEditorSlot {
public:
    void BeginNewRule(const QuickRuleBuild& rule, const RuleEditRequest& request) override {
        rules.push_back(rule);
        requests.push_back(request);
    }
    void OpenCaptureOnlyRuleEditor(const HttpFilterRule& rule, const RuleEditRequest& request) override {
        rules.push_back(QuickRuleBuild{rule, kPaneCaptureOnlyEditor, true, RuleKind::HttpFilter});
        requests.push_back(request);
    }
    std::vector<QuickRuleBuild> rules;
    std::vector<RuleEditRequest> requests;
};

class CommandsFrameRoad : public ServiceRoad, public RulesExchangeHost {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"curl", kPython, "setsid"})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    }
    void TearDown() override {
        CloseFrame();
        ServiceRoad::TearDown();
    }

    // RulesExchangeHost: as the program forwards them.
    void OnPublishResult(const RulesPublishResult& result) override {
        if (frame && frame->ShellCommandHandlers()) frame->ShellCommandHandlers()->OnPublishResult(result);
    }
    void ShowRulesError(const std::string& text) override { prompts.ShowError(text); }

    void SetProfileText(const char* name, const std::string& value) {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser).Set(kProfileKey, name, RegistryValue::String(value)).ok());
    }

    // Plain, or over TLS with the test's own certificate (trusted through
    // SSL_CERT_FILE, as the road sets it).
    uint16_t StartWebService(bool tls = false) {
        std::vector<std::string> argv = {kPython, CORVANE_COMMANDS_WEB_SERVICE};
        if (tls) argv.insert(argv.end(), {"--cert", originCert, "--key", originKey});
        return StartPeer(argv).port;
    }

    void OpenFrame(bool firstRun = false) {
        ASSERT_TRUE(StartService());
        IPCControllerClient& client = IPCControllerClient::Instance();
        ASSERT_TRUE(WaitUntil([&] { return client.Connect(); }, 30s));
        dispatcher_ = std::make_unique<WxUiDispatcher>();
        queue_ = std::make_unique<NotingQueue>(client);
        exchange_ = std::make_unique<RulesExchange>(rules, *queue_, *dispatcher_, *this);
        ASSERT_TRUE(client.HasSettingsResultChannel());
        client.StartObserver(kIpcSettingsResultChannel, resultGate_);
        ASSERT_TRUE(PushStartupRules(rules, *queue_, GetSettingsFilePath(RunMode::Embedded), false).startupSent);
        publishing_ = std::make_unique<ExchangeCatalogPublishing>(*exchange_);
        user_ = std::make_unique<Registry>(Registry::ForHive(Hive::CurrentUser));
        context_ = std::make_unique<ShellContext>(ShellContext{client, rules, *dispatcher_, prompts, *user_, firstRun, {}});
        context_->publishing = publishing_.get();
        context_->rootCertificatePresent = &rootPresent_;
        context_->engineWriter = [this, &client](const EngineCommand& command) {
            const bool sent = SendEngineCommand(client, command);
            std::lock_guard lock(commandsMutex_);
            if (sent) engineCommands_.push_back(command.Command);
            return sent;
        };
        frame = new CMainFrame(*context_);
        ASSERT_TRUE(frame->CreateFrame());
        frame->Show();
        commands = frame->ShellCommandHandlers();
        ASSERT_NE(commands, nullptr);
        commands->SetRuleEditorSlot(&editor);
        gui::ProcessPendingEvents();
    }

    void CloseFrame() {
        if (!frame) return;
        frame->Close(true);
        frame = nullptr;
        commands = nullptr;
        gui::ProcessPendingEvents();
        IPCControllerClient::Instance().Disconnect();
        exchange_.reset();
        dispatcher_.reset();
    }

    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return test::PumpUntil(done, limit);
    }

    // A key as the window's own key hook gets it.
    static void KeyTo(wxWindow* window, int key) {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = key;
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }

    // A command as the ribbon, the menus and the left pane send it.
    void Send(int command) {
        wxCommandEvent event(wxEVT_MENU, gui::RibbonBar::MenuIdOf(command));
        frame->GetEventHandler()->ProcessEvent(event);
        gui::ProcessPendingEvents();
    }

    int Curl(const std::string& url) {
        std::atomic<int> code{-2};
        std::thread t([&] { code = RunProgram({"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), url}).code; });
        Pump([&] { return code.load() != -2; }, 60s);
        t.join();
        return code.load();
    }

    // Captures the URL and selects its row.
    void CaptureAndSelect(const std::string& url) {
        ASSERT_EQ(Curl(url), 0);
        CGridControl& list = *frame->Grid(kOutgoingGrid);
        ASSERT_TRUE(Pump([&] { return list.ShownRowCount() >= 1; }, 10s));
        int row = -1;
        ASSERT_TRUE(Pump(
            [&] {
                for (int i = 0; i < list.ShownRowCount(); ++i)
                    if (list.RecordAt(i)->Url == url && list.RecordAt(i)->Timings.recvEnd != 0) row = i;
                return row >= 0;
            },
            10s));
        list.FocusRow(row);
        gui::ProcessPendingEvents();
    }

    std::string Received(uint16_t port, bool tls = false) {
        ProgramResult r = RunProgram({"curl", "-sS", "--cacert", originCert,
                                      std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) +
                                          "/__received"});
        return r.out;
    }

    test::ScriptedPrompts prompts;
    RulesStore rules;
    RecordingEditor editor;
    CMainFrame* frame = nullptr;
    CShellCommands* commands = nullptr;

    bool rootPresent_ = true;
    size_t EngineCommandCount(uint32_t command) {
        std::lock_guard lock(commandsMutex_);
        return static_cast<size_t>(std::count(engineCommands_.begin(), engineCommands_.end(), command));
    }

    // The documents go to the service; the request block of the last one is
    // kept, so a test can answer it as the service would.
    class NotingQueue final : public SettingsDocumentQueue {
    public:
        explicit NotingQueue(IPCControllerClient& client) : real_(client) {}
        bool QueueSettingsDocument(const IpcBuffer& document) override {
            const auto decoded = DecodeSettingsDocument(document.data(), document.size());
            if (decoded.ok()) last = decoded.value.Block;
            return real_.QueueSettingsDocument(document);
        }
        SettingsRequestBlock last;

    private:
        IpcSettingsDocumentQueue real_;
    };
    NotingQueue& Queue() { return *queue_; }

    // The service's settings answers pass to the exchange unless the test
    // holds some back (an answer that never came).
    class ResultGate final : public IIPCObserver {
    public:
        explicit ResultGate(CommandsFrameRoad& road) : road_(road) {}
        void OnMessage(IpcBuffer& message) override {
            const auto decoded = DecodeSettingsApplyResult(message.data(), message.size());
            if (decoded.ok() && decoded.value.RequestSequence == dropSequence.load()) {
                ++dropped;
                return;
            }
            if (road_.exchange_) road_.exchange_->ResultObserver().OnMessage(message);
        }
        // The answer to this request never arrives.
        std::atomic<uint64_t> dropSequence{0};
        std::atomic<int> dropped{0};

    private:
        CommandsFrameRoad& road_;
    };
    ResultGate resultGate_{*this};
    RulesExchange& Exchange() { return *exchange_; }

private:
    std::mutex commandsMutex_;
    std::vector<uint32_t> engineCommands_;
    std::unique_ptr<WxUiDispatcher> dispatcher_;
    std::unique_ptr<NotingQueue> queue_;
    std::unique_ptr<RulesExchange> exchange_;
    std::unique_ptr<ExchangeCatalogPublishing> publishing_;
    std::unique_ptr<Registry> user_;
    std::unique_ptr<ShellContext> context_;
};

TEST_F(CommandsFrameRoad, ProfileSelectorSwitchesOnceTheServiceAccepts) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const ProfileOperationResult created = commands->Rules().CreateRulesProfile("R&D");
    ASSERT_TRUE(created.Changed) << static_cast<int>(created.Status);
    const std::string before = rules.Catalog.ActiveId;
    const RulesProfileMenu menu = BuildRulesProfileMenu(rules.Catalog);
    ASSERT_EQ(menu.items.size(), 3u) << "two profiles and the manage item";
    EXPECT_EQ(menu.items[1].caption, "R&&D") << "the toolkit shows the doubled ampersand as one";

    commands->OnProfileSelectorItem(2);
    // While the switch waits, a profile operation is refused as busy.
    const ProfileOperationResult busy = commands->Rules().CreateRulesProfile("Later");
    EXPECT_TRUE(busy.Busy);
    EXPECT_EQ(busy.Status, RuleEditStatus::RevisionConflict);
    ASSERT_TRUE(Pump([&] { return rules.Catalog.ActiveId == created.NewProfileId && !rules.PublishBusy; }, 20s))
        << "the service accepted the switch";
    EXPECT_NE(rules.Catalog.ActiveId, before);
    EXPECT_TRUE(prompts.errors.empty());
}

// A switch from the selector that the service refuses with (2, 3) leaves the
// active profile as it was; one whose answer never comes is confirmed by the
// state query the 5-second guard sends.
TEST_F(CommandsFrameRoad, ProfileSwitchRefusedOrUnansweredThenConfirmed) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const ProfileOperationResult created = commands->Rules().CreateRulesProfile("Second");
    ASSERT_TRUE(created.Changed);
    ASSERT_TRUE(Pump([&] { return !rules.PublishBusy; }, 10s));
    const std::string first = rules.Catalog.ActiveId;
    const uint64_t revision = rules.Catalog.CatalogRevision;
    const uint64_t generation = rules.Catalog.ActiveGeneration;

    // Refused: the service's own answer is held back and (2, 3) given
    // instead, with the numbers it held before.
    resultGate_.dropSequence = rules.NextRequestSequence;
    commands->OnProfileSelectorItem(2);
    const SettingsRequestBlock sent = Queue().last;
    ASSERT_EQ(sent.RequestSequence, resultGate_.dropSequence.load());
    ASSERT_EQ(sent.RequestSequence, Exchange().Publisher().RequestSequence());
    ASSERT_TRUE(Pump([&] { return resultGate_.dropped.load() == 1; }, 10s));
    SettingsApplyResult refused;
    refused.Kind = 2;
    refused.Status = 3;
    refused.RequestSequence = sent.RequestSequence;
    refused.RequestedRevision = sent.RequestedRevision;
    refused.AuthoritativeRevision = revision;
    refused.ActiveGeneration = generation;
    Exchange().OnSettingsResultArrived(refused);
    ASSERT_TRUE(Pump([&] { return Exchange().Publisher().Phase() == PublishPhase::Idle; }, 10s));
    EXPECT_EQ(rules.Catalog.ActiveId, first) << "the refused switch changed nothing";
    EXPECT_FALSE(Exchange().TimerArmed());

    // Unanswered: the guard asks the service for its state, which shows the
    // new profile active.
    resultGate_.dropSequence = rules.NextRequestSequence;
    const auto asked = std::chrono::steady_clock::now();
    commands->OnProfileSelectorItem(2);
    ASSERT_EQ(Queue().last.RequestSequence, resultGate_.dropSequence.load());
    ASSERT_TRUE(Pump([&] { return resultGate_.dropped.load() == 2; }, 10s));
    EXPECT_TRUE(Exchange().TimerArmed()) << "the guard waits for the answer";
    ASSERT_TRUE(Pump([&] { return Exchange().Publisher().Phase() == PublishPhase::Idle; }, 20s));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kPublishAnswerTimeoutMs - 500));
    EXPECT_EQ(rules.Catalog.ActiveId, created.NewProfileId) << "confirmed by the state query";
}

// The commands call the frame back when the catalog changes: a new profile
// reaches the profile menu, an accepted switch moves its check, and an
// accepted settings reset resets the interface (the home page again).
TEST_F(CommandsFrameRoad, CatalogChangesReachTheProfileMenuAndTheInterface) {
    OpenFrame();
    if (HasFatalFailure()) return;
    CNoContextRibbonBar& ribbon = *frame->Ribbon();
    const auto checkedParameter = [&] {
        for (const ProfileMenuItem& item : ribbon.ProfileMenu().items)
            if (item.checked) return item.parameter;
        return 0;
    };
    ASSERT_EQ(ribbon.ProfileMenu().items.size(), 2u) << "one profile and the manage item";
    const ProfileOperationResult created = commands->Rules().CreateRulesProfile("Second");
    ASSERT_TRUE(created.Changed);
    ASSERT_EQ(ribbon.ProfileMenu().items.size(), 3u) << "the new profile is in the menu at once";
    EXPECT_EQ(ribbon.ProfileMenu().items[1].caption, "Second");
    EXPECT_EQ(checkedParameter(), 1);

    commands->OnProfileSelectorItem(2);
    ASSERT_TRUE(Pump([&] { return rules.Catalog.ActiveId == created.NewProfileId && !rules.PublishBusy; }, 20s));
    EXPECT_EQ(checkedParameter(), 2) << "the menu checks the profile the service took";

    ASSERT_TRUE(ribbon.ShowPage(134));
    prompts.boxAnswers.push_back(gui::BoxAnswer::Ok);
    Send(kCmdResetSettings);
    ASSERT_TRUE(Pump(
        [&] {
            for (const auto& box : prompts.boxes)
                if (box.text == RulesCommands::SettingsResetDoneText()) return true;
            return false;
        },
        20s))
        << "the reset was accepted";
    EXPECT_EQ(ribbon.ActivePageId(), kRibbonHomePageId) << "the interface was reset";
    EXPECT_EQ(ribbon.ProfileMenu().items.size(), 2u) << "the reset leaves one profile";
    EXPECT_TRUE(prompts.errors.empty()) << (prompts.errors.empty() ? "" : prompts.errors[0]);
}

// A right click on a row keeps the clicked cell's text; copy cell copies it.
TEST_F(CommandsFrameRoad, CopyCellCopiesTheRightClickedCell) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    OpenFrame();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(frame->Commands().StateOf(kCmdCopyCell).enabled) << "greyed before any cell was clicked";
    const std::string url = "http://127.0.0.1:" + std::to_string(web) + "/cell-text";
    CaptureAndSelect(url);
    if (HasFatalFailure()) return;
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    CReportView& view = list.View();
    int row = -1, col = -1;
    for (int r = 0; r < view.GetNumberRows() && row < 0; ++r)
        for (int c = 0; c < view.GetNumberCols(); ++c)
            if (view.GetCellValue(r, c).utf8_string().find("/cell-text") != std::string::npos) {
                row = r;
                col = c;
                break;
            }
    ASSERT_GE(row, 0) << "a cell shows the URL";
    const std::string shown = view.GetCellValue(row, col).utf8_string();
    int chosen = 0;
    frame->SetRowMenuPopup([&](wxMenu&) { return chosen; });
    // The right click a user makes on that cell, then Copy > Cell from its menu.
    chosen = gui::RibbonBar::MenuIdOf(kCmdCopyCell);
    wxGridEvent click(view.GetId(), wxEVT_GRID_CELL_RIGHT_CLICK, &view, row, col);
    view.GetEventHandler()->ProcessEvent(click);
    // The row menu opens when the button is let go.
    wxMouseEvent release(wxEVT_RIGHT_UP);
    release.SetEventObject(view.GetGridWindow());
    view.GetGridWindow()->GetEventHandler()->ProcessEvent(release);
    gui::ProcessPendingEvents();
    ASSERT_FALSE(prompts.clipboard.empty());
    EXPECT_EQ(prompts.clipboard.back(), shown);
    EXPECT_TRUE(frame->Commands().StateOf(kCmdCopyCell).enabled);
}

// A right click on a main grid's column header opens the frame's header
// menu; its choices change that grid.
TEST_F(CommandsFrameRoad, TheHeaderMenuChangesTheClickedColumnAndTheGrid) {
    OpenFrame();
    if (HasFatalFailure()) return;
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    CReportView& view = list.View();
    int col = -1;
    for (int c = 0; c < view.GetNumberCols() && col < 0; ++c) {
        const ReportColumn* column = view.Model().FindColumn(view.ItemAtColumn(c));
        if (column && !column->Caption.empty() && column->ShowInFieldChooser) col = c;
    }
    ASSERT_GE(col, 0);
    const int item = view.ItemAtColumn(col);
    const auto column = [&] { return view.Model().FindColumn(item); };
    std::vector<std::string> labels;
    const auto rightClickHeader = [&](int chosen) {
        labels.clear();
        frame->SetHeaderMenuPopup([&, chosen](wxMenu& menu) {
            for (wxMenuItem* entry : menu.GetMenuItems())
                if (!entry->IsSeparator()) labels.push_back(entry->GetItemLabelText().utf8_string());
            return chosen;
        });
        wxGridEvent click(view.GetId(), wxEVT_GRID_LABEL_RIGHT_CLICK, &view, -1, col);
        view.GetEventHandler()->ProcessEvent(click);
        gui::ProcessPendingEvents();
    };

    rightClickHeader(kHeaderAlignRight);
    EXPECT_EQ(labels, (std::vector<std::string>{"Columns", "Alignment", "Remove Column", "Automatic Column Widths",
                                                "Reset Grid Settings"}));
    EXPECT_EQ(column()->Alignment, ReportAlignment::Right);
    const bool autoBefore = list.IsAutoColumnSizing();
    rightClickHeader(kHeaderAutoWidths);
    EXPECT_NE(list.IsAutoColumnSizing(), autoBefore);
    rightClickHeader(kHeaderRemoveColumn);
    EXPECT_FALSE(column()->Visible) << "the clicked column is hidden";
    EXPECT_EQ(view.ColumnOfItem(item), -1);
    rightClickHeader(kHeaderColumnBase + item);
    EXPECT_TRUE(column()->Visible) << "its item in the column list shows it again";
    rightClickHeader(wxID_NONE);
    EXPECT_TRUE(column()->Visible) << "no choice changes nothing";
}

// Copy Body of a body in the charset it declares copies that text; of a body
// that is not text, its very bytes (beside their text), and the clipboard
// took them, so nothing needs saying.
TEST_F(CommandsFrameRoad, CopyBodyKeepsTheDeclaredCharsetAndTheBytesOfWhatIsNotText) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string base = "http://127.0.0.1:" + std::to_string(web);
    CaptureAndSelect(base + "/latin1.txt");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(commands->HandleCommand(kCmdCopyResponseBody));
    ASSERT_EQ(prompts.clipboard.size(), 1u);
    EXPECT_EQ(prompts.clipboard.back(), "caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_TRUE(prompts.copiedBytes.empty());

    CaptureAndSelect(base + "/blob.bin");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(commands->HandleCommand(kCmdCopyResponseBody));
    ASSERT_EQ(prompts.copiedBytes.size(), 1u);
    EXPECT_EQ(prompts.copiedBytes.back(), std::string("\x00\x01" "caf\xE9\xFF\x00" "end", 11));
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(CommandsFrameRoad, QuickRuleTextsSaveAndCompare) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    // A stand-in compare program: it notes its arguments and its folder's mode.
    const std::string note = ::testing::TempDir() + "compare-note.txt";
    const std::string script = ::testing::TempDir() + "fake-compare.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nstat -c '%a' \"$(dirname \"$1\")\" > '" << note << ".tmp'\n"
            << "printf '%s\\n%s\\n' \"$1\" \"$2\" >> '" << note << ".tmp'\nmv '" << note << ".tmp' '" << note
            << "'\n";
    }
    ::chmod(script.c_str(), 0755);
    ::unlink(note.c_str());
    SetProfileText("CompareTool", script);
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string base = "http://127.0.0.1:" + std::to_string(web);
    CaptureAndSelect(base + "/data.json");
    if (HasFatalFailure()) return;

    // The quick-rule menu reads field=value for the selected row (scheme and
    // host, without the port).
    const auto text = commands->UpdateCommand(kCmdFilterUrlSchemeHost);
    ASSERT_TRUE(text && text->Text);
    EXPECT_EQ(*text->Text, "URL starts with=http://127.0.0.1");
    EXPECT_TRUE(text->Enabled);
    ASSERT_TRUE(commands->HandleCommand(kCmdFilterUrlSchemeHost));
    ASSERT_EQ(editor.rules.size(), 1u);
    EXPECT_EQ(std::get<HttpFilterRule>(editor.rules[0].Rule).Url, "http://127.0.0.1");
    EXPECT_EQ(editor.requests[0], (RuleEditRequest{rules.Catalog.ActiveId, 0, rules.Catalog.CatalogRevision}));

    // Its JSON body is text: copied as it is.
    ASSERT_TRUE(commands->UpdateCommand(kCmdCopyResponseBody)->Enabled);
    ASSERT_TRUE(commands->HandleCommand(kCmdCopyResponseBody));
    ASSERT_FALSE(prompts.clipboard.empty());
    EXPECT_EQ(prompts.clipboard.back(), "{\"fruit\": \"apple\"}");

    // Saving the JSON response proposes its classified name.
    ASSERT_TRUE(commands->HandleCommand(kCmdSaveResponseBody));
    ASSERT_FALSE(prompts.pickers.empty());
    EXPECT_EQ(prompts.pickers.back().defaultName, "response_content.json");

    // Compare two rows: the program gets two files in a private folder.
    CaptureAndSelect(base + "/data.json?second");
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    for (int i = 0; i < list.ShownRowCount(); ++i) list.SelectRow(i, true);
    gui::ProcessPendingEvents();
    ASSERT_EQ(list.SelectedRecords().size(), 2u);
    ASSERT_TRUE(commands->HandleCommand(kCmdCompareHeaders));
    EXPECT_TRUE(prompts.errors.empty()) << (prompts.errors.empty() ? "" : prompts.errors[0]);
    ASSERT_TRUE(Pump([&] { return ::access(note.c_str(), R_OK) == 0; }, 10s)) << "the compare program ran";
    const std::string noted = test::ReadFile(note);
    EXPECT_EQ(noted.substr(0, 4), "700\n") << noted;
    const std::string folder = commands->CompareFolderPath();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(noted.find(folder + "/http"), std::string::npos) << noted;
    CloseFrame();
    EXPECT_NE(::access(folder.c_str(), F_OK), 0) << "the compare folder is gone after the exit";
}

TEST_F(CommandsFrameRoad, TheFramesDispatchPointRunsTheApplicationCommands) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    OpenFrame();
    if (HasFatalFailure()) return;
    // Without a selection the copy command is there but greyed.
    ASSERT_TRUE(frame->Commands().IsRegistered(kCmdCopyUrls)) << "the ribbon's copy menu reaches these commands";
    EXPECT_FALSE(frame->Commands().StateOf(kCmdCopyUrls).enabled);
    const std::string url = "http://127.0.0.1:" + std::to_string(web) + "/data.json";
    CaptureAndSelect(url);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(frame->Commands().StateOf(kCmdCopyUrls).enabled);
    ASSERT_TRUE(frame->RunCommand(kCmdCopyUrls));
    ASSERT_FALSE(prompts.clipboard.empty());
    EXPECT_EQ(prompts.clipboard.back(), url);
    EXPECT_TRUE(frame->Commands().IsRegistered(kCmdExportSettings));
    EXPECT_TRUE(frame->Commands().IsRegistered(kCmdProfileItem));
}

TEST_F(CommandsFrameRoad, FeedbackBarOpensTheFormAndPostsIt) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    SetProfileText("WebServiceUrl", "http://127.0.0.1:" + std::to_string(web));
    OpenFrame();
    if (HasFatalFailure()) return;
    // The start's update check finds a newer version and its bar comes
    // first; bars take turns, so it is closed before the feedback bar.
    ASSERT_TRUE(Pump([&] { return commands->UpdateBarShown(); }, 20s));
    commands->CloseBar();
    ASSERT_TRUE(commands->OfferFeedbackBar());
    ASSERT_NE(commands->Bar(), nullptr);
    EXPECT_TRUE(commands->Bar()->IsShown());
    EXPECT_FALSE(commands->OfferFeedbackBar()) << "once per run";
    // The form is modal: its answer is given from inside its own loop, its
    // OK pressed where it is drawn.
    bool filled = false;
    WhenShown<CMissedFeatures>([&](CMissedFeatures& form) {
        form.DescriptionEdit()->SetValue("100% of %41 & more");
        form.EmailEdit()->SetValue("me@x.test");
        filled = true;
        EXPECT_TRUE(test::PressHeard(*form.OkButton()));
        if (form.IsShown()) {
            ADD_FAILURE() << "OK left the form open";
            form.EndModal(wxID_CANCEL);
        }
    });
    ASSERT_TRUE(commands->HandleCommand(kCmdFeedbackBarYes));
    EXPECT_TRUE(filled);
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes.back().text, "Thank you for your feedback!");
    std::string received;
    ASSERT_TRUE(Pump(
        [&] {
            received = Received(web);
            return received.find("feedback2") != std::string::npos;
        },
        20s));
    EXPECT_NE(received.find("email=me%40x.test&ver=" + GetUiFileVersion() +
                            "&description=100%25%20of%20%2541%20%26%20more"),
              std::string::npos)
        << received;
    EXPECT_EQ(Registry::ForHive(Hive::CurrentUser).Get(kProfileKey, "AskMissedFeatures")->AsDword(), 1u);
}


TEST_F(CommandsFrameRoad, SharedLogsUploadRedactedAndOpenBack) {
    const uint16_t web = StartWebService(true);
    const uint16_t origin = StartWebService();
    ASSERT_NE(web, 0);
    ASSERT_NE(origin, 0);
    SetProfileText("WebServiceUrl", "https://127.0.0.1:" + std::to_string(web));
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string base = "http://127.0.0.1:" + std::to_string(origin);
    {
        std::atomic<int> code{-2};
        std::thread t([&] {
            code = RunProgram({"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), "-H",
                               "Authorization: Bearer s3cret-token", base + "/data.json"})
                       .code;
        });
        Pump([&] { return code.load() != -2; }, 60s);
        t.join();
        ASSERT_EQ(code.load(), 0);
    }
    ASSERT_TRUE(Pump([&] { return frame->store().size() >= 1; }, 10s));

    std::string shownId;
    WhenShown<CShareLogs>([&](CShareLogs& d) {
        WhenShown<CShareLogsDone>([&](CShareLogsDone& done) {
            shownId = dynamic_cast<wxTextCtrl*>(done.FindWindow(kShareLogIdEdit))->GetValue().utf8_string();
            done.OnCopy();
        });
        d.EndModal(wxID_OK);
    });
    ASSERT_TRUE(commands->HandleCommand(kCmdShareLogs));
    EXPECT_EQ(shownId, "LOG-1");
    ASSERT_EQ(prompts.clipboard.size(), 1u);
    EXPECT_EQ(prompts.clipboard[0], "LOG-1");
    const std::string received = Received(web, true);
    EXPECT_NE(received.find("sharelogs.aspx?ver="), std::string::npos) << received;
    EXPECT_EQ(received.find("s3cret-token"), std::string::npos) << "credentials never leave the machine";
    EXPECT_NE(received.find(kRedactedValue), std::string::npos);

    // Opening the ID replaces the session with the shared one.
    frame->ClearSession();
    ASSERT_EQ(frame->store().size(), 0u);
    WhenShown<CShareLogsImport>([&](CShareLogsImport& d) {
        d.IdEdit()->SetValue("LOG-1");
        d.EndModal(wxID_OK);
    });
    ASSERT_TRUE(commands->HandleCommand(kCmdOpenSharedLogs));
    EXPECT_TRUE(prompts.errors.empty()) << (prompts.errors.empty() ? "" : prompts.errors[0]);
    ASSERT_TRUE(Pump([&] { return frame->store().size() >= 1; }, 10s));
    const TransactionRecord& loaded = *frame->store().Records()[0];
    EXPECT_EQ(loaded.Url, base + "/data.json");
    EXPECT_NE(loaded.Request.HeaderText.find(std::string("Authorization: ") + kRedactedValue), std::string::npos);
}

// With no web service set, sharing says so before it asks anything: no
// upload consent, no ID to open, for nothing.
TEST_F(CommandsFrameRoad, SharingWithoutAWebServiceSaysSoFirst) {
    OpenFrame();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        int command;
    } cases[] = {{"share", kCmdShareLogs}, {"open shared", kCmdOpenSharedLogs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.errors.clear();
        // Any question of the two commands that does come is counted and
        // cancelled, so a wrong order fails here instead of waiting.
        int asked = 0;
        wxTimer answer;
        answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(w);
                if (!dialog || !dialog->IsShown() || !dialog->IsModal()) continue;
                if (dynamic_cast<CShareLogs*>(dialog) || dynamic_cast<CShareLogsImport*>(dialog)) {
                    ++asked;
                    dialog->EndModal(wxID_CANCEL);
                }
            }
        });
        answer.Start(20);
        ASSERT_TRUE(commands->HandleCommand(c.command));
        answer.Stop();
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(prompts.errors, std::vector<std::string>{CShellCommands::NotConfiguredText()});
    }
}

TEST_F(CommandsFrameRoad, UpdateCheckBarAndPopup) {
    const uint16_t web = StartWebService(true);
    ASSERT_NE(web, 0);
    SetProfileText("WebServiceUrl", "https://127.0.0.1:" + std::to_string(web));
    OpenFrame();
    if (HasFatalFailure()) return;
    Registry user = Registry::ForHive(Hive::CurrentUser);
    const std::string settings = std::string(kProfileKey) + "\\Settings";
    // The start-up timer's automatic check.
    ASSERT_TRUE(Pump([&] { return commands->UpdateBarShown(); }, 20s)) << "the update bar for 9.9.9.9";
    ASSERT_TRUE(Pump([&] { return user.Get(settings, "UpdateVer").has_value(); }, 5s));
    EXPECT_EQ(user.Get(settings, "UpdateVer")->AsString(), "9.9.9.9");
    EXPECT_EQ(static_cast<int>(*user.Get(settings, "UpdateDay")->AsDword()), LocalDayOfYear());
    EXPECT_NE(Received(web, true).find("checkupdate2.ashx?ver=" + GetUiFileVersion()), std::string::npos);
    EXPECT_TRUE(test::KeepScreenshot(frame, "frame-update-bar"));
    // A second bar is not offered while one is shown.
    EXPECT_FALSE(commands->OfferFeedbackBar());

    // A forced check shows the popup.
    ASSERT_TRUE(commands->HandleCommand(kCmdCheckForUpdates));
    CUpdatePopup* popup = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* p = dynamic_cast<CUpdatePopup*>(w)) popup = p;
            return popup != nullptr;
        },
        20s));
    EXPECT_EQ(popup->GetClientSize().x, kUpdatePopupWidth);
    popup->PressItem(kUpdatePopupClose);
}

TEST_F(CommandsFrameRoad, CertificateBarInstallsOnceTheStoreHoldsIt) {
    const uint16_t web = test::FreePort();
    const std::vector<std::string> server = Http2WebServiceCommand(dir.path(), web, originCert, originKey);
    if (server.empty()) GTEST_SKIP() << "nghttpd is not installed (scripts/setup installs nghttp2-server)";
    ASSERT_EQ(StartListeningPeer(server, web).port, web);
    const std::string service = "https://127.0.0.1:" + std::to_string(web);
    SetProfileText("WebServiceUrl", service);
    rootPresent_ = false;  // as if the certificate file was missing at start
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return commands->Bar() && commands->Bar()->IsShown(); }, 10s)) << "the install bar";
    ASSERT_TRUE(commands->HandleCommand(kCmdInstallCertificateBar));
    ASSERT_TRUE(Pump([&] { return !prompts.boxes.empty(); }, 15s));
    EXPECT_TRUE(prompts.errors.empty()) << (prompts.errors.empty() ? "" : prompts.errors[0]);
    EXPECT_NE(prompts.boxes[0].text.find("CORVANE CA for DEBUG ONLY"), std::string::npos) << prompts.boxes[0].text;
    EXPECT_TRUE(Pump([&] { return !commands->BarShown(); }, 5s)) << "the install bar closes once the store holds it";
    // The six samples are really sent, through the capture: they are rows.
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    const auto sampleRows = [&] {
        size_t count = 0;
        for (int i = 0; i < list.ShownRowCount(); ++i)
            if (list.RecordAt(i)->Url.rfind(service + "/samples/", 0) == 0) ++count;
        return count;
    };
    ASSERT_TRUE(Pump([&] { return sampleRows() == 6; }, 30s)) << sampleRows();
    EXPECT_TRUE(commands->RecordedSamples().Requests().empty()) << "nothing stays in the recorder";
    // A second install of the run: no box, no samples. The samples' worker
    // is only ever started once its sender is prepared, on this thread.
    struct CountingSender final : SampleRequestSender {
        explicit CountingSender(SampleRequestSender& inner) : inner(inner) {}
        void PrepareSamples() override {
            ++prepared;
            inner.PrepareSamples();
        }
        void SendSampleRequest(const SampleRequest& request, const http::CancelToken* cancel) override {
            inner.SendSampleRequest(request, cancel);
        }
        SampleRequestSender& inner;
        int prepared = 0;
    } counting(commands->SampleSender());
    commands->SetSampleSender(&counting);
    ASSERT_TRUE(commands->HandleCommand(kCmdInstallRootCertificate));
    ASSERT_TRUE(Pump([&] { return !commands->RootCertificateInstallInProgress(); }, 15s));
    gui::ProcessPendingEvents();
    EXPECT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(counting.prepared, 0) << "the samples were sent again";
    EXPECT_EQ(sampleRows(), 6u);
    commands->SetSampleSender(&counting.inner);
}

TEST_F(CommandsFrameRoad, RespondTemplateAnswersWithTheBodysRealLength) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(web) + "/answered-by-rule";
    // The 200 OK template, built from a row of that URL, in settings.xml
    // before the service starts.
    const std::optional<AutoResponderRule> written = test::WriteRespondTemplateSettings(url);
    ASSERT_TRUE(written.has_value());
    const AutoResponderRule& rule = *written;
    OpenFrame();
    if (HasFatalFailure()) return;
    ProgramResult r;
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            r = RunProgram({"curl", "-sS", "--max-time", "20", "-x", proxyUrl(), "-D", "-", url});
            done = true;
        });
        Pump([&] { return done.load(); }, 60s);
        t.join();
    }
    ASSERT_EQ(r.code, 0) << r.out;
    const size_t split = r.out.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << r.out;
    const std::string head = r.out.substr(0, split);
    EXPECT_NE(head.find("200 OK"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(rule.ResponseContent.size())), std::string::npos)
        << "the template says 76; the answer carries the body's real length\n"
        << head;
    EXPECT_EQ(r.out.substr(split + 4), rule.ResponseContent);
    EXPECT_EQ(Received(web).find("answered-by-rule"), std::string::npos) << "the origin was never asked";
}

// The first start: the start-up timer opens the welcome wizard, and capture
// stays paused until it is closed, by Escape (no install) or by Return on
// both steps (the install, engine command 3).
TEST_F(CommandsFrameRoad, FirstStartShowsTheWizardAndCapturesOnceItIsClosed) {
    OpenFrame(true);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(frame->IsCapturePaused()) << "paused from the start";
    ASSERT_TRUE(Pump([&] { return commands->FirstRunWizard() != nullptr; }, 10s)) << "the start-up timer shows it";
    auto* wizard = dynamic_cast<CFirstRunDlg*>(commands->FirstRunWizard());
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->IsShown());
    EXPECT_TRUE(frame->IsCapturePaused()) << "paused while the wizard is up";
    KeyTo(wizard, WXK_ESCAPE);
    ASSERT_TRUE(Pump([&] { return commands->FirstRunWizard() == nullptr; }, 5s));
    EXPECT_EQ(EngineCommandCount(3), 0u) << "Escape installs nothing";
    EXPECT_FALSE(frame->IsCapturePaused()) << "capture runs once the wizard is closed";
}

// A first start may look for the service's root certificate before the
// service, starting beside it, has made it. Once the guide closes HTTPS is
// decrypted, and no bar may say that it is off.
TEST_F(CommandsFrameRoad, AfterTheGuideNoBarSaysHttpsIsOffOnceTheServiceHasItsRoot) {
    rootPresent_ = false;  // as the program found it at its start
    OpenFrame(true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return commands->FirstRunWizard() != nullptr; }, 10s)) << "the start-up timer shows it";
    ASSERT_TRUE(RootCertificateFileExists(RunMode::Embedded)) << "the service has made its root by now";
    KeyTo(commands->FirstRunWizard(), WXK_ESCAPE);
    ASSERT_TRUE(Pump([&] { return commands->FirstRunWizard() == nullptr; }, 5s));
    gui::ProcessPendingEvents();
    EXPECT_FALSE(commands->BarShown()) << "a start-up bar after the guide";
    EXPECT_TRUE(rootPresent_) << "the program still takes the root for missing";
}

// The wizard takes the keys typed on the display (no window manager here):
// Return goes on to the install step, Escape closes it without installing,
// wherever the pointer happens to be.
TEST_F(CommandsFrameRoad, TheWizardTakesReturnAndEscapeFromTheKeyboard) {
    OpenFrame(true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return commands->FirstRunWizard() != nullptr; }, 10s)) << "the start-up timer shows it";
    auto* wizard = dynamic_cast<CFirstRunDlg*>(commands->FirstRunWizard());
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(Pump([&] { return wizard->IsShownOnScreen(); }, 10s));
    wxUIActionSimulator sim;
    sim.MouseMove(frame->GetScreenPosition() + wxPoint(20, frame->GetSize().y - 20));
    gui::ProcessPendingEvents();
    sim.Char(WXK_RETURN);
    EXPECT_TRUE(Pump([&] { return wizard->Step() == 1; }, 10s)) << "Return did not go on";
    EXPECT_EQ(EngineCommandCount(3), 0u) << "Return on the first step installs nothing";
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(Pump([&] { return commands->FirstRunWizard() == nullptr; }, 10s)) << "Escape did not close it";
    EXPECT_EQ(EngineCommandCount(3), 0u) << "Escape installs nothing";
}

TEST_F(CommandsFrameRoad, WelcomeWizardKeepsCapturePausedUntilClosed) {
    OpenFrame(true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return commands->FirstRunWizard() != nullptr; }, 10s)) << "the start-up timer shows it";
    auto* wizard = dynamic_cast<CFirstRunDlg*>(commands->FirstRunWizard());
    ASSERT_NE(wizard, nullptr);
    // What capture does at the moment the wizard goes (this handler runs
    // before the frame's, which was bound first).
    std::optional<bool> pausedAsItCloses;
    wizard->Bind(wxEVT_SHOW, [&](wxShowEvent& e) {
        e.Skip();
        if (!e.IsShown()) pausedAsItCloses = frame->IsCapturePaused();
    });
    KeyTo(wizard, WXK_RETURN);
    EXPECT_EQ(EngineCommandCount(3), 0u) << "Return on the first step only goes on to the second";
    KeyTo(wizard, WXK_RETURN);
    ASSERT_TRUE(Pump([&] { return EngineCommandCount(3) == 1u; }, 10s)) << "engine command 3";
    ASSERT_TRUE(Pump([&] { return commands->FirstRunWizard() == nullptr; }, 15s)) << "closed once installed";
    EXPECT_EQ(pausedAsItCloses, std::optional<bool>(true)) << "paused until the wizard closed";
    EXPECT_TRUE(prompts.errors.empty()) << (prompts.errors.empty() ? "" : prompts.errors[0]);
    EXPECT_FALSE(frame->IsCapturePaused()) << "capture runs once the wizard is closed";
    EXPECT_EQ(EngineCommandCount(3), 1u);
}

// On the first start the automatic update check waits for the wizard: its
// bar would otherwise open under the wizard. The check's start writes the
// day it ran, so the day is what tells whether it began.
TEST_F(CommandsFrameRoad, FirstStartOffersTheUpdateBarOnlyAfterTheWizardCloses) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    SetProfileText("WebServiceUrl", "http://127.0.0.1:" + std::to_string(web));
    OpenFrame(true);
    if (HasFatalFailure()) return;
    Registry user = Registry::ForHive(Hive::CurrentUser);
    const std::string settings = std::string(kProfileKey) + "\\Settings";
    ASSERT_TRUE(Pump([&] { return commands->FirstRunWizard() != nullptr; }, 10s)) << "the start-up timer shows it";
    auto* wizard = dynamic_cast<CFirstRunDlg*>(commands->FirstRunWizard());
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->IsShown());
    EXPECT_FALSE(user.Get(settings, "UpdateDay").has_value()) << "the check began under the wizard";
    EXPECT_FALSE(commands->UpdateBarShown());
    EXPECT_EQ(Received(web).find("checkupdate2.ashx"), std::string::npos);
    KeyTo(wizard, WXK_ESCAPE);
    ASSERT_TRUE(Pump([&] { return commands->FirstRunWizard() == nullptr; }, 5s));
    ASSERT_TRUE(Pump([&] { return commands->UpdateBarShown(); }, 20s)) << "the update bar once the wizard is gone";
    EXPECT_EQ(static_cast<int>(*user.Get(settings, "UpdateDay")->AsDword()), LocalDayOfYear());
    EXPECT_NE(Received(web).find("checkupdate2.ashx"), std::string::npos);
    EXPECT_TRUE(test::KeepScreenshot(frame, "frame-first-start-update-bar"));
}

// The undecrypted-traffic bar's "Why?" button (33606) opens the details
// dialog for the application the bar names.
TEST_F(CommandsFrameRoad, TheUndecryptedTrafficBarsButtonOpensItsDetails) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(frame->AddUndecryptedHost("pinned.example.test", "pinnedtool"));
    frame->StartTimerOnce(kTimerUndecrypted, kUndecryptedCheckMs);
    ASSERT_TRUE(Pump([&] { return frame->UndecryptedNoticeShown(); }, 15s));
    std::string title, instructions;
    WhenShown<wxDialog>([&](wxDialog& host) {
        for (wxWindow* child : host.GetChildren())
            if (auto* details = dynamic_cast<CUndecryptedTrafficDlg*>(child)) {
                title = host.GetTitle().utf8_string();
                instructions = details->Instructions();
            }
        host.EndModal(wxID_OK);
    });
    // Why? clicked where the bar draws it; the details' loop runs inside the click.
    CThemedMessageBar* bar = nullptr;
    for (wxWindow* child : frame->GetChildren())
        if (auto* shown = dynamic_cast<CThemedMessageBar*>(child); shown && shown->IsShown()) bar = shown;
    ASSERT_NE(bar, nullptr) << "no bar is shown";
    size_t why = 0;
    while (why < bar->ButtonCount() && bar->ButtonAt(why).id != kUndecryptedTrafficCommand) ++why;
    ASSERT_LT(why, bar->ButtonCount()) << "the bar has no Why?";
    const wxRect face = bar->ButtonRect(why);
    test::ClickDrawn(*bar, wxPoint(face.x + face.width / 2, face.y + face.height / 2));
    EXPECT_TRUE(Pump([&] { return !title.empty(); }, 10s)) << "the click on Why? opened no details";
    EXPECT_NE(title.find("pinnedtool"), std::string::npos) << title;
    EXPECT_NE(instructions.find(GetRootCertificateFilePath()), std::string::npos) << instructions;
}

// The profile menu's last item (33610) opens the rules profiles dialog over
// the frame, listing the catalog's profiles.
TEST_F(CommandsFrameRoad, TheProfileMenusManageItemOpensTheProfilesDialog) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(commands->Rules().CreateRulesProfile("Second").Changed);
    EXPECT_TRUE(frame->Commands().StateOf(kCmdManageProfiles).enabled);
    std::vector<std::string> listed;
    WhenShown<wxDialog>([&](wxDialog& host) {
        for (wxWindow* child : host.GetChildren())
            if (auto* profiles = dynamic_cast<CRulesProfilesDlg*>(child))
                for (unsigned i = 0; i < profiles->List()->GetCount(); ++i)
                    listed.push_back(profiles->List()->GetString(i).utf8_string());
        host.EndModal(wxID_CANCEL);
    });
    Send(kCmdManageProfiles);
    ASSERT_EQ(listed.size(), rules.Catalog.Profiles.size());
    EXPECT_NE(listed[1].find("Second"), std::string::npos) << listed[1];
}

TEST_F(CommandsFrameRoad, InstallFailsWhenTheStoreCannotTakeTheCertificate) {
    OpenFrame();
    if (HasFatalFailure()) return;
    // The store's folder taken by a regular file: no one, root included, can import there.
    const std::string store = RootStoreSettings(RunMode::Embedded).folder;
    std::error_code ec;
    std::filesystem::remove_all(store, ec);
    { std::ofstream(store) << "not a folder"; }
    ASSERT_TRUE(std::filesystem::is_regular_file(store));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(commands->HandleCommand(kCmdInstallRootCertificate));
    // It gives up after its ten seconds' wait, not later: the margin past
    // them grows with the suite's wait scale on a loaded machine.
    ASSERT_TRUE(Pump([&] { return !prompts.errors.empty(); }, 20s));
    EXPECT_LE(std::chrono::steady_clock::now() - started, 10s + 2s * test::WaitScale());
    EXPECT_EQ(prompts.errors[0], RootCertificateInstall::FailedText());
}

TEST_F(CommandsFrameRoad, GuidedIntroductionAnswers) {
    SetProfileText("BookingUrl", "https://booking.test/corvane");
    OpenFrame();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        int answer;
        int askedAfter;
        size_t opened;
    } cases[] = {{"Escape changes nothing", wxID_CANCEL, 0, 0},
                 {"no thanks is remembered", kChatNoThanks, 1, 0},
                 {"book now opens the page", kChatBookNow, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules.Catalog.IsAskedForChat = 0;
        prompts.opened.clear();
        WhenShown<wxDialog>([answer = c.answer](wxDialog& host) {
            bool chat = false;
            for (wxWindow* child : host.GetChildren()) chat = chat || dynamic_cast<CChatDlg*>(child) != nullptr;
            if (chat) host.EndModal(answer);
        });
        ASSERT_TRUE(commands->HandleCommand(kCmdGuidedIntroduction));
        EXPECT_EQ(rules.Catalog.IsAskedForChat, c.askedAfter);
        EXPECT_EQ(prompts.opened.size(), c.opened);
        if (c.opened) {
            EXPECT_EQ(prompts.opened[0], "https://booking.test/corvane");
        }
    }
}

TEST_F(CommandsFrameRoad, DarkThemeRecoloursTheShownBar) {
    SetProfileText("WebServiceUrl", "https://127.0.0.1:9");
    RegistryProfileStore themeProfile(std::make_shared<Registry>(Registry::ForHive(Hive::CurrentUser)));
    AppTheme theme(&themeProfile);
    ASSERT_TRUE(theme.SetTheme(kThemeLight).ok());
    AppTheme::ScopedOverride useIt(theme);
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(commands->OfferUpdateBar());
    CThemedMessageBar* bar = commands->Bar();
    const auto corner = [](wxSize) { return wxPoint(2, 2); };
    const wxColour light = gui::ToColour(GetMessageBarColors(kThemeLight).background);
    const wxColour dark = gui::ToColour(GetMessageBarColors(kThemeDark).background);
    ASSERT_NE(light, dark);
    EXPECT_EQ(test::WaitForPixel(bar, corner, light), light);
    // The bar takes its own room above the ribbon: the ribbon's tabs stay in view.
    const auto barAboveRibbon = [&] {
        const wxRect barRect = bar->GetScreenRect();
        const wxRect ribbonRect = frame->Ribbon()->GetScreenRect();
        return barRect.GetHeight() > 0 && barRect.GetBottom() < ribbonRect.GetTop();
    };
    EXPECT_TRUE(barAboveRibbon());

    // The theme command as the ribbon sends it; the frame's panes are laid out anew.
    Send(kCmdDarkTheme);
    EXPECT_EQ(GetAppTheme(), kThemeDark);
    EXPECT_EQ(test::WaitForPixel(bar, corner, dark), dark);
    EXPECT_TRUE(bar->IsShown());
    EXPECT_TRUE(barAboveRibbon());
    // Closed as its close button closes it, it gives its room back to the ribbon.
    bar->Hide();
    frame->Layout();
    EXPECT_FALSE(bar->IsShown());
    EXPECT_LE(frame->Ribbon()->GetPosition().y, 0);
    ASSERT_TRUE(commands->OfferUpdateBar());
    EXPECT_TRUE(barAboveRibbon());
    EXPECT_TRUE(commands->UpdateBarShown());
    EXPECT_TRUE(test::KeepScreenshot(frame, "frame-update-bar-dark"));
}

TEST_F(CommandsFrameRoad, TheDetailViewsShowTheRowFollowThemeAndLayoutAndSaveThroughTheFrame) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    OpenFrame();
    if (HasFatalFailure()) return;
    CaptureAndSelect("http://127.0.0.1:" + std::to_string(web) + "/data.json");
    if (HasFatalFailure()) return;
    auto* request = dynamic_cast<CPaneHttpView*>(frame->GetPane(kRequestPaneId));
    auto* response = dynamic_cast<CPaneHttpView*>(frame->GetPane(kResponsePaneId));
    ASSERT_NE(request, nullptr);
    ASSERT_NE(response, nullptr);
    ASSERT_TRUE(Pump([&] { return test::ShowsTab(*response, kTabJson); }, 5s)) << "the JSON answer has its tree tab";
    const TransactionRecord* record = frame->GetSelectedTransaction();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(test::ShownRawText(*request), record->Request.HeaderText);
    EXPECT_EQ(test::ShownRawText(*response).substr(0, record->Response.HeaderText.size()),
              record->Response.HeaderText);
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-detail-views"));

    // A view's save command reaches the frame, which saves that side's body;
    // a GET has no request body, so nothing is offered for it.
    const test::TempDir saveDir;
    struct SaveCase {
        CPaneHttpView* view;
        std::string name;
        bool saves;
        std::string body;
    };
    const SaveCase cases[] = {{response, "response_content.json", true, "{\"fruit\": \"apple\"}"},
                              {request, "request_content.data", false, ""}};
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t pickers = prompts.pickers.size();
        prompts.saveAnswers.assign({saveDir / c.name});
        wxCommandEvent save(wxEVT_MENU, kSaveContentCommand);
        c.view->Window()->GetEventHandler()->ProcessEvent(save);
        gui::ProcessPendingEvents();
        if (!c.saves) {
            EXPECT_EQ(prompts.pickers.size(), pickers);
            EXPECT_NE(::access((saveDir / c.name).c_str(), F_OK), 0);
            continue;
        }
        ASSERT_EQ(prompts.pickers.size(), pickers + 1);
        EXPECT_EQ(prompts.pickers.back().defaultName, c.name);
        EXPECT_EQ(test::ReadFile(saveDir / c.name), c.body);
    }

    // The views take the theme and the tab side of the layout the ribbon picks.
    struct LookCase {
        int command;
        int theme;
        bool tabsAtBottom;
    };
    for (const LookCase& c : {LookCase{kCmdDarkTheme, kThemeDark, true}, LookCase{kCmdSideLayout, kThemeDark, false},
                              LookCase{kCmdLightTheme, kThemeLight, false}, LookCase{kCmdBottomLayout, kThemeLight, true}}) {
        SCOPED_TRACE(c.command);
        Send(c.command);
        for (CPaneHttpView* view : {request, response}) {
            ASSERT_EQ(dynamic_cast<CPaneHttpView*>(frame->GetPane(view == request ? kRequestPaneId : kResponsePaneId)),
                      view);
            EXPECT_EQ(view->Editor(kTabRaw)->BackColor(), AppBackColorFor(c.theme));
            EXPECT_EQ((view->Tabs()->GetWindowStyleFlag() & wxAUI_NB_BOTTOM) != 0, c.tabsAtBottom);
        }
    }
}

TEST_F(CommandsFrameRoad, TheComposerOpensFromTheRibbonAndEditsTheSelectedRequestOnlyWhenAsked) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    OpenFrame();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(frame->Commands().StateOf(kCmdEditAndSubmit).enabled) << "no row: edit and submit is greyed";
    Send(32829);
    auto* composer = dynamic_cast<CPaneHttpSubmitter*>(frame->GetPane(kComposerPaneId));
    ASSERT_NE(composer, nullptr) << "the composer pane is the composer";
    ASSERT_NE(composer->Dialog(), nullptr);
    EXPECT_TRUE(frame->Docking()->IsPaneShown(kComposerPaneId));
    const ComposerForm written{"POST", "http://127.0.0.1:1/written", "X-Mine: 1", "mine"};
    composer->Dialog()->SetForm(written);

    // Selecting a row fills the detail views, never the composer.
    const std::string url = "http://127.0.0.1:" + std::to_string(web) + "/data.json?edit";
    CaptureAndSelect(url);
    if (HasFatalFailure()) return;
    auto* request = dynamic_cast<CPaneHttpView*>(frame->GetPane(kRequestPaneId));
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(Pump([&] { return !test::ShownRawText(*request).empty(); }, 5s)) << "the detail timer ran";
    EXPECT_EQ(composer->Dialog()->GetForm(), written);

    // Edit and submit puts the selected request on it.
    EXPECT_TRUE(frame->Commands().StateOf(kCmdEditAndSubmit).enabled);
    Send(kCmdEditAndSubmit);
    const ComposerForm shown = composer->Dialog()->GetForm();
    EXPECT_EQ(shown.Method, "GET");
    EXPECT_EQ(shown.Url, url);
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-composer"));

    // The Composer button opens it on a new request, not on the one sent
    // for editing.
    test::ClickRibbon(*frame, 32829);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(frame->Docking()->IsPaneShown(kComposerPaneId));
    // The address field, focused, starts the new address with its scheme.
    const ComposerForm fresh = composer->Dialog()->GetForm();
    EXPECT_TRUE(fresh.Url.empty() || fresh.Url == "http://") << fresh.Url;
    EXPECT_EQ(fresh.Header, ClearRequest().Header);
    EXPECT_EQ(fresh.Body, "");
    test::KeepScreenshot(frame, "main-frame-composer-new-request");
}

TEST_F(CommandsFrameRoad, ExportsFromTheRibbonTakeTheChosenRowsAndImportsFillTheGrid) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string base = "http://127.0.0.1:" + std::to_string(web) + "/data.json?row=";
    for (const char* row : {"0", "1", "2"}) {
        CaptureAndSelect(base + row);
        if (HasFatalFailure()) return;
    }
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    ASSERT_EQ(list.ShownRowCount(), 3);

    // One selected row exports every row; two selected export those two.
    const test::TempDir out;
    struct ExportCase {
        int command;
        std::vector<int> selected;
        std::vector<int> exported;
    };
    const ExportCase cases[] = {{kCmdExportJson, {1}, {0, 1, 2}},
                                {kCmdExportXml, {0, 2}, {0, 2}},
                                {kCmdExportTsv, {1, 2}, {1, 2}},
                                {kCmdExportTsv, {0}, {0, 1, 2}}};
    int n = 0;
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.command);
        list.FocusRow(c.selected.front());
        for (int row : c.selected) list.SelectRow(row, true);
        gui::ProcessPendingEvents();
        ASSERT_EQ(list.SelectedRecords().size(), c.selected.size());
        const std::string path = out / ("export" + std::to_string(n++));
        prompts.saveAnswers.assign({path});
        Send(c.command);
        const std::string text = test::ReadFile(path);
        ASSERT_FALSE(text.empty()) << "the export was written";
        // Each row's query, as it is or percent-encoded (the XML attributes).
        for (int row = 0; row < 3; ++row) {
            const char mark = list.RecordAt(row)->Url.back();
            const bool found = text.find(std::string("row=") + mark) != std::string::npos ||
                               text.find(std::string("row%3d") + mark) != std::string::npos;
            const bool chosen = std::find(c.exported.begin(), c.exported.end(), row) != c.exported.end();
            EXPECT_EQ(found, chosen) << "row " << row;
        }
    }

    // The workbook goes to the desktop's program for it; it holds a header
    // row and one row per exported transaction.
    list.FocusRow(0);
    gui::ProcessPendingEvents();
    Send(kCmdExportExcel);
    ASSERT_EQ(prompts.opened.size(), 1u) << (prompts.errors.empty() ? "" : prompts.errors.back());
    ProgramResult rows = RunProgram({kPython, "-c",
                                     "import sys, openpyxl\n"
                                     "print(openpyxl.load_workbook(sys.argv[1]).active.max_row)",
                                     prompts.opened.front()});
    ASSERT_EQ(rows.code, 0) << rows.out;
    EXPECT_EQ(rows.out, "4\n");

    // A HAR import replaces the session (after the user agrees) and the grid
    // shows its rows.
    prompts.openAnswers.assign({std::vector<std::string>{CORVANE_HAR_FIXTURE}});
    prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
    Send(kCmdImportHar);
    EXPECT_TRUE(prompts.errors.empty()) << (prompts.errors.empty() ? "" : prompts.errors.back());
    ASSERT_TRUE(Pump([&] { return list.ShownRowCount() > 0 && list.RecordAt(0)->Url == "https://app.test/"; }, 5s));
    EXPECT_EQ(frame->store().size(), static_cast<size_t>(list.ShownRowCount() + frame->Grid(kIncomingGrid)->ShownRowCount()));
    EXPECT_TRUE(frame->IsCapturePaused()) << "an import leaves capture paused";
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-har-import"));
}

// Every entry under `root`, relative, sorted.
std::vector<std::string> EntriesUnder(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        out.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Answers to one path with different queries, and one URL asked twice, each
// keep their body in both body-file exports; the numbered files carry the
// number the grid's "#" column shows for the row.
TEST_F(CommandsFrameRoad, BodyFileExportsKeepEveryBodyAndNumberFilesAsTheGridDoes) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string base = "http://127.0.0.1:" + std::to_string(web) + "/api/items?";
    const std::vector<std::string> queries = {"page=1", "page=2", "page=1", "page=3&sort=up"};
    for (const std::string& query : queries) {
        CaptureAndSelect(base + query);
        if (HasFatalFailure()) return;
    }
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    ASSERT_EQ(list.ShownRowCount(), 4);
    list.FocusRow(0);
    gui::ProcessPendingEvents();

    const test::TempDir out;
    const std::string tree = out / "tree", numbered = out / "numbered";
    std::filesystem::create_directories(tree);
    std::filesystem::create_directories(numbered);
    // Both through the Home page's Export drop-down, as a user picks them.
    constexpr int kExportButton = 32777;
    prompts.folderAnswers.assign({tree});
    test::PickRibbonMenuItem(*frame, kExportButton, kCmdExportFileTree);
    prompts.folderAnswers.assign({numbered});
    test::PickRibbonMenuItem(*frame, kExportButton, kCmdExportNumberedFiles);
    EXPECT_TRUE(prompts.folderAnswers.empty()) << "both exports asked for their folder";
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();

    const std::string host = "127.0.0.1:" + std::to_string(web);
    EXPECT_EQ(EntriesUnder(tree),
              (std::vector<std::string>{host, host + "/api", host + "/api/[response]items_page=1.json",
                                        host + "/api/[response]items_page=1~2.json",
                                        host + "/api/[response]items_page=2.json",
                                        host + "/api/[response]items_page=3_sort=up.json"}));
    EXPECT_EQ(test::ReadFile(tree + "/" + host + "/api/[response]items_page=3_sort=up.json"),
              R"({"query": "page=3&sort=up"})");

    // Each row's "#" cell as the grid draws it names that row's file.
    CReportView& view = list.View();
    int numberColumn = -1;
    for (int c = 0; c < view.GetNumberCols(); ++c)
        if (view.GetColLabelValue(c).utf8_string() == "#") numberColumn = c;
    ASSERT_GE(numberColumn, 0);
    std::vector<std::string> expected;
    for (int row = 0; row < list.ShownRowCount(); ++row) {
        const std::string shown = view.GetCellValue(row, numberColumn).utf8_string();
        const std::string file = "[" + shown + "_response]items.json";
        expected.push_back(file);
        const std::string& url = list.RecordAt(row)->Url;
        EXPECT_EQ(test::ReadFile(numbered + "/" + file), R"({"query": ")" + url.substr(url.find('?') + 1) + "\"}")
            << file;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(EntriesUnder(numbered), expected);
}

// With the service's spool budget at 1 MiB, a 4 MiB answer still reaches the
// client whole while the captured copy is cut: the row's Size cell and the
// response's Content tab say the body was not captured whole.
TEST_F(CommandsFrameRoad, ABodyPastTheSpoolBudgetIsSaidToBeNotCapturedWhole) {
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kDiagnosticSettingsKey, "SpoolBudgetMiB", RegistryValue::Dword(1))
                    .ok());
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    OpenFrame();
    if (HasFatalFailure()) return;
    CaptureAndSelect("http://127.0.0.1:" + std::to_string(web) + "/big.txt?mib=4");
    if (HasFatalFailure()) return;
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    const TransactionRecord* record = frame->GetSelectedTransaction();
    ASSERT_NE(record, nullptr);
    // The service's word that the copy was cut may come after the answer.
    ASSERT_TRUE(Pump([&] { return record->ProblemKind == kProblemTruncated; }, 10s))
        << "the transaction was not marked; " << record->Response.ContentSizeRaw << " bytes captured";
    EXPECT_LT(record->Response.ContentSizeRaw, 4 << 20);

    int row = -1;
    for (int i = 0; i < list.ShownRowCount(); ++i)
        if (list.RecordAt(i) == record) row = i;
    ASSERT_GE(row, 0);
    CReportView& view = list.View();
    const int size = view.ColumnOfItem(list.Traffic().ColumnByField(GridField::Size));
    const std::string tip = view.CellTooltip(row, size);
    EXPECT_EQ(tip.rfind("The response body was not captured whole: ", 0), 0u) << tip;
    EXPECT_NE(tip.find(" of its 4194304 bytes were captured."), std::string::npos) << tip;

    auto* response = dynamic_cast<CPaneHttpView*>(frame->GetPane(kResponsePaneId));
    ASSERT_NE(response, nullptr);
    ASSERT_TRUE(Pump([&] { return test::ShowsTab(*response, kTabContent); }, 5s));
    response->SelectTab(kTabContent);
    response->FireRefillTimer();
    wxCharBuffer shown = response->Editor(kTabContent)->GetEditor()->GetTextRaw();
    const std::string content(shown.data(), shown.length());
    EXPECT_EQ(content.rfind(tip + "\r\n\r\n0123456789abcdef", 0), 0u) << content.substr(0, 200);
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-not-captured-whole"));
}

TEST_F(CommandsFrameRoad, ARightClickOnARowOpensTheRowMenuAndItsItemsRunTheirCommands) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string url = "http://127.0.0.1:" + std::to_string(web) + "/data.json?menu";
    CaptureAndSelect(url);
    if (HasFatalFailure()) return;
    CGridControl& list = *frame->Grid(kOutgoingGrid);

    struct MenuCase {
        int command;
        std::string clipboardStart;
    };
    for (const MenuCase& c : {MenuCase{kCmdCopyUrls, url}, MenuCase{kCmdCopyAsCurl, "curl "}}) {
        SCOPED_TRACE(c.command);
        bool opened = false;
        frame->SetRowMenuPopup([&](wxMenu& menu) {
            opened = true;
            // The items read the selected row and are enabled for it.
            wxMenuItem* chosen = menu.FindItem(gui::RibbonBar::MenuIdOf(c.command));
            EXPECT_NE(chosen, nullptr);
            EXPECT_TRUE(chosen && chosen->IsEnabled());
            wxMenuItem* rule = menu.FindItem(gui::RibbonBar::MenuIdOf(kCmdFilterUrlSchemeHost));
            EXPECT_TRUE(rule && rule->GetItemLabelText().utf8_string() == "URL starts with=http://127.0.0.1");
            wxMenuItem* compare = menu.FindItem(gui::RibbonBar::MenuIdOf(kCmdCompareHeaders));
            EXPECT_TRUE(compare && !compare->IsEnabled()) << "one row: nothing to compare";
            return chosen ? chosen->GetId() : wxID_NONE;
        });
        const size_t copies = prompts.clipboard.size();
        wxGridEvent click(list.View().GetId(), wxEVT_GRID_CELL_RIGHT_CLICK, &list.View(), 0, 1);
        list.View().GetEventHandler()->ProcessEvent(click);
        // The row menu opens when the button is let go.
        wxMouseEvent release(wxEVT_RIGHT_UP);
        release.SetEventObject(list.View().GetGridWindow());
        list.View().GetGridWindow()->GetEventHandler()->ProcessEvent(release);
        gui::ProcessPendingEvents();
        ASSERT_TRUE(opened) << "the right click opened the row menu";
        ASSERT_EQ(prompts.clipboard.size(), copies + 1);
        EXPECT_EQ(prompts.clipboard.back().substr(0, c.clipboardStart.size()), c.clipboardStart);
    }
}

TEST_F(CommandsFrameRoad, TheConnectionTreeButtonTogglesTheActiveGridAndKeepsItsRows) {
    const uint16_t web = StartWebService();
    ASSERT_NE(web, 0);
    OpenFrame();
    if (HasFatalFailure()) return;
    CaptureAndSelect("http://127.0.0.1:" + std::to_string(web) + "/data.json?tree");
    if (HasFatalFailure()) return;
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    const int rows = list.ShownRowCount();
    // The View page's HTTP/2 Tree button, shown pressed while the tree is on.
    CNoContextRibbonBar& ribbon = *frame->Ribbon();
    // The button's picture as drawn, the pointer away from it.
    const auto buttonLook = [&] {
        wxUIActionSimulator().MouseMove(wxPoint(wxGetDisplaySize().x - 1, wxGetDisplaySize().y - 1));
        gui::ProcessPendingEvents();
        wxRibbonButtonBar* bar = ribbon.ButtonBarOf(kCmdConnectionTree);
        if (!bar) return wxImage();
        bar->Refresh();
        bar->Update();
        const wxRect rect = ribbon.ButtonRect(kCmdConnectionTree);
        const wxImage all = test::CaptureClient(bar);
        return all.IsOk() && wxRect(all.GetSize()).Contains(rect) ? all.GetSubImage(rect) : wxImage();
    };
    ASSERT_TRUE(ribbon.ShowPage(134));
    const wxImage off = buttonLook();
    ASSERT_TRUE(off.IsOk()) << "the button is not drawn";
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        test::ClickRibbon(*frame, kCmdConnectionTree);
        EXPECT_EQ(list.ConnectionTreeMode(), on);
        EXPECT_EQ(frame->Commands().StateOf(kCmdConnectionTree).checked, on);
        EXPECT_EQ(ribbon.IsCommandChecked(kCmdConnectionTree), on) << "shown at once, not at the next update";
        const wxImage look = buttonLook();
        ASSERT_TRUE(look.IsOk());
        const bool drawnAsOff = look.GetSize() == off.GetSize() &&
                                std::equal(look.GetData(), look.GetData() + look.GetWidth() * look.GetHeight() * 3,
                                           off.GetData());
        EXPECT_EQ(drawnAsOff, !on) << "the button is drawn " << (drawnAsOff ? "as off" : "pressed");
        ribbon.UpdateCommandStates();
        EXPECT_EQ(ribbon.IsCommandChecked(kCmdConnectionTree), on) << "the button shows the tree's state";
        EXPECT_FALSE(frame->Grid(kIncomingGrid)->ConnectionTreeMode()) << "only the active grid";
        bool found = false;
        for (int row = 0; row < list.ShownRowCount(); ++row)
            found = found || (list.RecordAt(row) && list.RecordAt(row)->Url.ends_with("?tree"));
        EXPECT_TRUE(found) << "the captured row is still shown";
    }
    EXPECT_EQ(list.ShownRowCount(), rows);
}

}  // namespace
}  // namespace corvane::e2e
