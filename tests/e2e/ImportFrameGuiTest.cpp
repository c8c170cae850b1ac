// The import routes of the real main frame beside the real service: the
// session load taking .har and .saz files through the import, and the
// Fiddler Classic import wizard on its command, its rules and saved requests
// published to the service and kept in settings.xml, and refused when the
// catalog changed between the plan and the commit; the offer bar that the
// frame shows after the certificate install, and what its answers leave in
// the profile.

// GridField before Result: g++ warns when an enumerator named Status comes
// after the Status alias.
#include "rules/GridField.h"
#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "e2e/FrameRoad.h"
#include "shell/FrameInput.h"
#include "shell/HttpViewAccess.h"
#include "support/GtkDrawnPress.h"
#include "ui/grids/gui/ReportView.h"
#include "ui/grids/GridFind.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpTools.h"
#include "platform/gui/FlatButton.h"
#include "platform/gui/WindowKit.h"
#include "rules/RulesCatalog.h"
#include "transfer/ArchiveFixtures.h"
#include "transfer/FiddlerFixtures.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/transfer/ImportPipeline.h"
#include "ui/transfer/gui/FiddlerClassicImportDlg.h"
#include "ui/transfer/gui/TransferCommands.h"
#include "ui/shell/MainFrameImport.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/toolkit/gui/FiddlerImportMessageBar.h"

namespace corvane::e2e {
namespace {

constexpr int kCmdFiddlerClassicImport = 33611;

// Steps through the wizard from inside its modal loop until a step says it is done.
class WizardScript : public wxTimer {
public:
    explicit WizardScript(std::function<bool(CFiddlerClassicImportDlg&)> step) : step_(std::move(step)) {
        Start(20);
    }
    void Notify() override {
        auto* wizard = dynamic_cast<CFiddlerClassicImportDlg*>(wxWindow::FindWindowById(kFiddlerImportDialogId));
        if (!wizard || done) return;
        if (step_(*wizard)) {
            done = true;
            Stop();
        }
    }
    bool done = false;

private:
    std::function<bool(CFiddlerClassicImportDlg&)> step_;
};

// Import pressed where the wizard draws it, as a user does; returns once
// the wizard has taken the press (its import under way, or already over and
// the wizard gone).
void PressImport(CFiddlerClassicImportDlg& wizard) {
    wxWeakRef<wxWindow> shown(&wizard);
    test::PressDrawn(*wizard.importButton());
    if (test::PumpUntil([&] { return !shown || wizard.model().State() != WizardState::Idle; }, std::chrono::seconds(10)))
        return;
    ADD_FAILURE() << "the press on Import started no import";
    // Cancelled, so that the wizard's loop ends and the test with it.
    if (shown) wizard.OnCancel();
}

// Import's click handed to the button in place. Only where the test reads
// the frame between the click and the service's answer: a press through
// the display is handled in a turn of the loop that may take the answer
// too, so what was pending in between could not be seen. The other wizard
// tests press Import on the display.
void ClickImportInPlace(CFiddlerClassicImportDlg& wizard) {
    wxCommandEvent import(wxEVT_BUTTON, kFiddlerImportImportId);
    import.SetEventObject(wizard.importButton());
    wizard.importButton()->GetEventHandler()->ProcessEvent(import);
}

class ImportFrameRoad : public FrameRoad {
protected:
    // A home folder with a Fiddler Classic installation: the auto responder
    // file and a composer history of one saved request.
    void MakeInstallation() {
        const std::string root = home / "Documents/Fiddler2";
        std::filesystem::create_directories(root + "/Captures/Requests");
        std::ofstream(root + "/AutoResponder.xml") << test::AutoResponderXml({"a.test", "b.test"});
        const test::ArchiveFolder folder;
        ASSERT_TRUE(test::MakeArchiveOf(
            folder, "h.raz",
            {{"[Content_Types].xml", test::kComposerContentTypes},
             {"raw/1_c.txt", "POST http://api.test/items HTTP/1.1\r\nHost: api.test\r\nContent-Length: 2\r\n\r\nab"},
             {"raw/1_s.txt", ""},
             {"raw/1_m.xml", test::kComposerMetadata}}));
        std::filesystem::copy_file(folder.File("h.raz"), root + "/Captures/Requests/ComposerHistory.raz");
    }

    // The catalog the service wrote to settings.xml.
    RulesCatalog SavedCatalog() {
        RulesCatalog saved;
        EXPECT_TRUE(saved.LoadFile(GetSettingsFilePath(RunMode::Embedded), true));
        return saved;
    }

    // What the frame kept about the user's run of the wizard.
    std::optional<int> OfferState() const {
        RegistryProfileStore profile(std::make_shared<Registry>(Registry::ForHive(Hive::CurrentUser)));
        return profile.GetProfileInt(kFiddlerImportOfferSection, kFiddlerImportOfferEntry);
    }
    void SetOfferState(int value) {
        RegistryProfileStore profile(std::make_shared<Registry>(Registry::ForHive(Hive::CurrentUser)));
        ASSERT_TRUE(profile.WriteProfileInt(kFiddlerImportOfferSection, kFiddlerImportOfferEntry, value).ok());
    }

    bool OfferShown() const { return frame->FiddlerImportOfferBar() && frame->FiddlerImportOfferBar()->IsShown(); }

    // A click on the offer bar's button `index` (0 Import, 1 close), as the mouse makes it.
    void ClickOffer(size_t index) {
        CFiddlerImportMessageBar* bar = frame->FiddlerImportOfferBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_LT(index, bar->ButtonCount());
        const wxRect rect = bar->ButtonRect(index);
        const wxPoint centre(rect.x + rect.width / 2, rect.y + rect.height / 2);
        test::SendMouse(bar, wxEVT_LEFT_DOWN, centre);
        test::SendMouse(bar, wxEVT_LEFT_UP, centre);
    }

    // A frame at the home folder with the installation (HOME set by the
    // caller), and the root certificate installed by its command as the
    // Help menu runs it: the offer follows the install, not before.
    void OpenFrameUntilTheOffer() {
        MakeInstallation();
        if (HasFatalFailure()) return;
        OpenFrameWithRules();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(frame->OfferFiddlerClassicImport());
        EXPECT_FALSE(OfferShown()) << "no install in this run yet";
        ASSERT_TRUE(frame->RunCommand(kCmdInstallRootCertificate));
        ASSERT_TRUE(Pump([&] { return frame->ShellCommandHandlers()->RootCertificateInstalledThisRun(); }, 20s))
            << "the service did not put the certificate into its store";
        ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.front();
        ASSERT_TRUE(Pump([&] { return OfferShown(); }, 5s)) << "the offer after the install";
    }

    size_t ShownRows() const {
        return static_cast<size_t>(frame->Grid(kOutgoingGrid)->ShownRowCount() +
                                   frame->Grid(kIncomingGrid)->ShownRowCount());
    }

    std::vector<std::string> ShownUrls() const {
        std::vector<std::string> urls;
        for (GridIndex grid : {kOutgoingGrid, kIncomingGrid}) {
            CGridControl& list = *frame->Grid(grid);
            for (int i = 0; i < list.ShownRowCount(); ++i) urls.push_back(list.RecordAt(i)->Url);
        }
        std::sort(urls.begin(), urls.end());
        return urls;
    }

    test::TempDir home;
};

TEST_F(ImportFrameRoad, LoadSessionAndTheImportCommandsImportHarAndSazFiles) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const test::ArchiveFolder folder;
    ASSERT_TRUE(test::MakeArchiveOf(folder, "two.saz",
                                    {{"raw/01_c.txt", "GET http://saz.test/one HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
                                     {"raw/01_s.txt", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
                                     {"raw/02_c.txt", "GET http://saz.test/two HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
                                     {"raw/02_s.txt", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}));
    const std::string saz = folder.File("two.saz");
    // The fixture's blocked entry (status 0) is skipped.
    const std::vector<std::string> harUrls = {"https://app.test/", "https://app.test/api?q=1",
                                              "https://app.test/logo.png"};
    const std::vector<std::string> sazUrls = {"http://saz.test/one", "http://saz.test/two"};
    std::vector<std::string> both = harUrls;
    both.insert(both.end(), sazUrls.begin(), sazUrls.end());
    std::sort(both.begin(), both.end());

    // The session load, then the SAZ and HAR commands themselves.
    struct Case {
        const char* name;
        int command;
        std::vector<std::string> picked;
        std::vector<std::string> urls;
        bool leavesOut;  // the HAR's blocked entry is named in a box after the import
    };
    const Case cases[] = {{"load har", kCmdLoadSessions, {CORVANE_HAR_FIXTURE}, harUrls, true},
                          {"load saz", kCmdLoadSessions, {saz}, sazUrls, false},
                          {"load saz and har", kCmdLoadSessions, {saz, CORVANE_HAR_FIXTURE}, both, true},
                          {"har command", kCmdImportHar, {CORVANE_HAR_FIXTURE}, harUrls, true},
                          {"saz command", kCmdImportSaz, {saz}, sazUrls, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool hadRows = frame->store().size() != 0;
        const size_t boxesBefore = prompts.boxes.size();
        prompts.openAnswers.assign({c.picked});
        prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
        ASSERT_TRUE(frame->RunCommand(c.command));
        ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.back();
        // A session with rows is replaced only after the user agreed; what
        // the import left out is named afterwards.
        ASSERT_EQ(prompts.boxes.size(), boxesBefore + (hadRows ? 1 : 0) + (c.leavesOut ? 1 : 0));
        if (c.leavesOut)
            EXPECT_NE(prompts.boxes.back().text.find("entry 4"), std::string::npos) << prompts.boxes.back().text;
        ASSERT_TRUE(Pump([&] { return ShownRows() == c.urls.size(); }, 5s)) << ShownRows();
        EXPECT_EQ(ShownUrls(), c.urls);
        EXPECT_EQ(frame->store().size(), c.urls.size());
        EXPECT_TRUE(frame->IsCapturePaused()) << "an import leaves capture paused";
    }
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-load-session-import"));

    // A refused confirmation keeps the session as it was.
    prompts.openAnswers.assign({std::vector<std::string>{CORVANE_HAR_FIXTURE}});
    prompts.boxAnswers.assign({gui::BoxAnswer::Cancel});
    ASSERT_TRUE(frame->RunCommand(kCmdLoadSessions));
    EXPECT_EQ(ShownUrls(), sazUrls);
}

// Imported rows show the program the archive names ("curl:4001": curl,
// process 4001) and never a bitness badge the archive does not give; a row
// whose archive names no program (a browser's HAR names none) shows an empty
// application cell. Each archive comes in through the left pane's
// Export/Import pop-up, and the cell is read as drawn: its caption, its
// badge, and its pixels (one colour where nothing is drawn).
TEST_F(ImportFrameRoad, ImportedRowsShowTheApplicationTheArchiveNames) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const test::ArchiveFolder folder;
    ASSERT_TRUE(test::MakeArchiveOf(
        folder, "apps.saz",
        {{"raw/01_c.txt", "GET http://saz.test/curl HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
         {"raw/01_s.txt", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
         {"raw/01_m.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Session SID=\"1\"><SessionFlags>"
                          "<SessionFlag N=\"x-ProcessInfo\" V=\"curl:4001\" /></SessionFlags></Session>"},
         {"raw/02_c.txt", "GET http://saz.test/none HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
         {"raw/02_s.txt", "HTTP/1.1 204 No Content\r\n\r\n"}}));
    struct Case {
        const char* name;
        int command;
        std::string file;
        size_t rows;
    } cases[] = {{"saz", kCmdImportSaz, folder.File("apps.saz"), 2}, {"har", kCmdImportHar, CORVANE_HAR_FIXTURE, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.openAnswers.assign({std::vector<std::string>{c.file}});
        prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
        test::PickLeftPaneItem(*frame, c.command);  // the Export/Import pop-up
        ASSERT_TRUE(prompts.openAnswers.empty()) << "the file was never asked for";
        ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.back();
        ASSERT_TRUE(Pump([&] { return ShownRows() == c.rows; }, 5s)) << ShownRows();
        CGridControl& grid = *frame->Grid(kOutgoingGrid);
        CReportView& view = grid.View();
        const int item = grid.Traffic().ColumnByField(GridField::Application);
        const int col = view.ColumnOfItem(item);
        ASSERT_GE(col, 0) << "the outgoing grid shows no application column";
        ASSERT_GT(view.GetColSize(col), 20);
        test::BringToFront(frame);
        for (int i = 0; i < grid.ShownRowCount(); ++i) {
            const TransactionRecord& row = *grid.RecordAt(i);
            SCOPED_TRACE(row.Url);
            EXPECT_EQ(grid.Badge(*view.RecordAtRow(i), item), "") << row.App;
            // The cell as the display shows it, inside its lines and padding.
            view.MakeCellVisible(i, col);
            gui::ProcessPendingEvents();
            view.GetGridWindow()->Update();
            wxRect cell = view.CellToRect(i, col);
            cell.SetPosition(view.CalcScrolledPosition(cell.GetPosition()));
            cell.Deflate(3);
            const wxImage shot = test::CaptureClient(view.GetGridWindow());
            ASSERT_TRUE(shot.IsOk());
            ASSERT_TRUE(wxRect(0, 0, shot.GetWidth(), shot.GetHeight()).Contains(cell)) << "the cell is off the window";
            std::set<uint32_t> colours;
            for (int y = cell.GetTop(); y <= cell.GetBottom(); ++y)
                for (int x = cell.GetLeft(); x <= cell.GetRight(); ++x)
                    colours.insert(static_cast<uint32_t>(shot.GetRed(x, y)) << 16 |
                                   static_cast<uint32_t>(shot.GetGreen(x, y)) << 8 | shot.GetBlue(x, y));
            if (row.Url == "http://saz.test/curl") {
                EXPECT_EQ(view.ShownCaption(i, col), "curl");
                EXPECT_EQ(row.ProcessId, 4001u);
                EXPECT_GT(colours.size(), 1u) << "the program's name is not drawn";
            } else {
                EXPECT_EQ(view.ShownCaption(i, col), "") << row.App;
                EXPECT_EQ(row.ProcessId, 0u);
                EXPECT_EQ(colours.size(), 1u) << "something is drawn in an empty application cell";
            }
        }
        // The grid scrolled to the application column.
        EXPECT_TRUE(test::KeepScreenshot(frame, std::string("import-application-") + c.name));
    }
}

// The log import from the left pane's Export/Import pop-up over a dump the
// real service wrote: the file sets become rows although capture is paused;
// once capture runs again the restarted service's transactions, numbered
// from the start again, take Ids of their own beside the imported ones; and
// the ribbon's Session drop-down imports the dump again over the session
// once the user agrees.
TEST_F(ImportFrameRoad, LogImportFromItsMenusShowsTheDumpAndLiveIdsStayApart) {
    Child origin = Keep(Spawn({"python3", CORVANE_ORIGIN_SERVER}));
    unsigned httpPort = 0;
    ASSERT_EQ(std::sscanf(ReadLine(origin.out, 30s).c_str(), "ports %u", &httpPort), 1);
    const std::string base = "http://127.0.0.1:" + std::to_string(httpPort);
    const std::string dump = dir / "dump";
    std::filesystem::create_directory(dump);
    ASSERT_TRUE(StartRoad({"--dump", dump}));
    for (const char* path : {"/hello?dumped-1", "/hello?dumped-2"}) ASSERT_EQ(Curl({}, base + path), 0);
    TransactionList dumped;
    ASSERT_TRUE(StopRoad(dumped));
    ASSERT_EQ(dumped.size(), 2u);

    OpenFrame();
    if (HasFatalFailure()) return;
    prompts.folderAnswers.assign({dump});
    test::PickLeftPaneItem(*frame, kCmdImportLogs);  // the Export/Import pop-up
    ASSERT_TRUE(Pump([&] { return ShownRows() == 2; }, 10s)) << ShownRows() << " rows after the log import";
    EXPECT_EQ(ShownUrls(), (std::vector<std::string>{base + "/hello?dumped-1", base + "/hello?dumped-2"}));
    EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes.back().text;
    EXPECT_TRUE(frame->IsCapturePaused());
    std::map<uint32_t, std::string> importedIds;
    for (const auto& r : frame->store().Records()) importedIds[r->Id] = r->Url;
    for (const auto& t : dumped) EXPECT_EQ(importedIds[t->Id], t->Url) << "imported under the dump's numbers";

    ASSERT_TRUE(frame->RunCommand(kCmdToggleCapture));
    ASSERT_FALSE(frame->IsCapturePaused());
    for (const char* path : {"/hello?live-1", "/hello?live-2"}) {
        std::atomic<int> code{-2};
        std::thread curl([&] { code = Curl({}, base + path); });
        Pump([&] { return code.load() != -2; }, 60s);
        curl.join();
        ASSERT_EQ(code.load(), 0) << path;
    }
    ASSERT_TRUE(Pump([&] { return ShownRows() == 4; }, 10s)) << ShownRows();
    std::set<uint32_t> ids;
    for (const auto& r : frame->store().Records()) EXPECT_TRUE(ids.insert(r->Id).second) << "Id " << r->Id << " twice";
    for (const auto& [id, url] : importedIds) {
        const TransactionRecord* found = frame->store().FindTransactionById(id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Url, url) << "Id " << id << " still names the imported transaction";
    }

    // From the ribbon's Session drop-down over the session: the user is asked
    // first, then the dump replaces it.
    ASSERT_TRUE(frame->RunCommand(kCmdToggleCapture));
    ASSERT_TRUE(frame->IsCapturePaused());
    prompts.folderAnswers.assign({dump});
    prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
    test::PickRibbonMenuItem(*frame, 32836, kCmdImportLogs);
    ASSERT_EQ(prompts.boxes.size(), 1u) << "no question before the session is replaced";
    EXPECT_TRUE(prompts.folderAnswers.empty()) << "the folder was never asked for";
    ASSERT_TRUE(Pump([&] { return ShownRows() == 2; }, 10s)) << ShownRows() << " rows after the second import";
    EXPECT_EQ(ShownUrls(), (std::vector<std::string>{base + "/hello?dumped-1", base + "/hello?dumped-2"}));
}

// `text` as gzip, then in chunks of 40 bytes: the form real archives keep.
std::string ChunkedGzip(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string gzip(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(gzip.data());
    z.avail_out = static_cast<uInt>(gzip.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    gzip.resize(z.total_out);
    deflateEnd(&z);
    std::string out;
    for (size_t at = 0; at < gzip.size(); at += 40) {
        const size_t n = std::min<size_t>(40, gzip.size() - at);
        char line[16];
        std::snprintf(line, sizeof line, "%zx\r\n", n);
        out += line + gzip.substr(at, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// A SAZ response kept chunked and gzip-encoded is read decoded: the response
// view shows the JSON, the find and MCP's search see its text, and
// get_transaction hands it out as text.
TEST_F(ImportFrameRoad, AChunkedGzipSazResponseIsReadDecoded) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string json = "{\"users\": [\"ann\", \"bob\"], \"marker\": \"decoded-saz-text\"}";
    const std::string wire = ChunkedGzip(json);
    const test::ArchiveFolder folder;
    ASSERT_TRUE(test::MakeArchiveOf(
        folder, "gzip.saz",
        {{"raw/01_c.txt", "GET http://saz.test/api/users HTTP/1.1\r\nHost: saz.test\r\nAccept-Encoding: gzip\r\n\r\n"},
         {"raw/01_s.txt", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                          "Content-Encoding: gzip\r\n\r\n" + wire}}));
    prompts.openAnswers.assign({std::vector<std::string>{folder.File("gzip.saz")}});
    ASSERT_TRUE(frame->RunCommand(kCmdImportSaz));
    ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.back();
    ASSERT_TRUE(Pump([&] { return ShownRows() == 1; }, 10s)) << ShownRows();
    CGridControl& grid = *frame->Grid(kOutgoingGrid);
    TransactionRecord* record = grid.RecordAt(0);
    ASSERT_NE(record, nullptr);

    grid.FocusRow(0);
    auto* responseView = dynamic_cast<CPaneHttpView*>(frame->GetPane(kResponsePaneId));
    ASSERT_NE(responseView, nullptr);
    EXPECT_TRUE(Pump([&] { return test::ShownRawText(*responseView).find(json) != std::string::npos; }, 10s))
        << test::ShownRawText(*responseView);
    EXPECT_TRUE(test::ShowsTab(*responseView, kTabJson)) << "the JSON tab is offered";
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-saz-gzip-decoded"));

    EXPECT_TRUE(grid.FindNext("decoded-saz-text", FindScope::ContentOnly, false, false));
    Json::Value found = SearchTransactions(frame->store().Records(), ParseMcpJson(R"({"query":"decoded-saz-text"})").value());
    EXPECT_EQ(found["returned"].asInt(), 1) << ToCompactJson(found);

    McpToolResult got = GetTransactionTool(
        record, ParseMcpJson("{\"id\":" + std::to_string(record->Id) + "}").value(),
        [](uint32_t, const std::string&, const McpBodyPieces&) { return std::string(); });
    ASSERT_FALSE(got.failed) << got.errorText;
    const Json::Value& body = got.structuredContent["body"];
    EXPECT_TRUE(body["isText"].asBool()) << ToCompactJson(got.structuredContent);
    EXPECT_EQ(body["content"].asString(), json);
    EXPECT_EQ(record->Response.ContentSizeRaw, static_cast<int>(wire.size())) << "the archive's bytes";
    EXPECT_EQ(record->Response.ContentSizeUnzip, static_cast<int>(json.size()));
}

TEST_F(ImportFrameRoad, WizardPublishesTheImportedRulesAndSavedRequests) {
    MakeInstallation();
    if (HasFatalFailure()) return;
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    const size_t profilesBefore = Rules().Catalog.Profiles.size();
    const std::string activeBefore = Rules().Catalog.ActiveId;
    test::ScopedEnv homeEnv("HOME", home.path());

    std::vector<std::string> files;
    std::vector<uint32_t> ordinals;
    bool pendingSeen = false;
    bool wizardCommandOff = false;
    WizardScript script([&](CFiddlerClassicImportDlg& wizard) {
        for (long i = 0; i < wizard.sourceList()->GetItemCount(); ++i)
            files.push_back(wizard.sourceList()->GetItemText(i, 0).utf8_string());
        for (const ImportSource& source : wizard.model().Sources()) ordinals.push_back(source.Ordinal);
        EXPECT_TRUE(test::KeepScreenshot(wizard.GetHostDialog(), "main-frame-fiddler-import-wizard"));
        EXPECT_GT(test::BrightPixels(&wizard, 100), 0u);
        ClickImportInPlace(wizard);
        // Until the service has answered the import is pending: the other
        // import routes refuse, and the wizard's command is off.
        pendingSeen = frame->ImportPending();
        wizardCommandOff = !frame->Commands().StateOf(kCmdFiddlerClassicImport).enabled;
        prompts.openAnswers.assign({std::vector<std::string>{CORVANE_HAR_FIXTURE}});
        frame->RunCommand(kCmdImportHar);
        return true;
    });
    ASSERT_TRUE(frame->Commands().StateOf(kCmdFiddlerClassicImport).enabled);
    ASSERT_TRUE(frame->RunCommand(kCmdFiddlerClassicImport));
    ASSERT_TRUE(script.done);
    EXPECT_EQ(files, (std::vector<std::string>{home / "Documents/Fiddler2/AutoResponder.xml",
                                               home / "Documents/Fiddler2/Captures/Requests/ComposerHistory.raz"}));
    EXPECT_EQ(ordinals, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(pendingSeen);
    EXPECT_TRUE(wizardCommandOff);
    EXPECT_EQ(prompts.errors, std::vector<std::string>{kImportBusyText});
    EXPECT_EQ(frame->store().size(), 0u) << "the refused HAR import left the session alone";
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes.back().text, "Imported 2 rules and 1 request from Fiddler Classic.");
    EXPECT_EQ(prompts.boxes.back().icon, gui::BoxIcon::Information);
    EXPECT_FALSE(frame->ImportPending());
    EXPECT_EQ(OfferState(), kFiddlerImportOfferImported);

    // The store and settings.xml hold the new profile, active, with the rules
    // disabled, and the saved request merged into the existing ones.
    const RulesCatalog saved = SavedCatalog();
    for (const RulesCatalog* catalog : {static_cast<const RulesCatalog*>(&Rules().Catalog), &saved}) {
        ASSERT_EQ(catalog->Profiles.size(), profilesBefore + 1);
        const RulesProfile* active = catalog->ActiveProfile();
        ASSERT_NE(active, nullptr);
        EXPECT_NE(catalog->ActiveId, activeBefore);
        EXPECT_EQ(active->Name, "Fiddler Rules");
        ASSERT_EQ(active->AutoResponderRules.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(active->AutoResponderRules[i].Name, "Fiddler AutoResponder 1." + std::to_string(i + 1));
            EXPECT_EQ(active->AutoResponderRules[i].Enabled, 0);
        }
        const auto request = std::find_if(catalog->SavedRequests.begin(), catalog->SavedRequests.end(),
                                          [](const SavedRequest& r) { return r.Url == "http://api.test/items"; });
        ASSERT_NE(request, catalog->SavedRequests.end());
        EXPECT_EQ(request->Method, "POST");
        EXPECT_EQ(request->Content, "ab");
    }
}

TEST_F(ImportFrameRoad, WizardImportIsRefusedWhenTheCatalogChangedAfterThePlan) {
    MakeInstallation();
    if (HasFatalFailure()) return;
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    test::ScopedEnv homeEnv("HOME", home.path());
    const uint64_t revision = Rules().Catalog.CatalogRevision;
    const std::string activeBefore = Rules().Catalog.ActiveId;

    // The plan is made when the wizard opens; a profile is then created and
    // accepted by the service before Import is pressed.
    bool edited = false;
    int looks = 0;
    WizardScript script([&](CFiddlerClassicImportDlg& wizard) {
        if (!edited) {
            edited = true;
            EXPECT_TRUE(frame->ShellCommandHandlers()->Rules().CreateRulesProfile("Edited").Changed);
            return false;
        }
        if (Rules().Catalog.CatalogRevision == revision) {
            if (++looks < 500) return false;
            ADD_FAILURE() << "the service did not accept the edited catalog";
            wizard.OnCancel();
            return true;
        }
        PressImport(wizard);
        return true;
    });
    ASSERT_TRUE(frame->RunCommand(kCmdFiddlerClassicImport));
    ASSERT_TRUE(script.done);
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes.back().text, "The import failed. The existing data was kept.");
    EXPECT_EQ(prompts.boxes.back().icon, gui::BoxIcon::Error);
    EXPECT_FALSE(frame->ImportPending());
    EXPECT_EQ(OfferState(), std::nullopt) << "from the command only an import answers the offer";
    const RulesCatalog saved = SavedCatalog();
    for (const RulesCatalog* catalog : {static_cast<const RulesCatalog*>(&Rules().Catalog), &saved}) {
        EXPECT_EQ(catalog->ActiveId, activeBefore);
        std::vector<std::string> names;
        for (const RulesProfile& profile : catalog->Profiles) names.push_back(profile.Name);
        EXPECT_NE(std::find(names.begin(), names.end(), "Edited"), names.end());
        EXPECT_EQ(std::find(names.begin(), names.end(), "Fiddler Rules"), names.end());
    }
}

// An import with rules and sessions handed to the frame as the wizard hands
// it: the sessions wait for the service's answer to the new profile and then
// replace the session; settings.xml holds the profile.
TEST_F(ImportFrameRoad, SessionsOfAnImportWithRulesEnterOnlyOnceTheServiceAccepted) {
    MakeInstallation();
    if (HasFatalFailure()) return;
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    const test::ArchiveFolder folder;
    ASSERT_TRUE(test::MakeArchiveOf(folder, "one.saz",
                                    {{"raw/1_c.txt", "GET http://saz.test/one HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
                                     {"raw/1_s.txt", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}));
    ImportRequest request;
    request.RequestSerial = 7;
    request.Sources = {{1, static_cast<uint32_t>(ImportSourceKind::Saz), 1, folder.File("one.saz")},
                       {2, static_cast<uint32_t>(ImportSourceKind::AutoResponderXml), 1,
                        home / "Documents/Fiddler2/AutoResponder.xml"}};
    request.RulesDestinationMode = 1;
    request.NewProfileName = kWizardProfileName;
    ImportDestinationSnapshot::Capture(Rules().Catalog).MoveInto(request);
    ImportResult result;
    ImportBudget budget;
    RunImportPipeline(result, request, Rules().Catalog, budget);
    ASSERT_EQ(result.Status, ImportStatus::Ok);
    const std::shared_ptr<const ImportPlan> plan = result.Plan;
    ASSERT_EQ(plan->Sessions.size(), 1u);

    ASSERT_TRUE(frame->StartImportApply(plan, std::move(result), nullptr));
    EXPECT_TRUE(frame->ImportPending());
    EXPECT_EQ(frame->store().size(), 0u) << "not before the service has answered";
    // A second import is refused while the first waits.
    EXPECT_FALSE(frame->StartImportApply(plan, ImportResult{}, nullptr));

    ASSERT_TRUE(Pump([&] { return !frame->ImportPending(); }, 10s));
    ASSERT_TRUE(Pump([&] { return ShownRows() == 1; }, 5s));
    EXPECT_EQ(ShownUrls(), std::vector<std::string>{"http://saz.test/one"});
    const RulesCatalog saved = SavedCatalog();
    ASSERT_NE(saved.ActiveProfile(), nullptr);
    EXPECT_EQ(saved.ActiveProfile()->Name, "Fiddler Rules");
    EXPECT_EQ(Rules().Catalog.ActiveId, saved.ActiveId);
}

// The offer bar comes up once the certificate was installed in this run, and
// its Import button opens the wizard; cancelling it marks the offer as seen.
// The close button does the same, and a seen or used offer is not shown.
TEST_F(ImportFrameRoad, OfferBarAfterTheCertificateInstallIsShownUntilAnswered) {
    test::ScopedEnv homeEnv("HOME", home.path());
    OpenFrameUntilTheOffer();
    if (HasFatalFailure()) return;
    CFiddlerImportMessageBar* bar = frame->FiddlerImportOfferBar();
    ASSERT_EQ(bar->ButtonCount(), 2u);
    EXPECT_EQ(bar->ButtonAt(0).id, kFiddlerImportCommand);
    EXPECT_EQ(bar->ButtonAt(0).caption, "Import");
    EXPECT_EQ(bar->ButtonAt(1).id, kMessageBarCloseId);
    const bool dark = GetAppTheme() == kThemeDark;
    const MessageBarColors colors = GetMessageBarColors(GetAppTheme());
    wxColour seen = test::WaitForPixel(bar, [](wxSize) { return wxPoint(2, 2); }, gui::ToColour(colors.background));
    EXPECT_EQ(gui::FromColour(seen), colors.background) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    const wxRect import = bar->ButtonRect(0);
    seen = test::WaitForPixel(bar, [&](wxSize) { return wxPoint(import.x + 2, import.y + 2); },
                              gui::ToColour(HtmlColor(0x4C7AB5)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x4C7AB5)) << "the Import button in the primary colour";
    EXPECT_TRUE(test::ShowsColour(bar, gui::ToColour(dark ? HtmlColor(0xE6EDF5) : HtmlColor(0x1F2933))))
        << "the offer's text";
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-fiddler-import-offer"));
    EXPECT_EQ(OfferState(), std::nullopt) << "showing the bar answers nothing";

    // The theme switch recolours the shown offer and its text.
    ASSERT_TRUE(frame->RunCommand(dark ? kCmdLightTheme : kCmdDarkTheme));
    const MessageBarColors switched = GetMessageBarColors(GetAppTheme());
    seen = test::WaitForPixel(bar, [](wxSize) { return wxPoint(2, 2); }, gui::ToColour(switched.background));
    EXPECT_EQ(gui::FromColour(seen), switched.background) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(test::ShowsColour(bar, gui::ToColour(dark ? HtmlColor(0x1F2933) : HtmlColor(0xE6EDF5))))
        << "the offer's text in the new theme";
    EXPECT_TRUE(test::KeepScreenshot(frame, "main-frame-fiddler-import-offer-switched"));

    // Import opens the wizard from the offer; cancelled, the offer was seen.
    bool wizardOpened = false, barHiddenMeanwhile = false;
    WizardScript cancel([&](CFiddlerClassicImportDlg& wizard) {
        wizardOpened = true;
        // Another chance to offer (a start-up timer, a bar closed) while
        // the wizard is up shows nothing.
        EXPECT_TRUE(frame->OfferFiddlerClassicImport());
        barHiddenMeanwhile = !OfferShown();
        EXPECT_EQ(wizard.sourceList()->GetItemCount(), 2);
        wizard.OnCancel();
        return true;
    });
    ClickOffer(0);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(wizardOpened);
    EXPECT_TRUE(barHiddenMeanwhile) << "the bar gives way to the wizard";
    EXPECT_FALSE(OfferShown());
    EXPECT_EQ(OfferState(), kFiddlerImportOfferDeclined);

    // A seen, used or unknown answer keeps the bar away; an unanswered one
    // (0) brings it back, and its close button marks it as seen.
    for (int stored : {1, 2, 5}) {
        SCOPED_TRACE(stored);
        SetOfferState(stored);
        EXPECT_TRUE(frame->OfferFiddlerClassicImport());
        EXPECT_FALSE(OfferShown());
        EXPECT_EQ(OfferState(), stored);
    }
    SetOfferState(0);
    EXPECT_TRUE(frame->OfferFiddlerClassicImport());
    ASSERT_TRUE(OfferShown());
    ClickOffer(1);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(OfferShown());
    EXPECT_EQ(OfferState(), kFiddlerImportOfferDeclined);
    EXPECT_TRUE(prompts.errors.empty());
}

// An import made from the offer bar is remembered as such.
TEST_F(ImportFrameRoad, ImportFromTheOfferBarIsRemembered) {
    test::ScopedEnv homeEnv("HOME", home.path());
    OpenFrameUntilTheOffer();
    if (HasFatalFailure()) return;

    WizardScript script([&](CFiddlerClassicImportDlg& wizard) {
        PressImport(wizard);
        return true;
    });
    ClickOffer(0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(script.done);
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes.back().text, "Imported 2 rules and 1 request from Fiddler Classic.");
    EXPECT_EQ(OfferState(), kFiddlerImportOfferImported);
    EXPECT_FALSE(OfferShown());
    // Answered: a later chance to offer shows nothing.
    EXPECT_TRUE(frame->OfferFiddlerClassicImport());
    EXPECT_FALSE(OfferShown());
}

}  // namespace
}  // namespace corvane::e2e
