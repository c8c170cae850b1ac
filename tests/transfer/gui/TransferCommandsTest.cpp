// The frame's import and export commands over scripted prompts and a host
// standing in for the frame: what is asked, what is written, what the
// session becomes, and what the user is told when something fails.

#include "ui/transfer/gui/TransferCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/base/DiagnosticSink.h"
#include "rules/RulesCatalog.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"
#include "transfer/export/ExportFixtures.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/model/capture/HttpReaderEvents.h"
#include "ui/transfer/ApiLogImport.h"

namespace corvane {
namespace {

using gui::BoxAnswer;
using test::ScriptedPrompts;

class CountingEvents final : public HttpReaderEvents {
public:
    std::vector<std::string> urls;
    void OnFilteredOut(int, int, const std::string&, uint64_t) override {}
    void OnTransactionModified(uint32_t) override {}
    void OnConnectionInfo(const ConnectionInfoMessage&) override {}
    void OnNewTransaction(const NewRequestMessage& m) override { urls.push_back(m.Url); }
    void OnRequestData(uint32_t, int, const uint8_t*, int, int64_t) override {}
    void OnResponse(const ResponseMessage&) override {}
    void OnResponseData(uint32_t, int, const uint8_t*, int, int64_t) override {}
    void OnGrpcMessage(const GrpcMessagePartMessage&) override {}
    void OnWebSocketFrame(const WebSocketFramePartMessage&) override {}
    void OnSseEvent(const SseEventMessage&) override {}
    void OnSseSummary(const SseSummaryMessage&) override {}
    void OnSseFinalState(const SseFinalStateMessage&) override {}
};

class FakeHost final : public TransferCommandHost {
public:
    FakeHost() {
        catalog.ResetToSingleProfile("Default");
        // Captured out of send order: 4 was sent first.
        fixture.Add(exporttest::MakeRecord(2, "http://h.test/api/items", "application/json", "{\"a\":1}", "q=1"));
        fixture.Add(exporttest::MakeRecord(3, "http://h.test/empty", "", ""));
        fixture.Add(exporttest::MakeRecord(4, "http://h.test/first", "text/plain", "early"));
        fixture.records[2]->Timings.sendStart = 1;
        fixture.Populate();
        window.WindowStart = 1000;
    }
    bool ImportBusy() const override { return busy; }
    bool StoreHasRecords() const override { return hasRecords; }
    const RulesCatalog& Catalog() const override { return catalog; }
    uint64_t NextImportSerial() override { return ++serial; }
    void ReplaceSession(std::vector<std::unique_ptr<HttpTransaction>> transactions) override {
        replaced = std::move(transactions);
        ++replacements;
    }
    void BeginLogImport() override { log.push_back("begin"); }
    HttpReaderEvents& CaptureEvents() override { return events; }
    void EndLogImport() override { log.push_back("end"); }
    const TrafficGrid* ActiveGrid() const override { return &fixture.grid; }
    std::vector<const RowEntry*> ChosenRows() const override { return fixture.grid.GetAllTransactions(); }
    std::vector<const TransactionRecord*> ChosenRecords() const override { return fixture.Pointers(); }
    const SessionTrafficWindow* TimeOrigin() const override { return &window; }
    // A stop signal that comes once the command has asked `stopAfter` times
    // (an import's workers ask too, from their own threads).
    bool StopRequested() const override { return stopAfter >= 0 && stopAsks++ >= stopAfter; }
    // The parts of long work the commands say they run, as they begin and end.
    void BeginLongWork(const std::string& verb, const std::string& unit, uint64_t total) override {
        work.push_back("begin " + verb + " / " + unit + " / " + std::to_string(total));
    }
    void EndLongWork() override { work.push_back("end"); }
    std::vector<std::string> work;

    int stopAfter = -1;
    mutable std::atomic<int> stopAsks = 0;
    RulesCatalog catalog;
    exporttest::GridFixture fixture;
    SessionTrafficWindow window;
    bool busy = false;
    bool hasRecords = false;
    uint64_t serial = 0;
    int replacements = 0;
    std::vector<std::unique_ptr<HttpTransaction>> replaced;
    std::vector<std::string> log;
    CountingEvents events;
};

const std::string kHar = std::string(CORVANE_TRANSFER_TEST_DIR) + "/har/chrome_devtools.har";
// That export holds one entry of a request the browser blocked (status 0).
const std::string kHarLeftOut = "Some entries were not imported:\nchrome_devtools.har, entry 4: not a complete, valid HAR entry.";

TEST(TransferCommandsTest, SessionImportAsksReplacesOrSaysWhy) {
    // Past the size limit (sparse: refused on its size before a byte is read).
    test::TempDir dir;
    const std::string big = dir / "big.har";
    test::WriteFile(big, "");
    std::filesystem::resize_file(big, 65u << 20);
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> picked;
        bool busy, hasRecords;
        BoxAnswer confirm;
        int replacements;
        size_t sessions;
        std::vector<std::string> boxes;
    } cases[] = {
        {"cancelled picker", std::nullopt, false, true, BoxAnswer::Ok, 0, 0, {}},
        {"empty session", std::vector<std::string>{kHar}, false, false, BoxAnswer::Ok, 1, 3, {kHarLeftOut}},
        {"confirmed", std::vector<std::string>{kHar}, false, true, BoxAnswer::Ok, 1, 3,
         {kReplaceSessionQuestion, kHarLeftOut}},
        {"declined", std::vector<std::string>{kHar}, false, true, BoxAnswer::Cancel, 0, 0, {kReplaceSessionQuestion}},
        {"busy", std::vector<std::string>{kHar}, true, false, BoxAnswer::Ok, 0, 0,
         {"Another import is in progress. Try again when it has completed."}},
        // Each file's entry left out is named on a line of its own.
        {"two files", std::vector<std::string>{kHar, kHar}, false, false, BoxAnswer::Ok, 1, 6,
         {"Some entries were not imported:\nchrome_devtools.har, entry 4: not a complete, valid HAR entry.\n"
          "chrome_devtools.har, entry 4: not a complete, valid HAR entry."}},
        {"not a HAR", std::vector<std::string>{"/nonexistent/x.har"}, false, false, BoxAnswer::Ok, 0, 0,
         {"The selected sessions could not be imported. Choose valid session archives (*.saz) or HAR files "
          "(*.har)."}},
        // Beside a file that is read, one a limit refuses is left out and named.
        {"one file too large", std::vector<std::string>{kHar, big}, false, false, BoxAnswer::Ok, 1, 3,
         {kHarLeftOut + "\nbig.har was not imported: it is larger than 64 MiB, the most one import takes."}},
        // A file a limit refuses: the box names the limit and its figure.
        {"too large", std::vector<std::string>{big}, false, false, BoxAnswer::Ok, 0, 0,
         {"The selected sessions could not be imported. Choose valid session archives (*.saz) or HAR files "
          "(*.har).\n\nbig.har was not imported: it is larger than 64 MiB, the most one import takes."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.busy = c.busy;
        host.hasRecords = c.hasRecords;
        ScriptedPrompts prompts;
        prompts.openAnswers.push_back(c.picked);
        prompts.boxAnswer = c.confirm;
        EXPECT_TRUE(HandleTransferCommand(kCmdImportHar, host, prompts));
        ASSERT_EQ(prompts.pickers.size(), 1u);
        EXPECT_EQ(prompts.pickers[0].types.at(0).patterns, "*.har");
        std::vector<std::string> boxes;
        for (const auto& b : prompts.boxes) boxes.push_back(b.text);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(host.replacements, c.replacements);
        EXPECT_EQ(host.replaced.size(), c.sessions);
    }
    FakeHost host;
    ScriptedPrompts prompts;
    HandleTransferCommand(kCmdImportSaz, host, prompts);
    EXPECT_EQ(prompts.pickers.at(0).types.at(0).patterns, "*.saz");
}

// A browser's HAR with a WebSocket connection: its HTTP entries make the
// session and the box after the import names the WebSocket entry left out.
TEST(TransferCommandsTest, AHarsWebSocketEntryIsNamedAsLeftOut) {
    const std::string har = std::string(CORVANE_TRANSFER_TEST_DIR) + "/har/chromium_websocket.har";
    FakeHost host;
    ScriptedPrompts prompts;
    prompts.openAnswers.push_back(std::vector<std::string>{har});
    EXPECT_TRUE(HandleTransferCommand(kCmdImportHar, host, prompts));
    EXPECT_EQ(host.replacements, 1);
    ASSERT_EQ(host.replaced.size(), 2u) << "the page and its script";
    ASSERT_EQ(prompts.boxes.size(), 1u);
    const std::string& text = prompts.boxes[0].text;
    EXPECT_NE(text.find("chromium_websocket.har, entry 3: "), std::string::npos) << text;
    EXPECT_NE(text.find("WebSocket connection (ws:// or wss://)"), std::string::npos) << text;

}

// One logged transaction, http://h.test/logged, in the service's dump layout
// under `folder`.
void WriteLogDump(const std::string& folder) {
    std::filesystem::create_directories(folder + "/2026-12-14/01 PM/0");
    const std::string set = folder + "/2026-12-14/01 PM/0/7";
    exporttest::WriteFile(set + "_details.txt", "Url: http://h.test/logged\r\n");
    exporttest::WriteFile(set + "_request_header.txt", "GET /logged HTTP/1.1\r\nHost: h.test\r\n\r\n");
}

TEST(TransferCommandsTest, LogImportFromTheChosenFolder) {
    test::TempDir dump;
    WriteLogDump(dump.path());
    test::TempDir empty;

    FakeHost host;
    host.hasRecords = true;
    ScriptedPrompts prompts;
    prompts.folderAnswers.push_back(dump.path());
    HandleTransferCommand(kCmdImportLogs, host, prompts);
    EXPECT_EQ(prompts.boxes.size(), 1u);  // the confirmation only
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(host.events.urls, std::vector<std::string>{"http://h.test/logged"});

    ScriptedPrompts declined;
    declined.boxAnswer = BoxAnswer::Cancel;
    FakeHost other;
    other.hasRecords = true;
    HandleTransferCommand(kCmdImportLogs, other, declined);
    EXPECT_TRUE(declined.pickers.empty());
    EXPECT_TRUE(other.log.empty());

    ScriptedPrompts nothing;
    nothing.folderAnswers.push_back(empty.path());
    FakeHost third;
    HandleTransferCommand(kCmdImportLogs, third, nothing);
    ASSERT_EQ(nothing.boxes.size(), 1u);
    EXPECT_EQ(nothing.boxes[0].text, ApiLogImportMessage(ApiLogImportOutcome::NoFilesFound));
    EXPECT_EQ(nothing.boxes[0].icon, gui::BoxIcon::Information);
}

// The diagnostic log's lines while it lives (an import's workers log too).
class LogLines final : public DiagnosticSink {
public:
    bool IsEnabled() override { return true; }
    void Append(std::string_view text) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(text);
    }
    bool Has(const std::string& line) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// An import that runs to its end says what it imported and how much, and
// its progress is a part of long work that ends with it.
TEST(TransferCommandsTest, AnImportThatRunsToItsEndIsLoggedWithWhatItTook) {
    test::TempDir dump;
    WriteLogDump(dump.path());
    LogLines log;
    const ScopedDiagnosticSink logging(log);

    FakeHost host;
    ScriptedPrompts prompts;
    prompts.folderAnswers.push_back(dump.path());
    HandleTransferCommand(kCmdImportLogs, host, prompts);
    EXPECT_TRUE(log.Has("The log import from " + dump.path() +
                        " ended: 1 of 1 file sets were imported, 0 could not be read whole."));
    EXPECT_EQ(host.work, (std::vector<std::string>{"begin Looking for logs in " + dump.path() + " / entries / 0",
                                                   "begin Importing logs / file sets / 1", "end", "end"}));

    FakeHost archive;
    ScriptedPrompts harPrompts;
    harPrompts.openAnswers.push_back(std::vector<std::string>{kHar});
    HandleTransferCommand(kCmdImportHar, archive, harPrompts);
    ASSERT_EQ(archive.replacements, 1);
    EXPECT_TRUE(log.Has("The import of " + kHar + " ended: " + std::to_string(archive.replaced.size()) +
                        " transactions replaced the session."));
    EXPECT_EQ(archive.work, (std::vector<std::string>{"begin Importing chrome_devtools.har /  / 0", "end"}));
}

TEST(TransferCommandsTest, DocumentExportsWriteWhatTheWritersGive) {
    struct Case {
        int command;
        const char* defaultName;
        const char* pattern;
    } cases[] = {{kCmdExportXml, "httpdata.xml", "*.xml"},
                 {kCmdExportJson, "httpdata.json", "*.json"},
                 {kCmdExportTsv, "httpdata.tsv", "*.tsv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultName);
        test::TempDir dir;
        FakeHost host;
        ScriptedPrompts prompts;
        prompts.saveAnswers.push_back(dir / "out");
        HandleTransferCommand(c.command, host, prompts);
        ASSERT_EQ(prompts.pickers.size(), 1u);
        EXPECT_EQ(prompts.pickers[0].defaultName, c.defaultName);
        ASSERT_EQ(prompts.pickers[0].types.size(), 2u);
        EXPECT_EQ(prompts.pickers[0].types[0].patterns, c.pattern);
        EXPECT_TRUE(prompts.errors.empty());
        const auto records = host.ChosenRecords();
        const auto rows = host.ChosenRows();
        Status direct = c.command == kCmdExportXml    ? ExportSessionXml(records, &host.window, dir / "direct")
                        : c.command == kCmdExportJson ? ExportSessionJson(records, &host.window, dir / "direct")
                                                      : ExportGridTsv(host.fixture.grid, rows, dir / "direct");
        ASSERT_TRUE(direct.ok());
        EXPECT_EQ(exporttest::ReadFile(dir / "out"), exporttest::ReadFile(dir / "direct"));

        // A folder that does not exist: the user is told, nothing is written.
        ScriptedPrompts failing;
        failing.saveAnswers.push_back(dir / "missing/out");
        HandleTransferCommand(c.command, host, failing);
        ASSERT_EQ(failing.errors.size(), 1u);
        EXPECT_NE(failing.errors[0].find("missing"), std::string::npos) << failing.errors[0];

        ScriptedPrompts cancelled;
        HandleTransferCommand(c.command, host, cancelled);
        EXPECT_TRUE(cancelled.boxes.empty());
    }
}

TEST(TransferCommandsTest, BodyFilesInSendOrderOrAsATree) {
    test::TempDir dir;
    FakeHost host;
    ScriptedPrompts prompts;
    prompts.folderAnswers.push_back(dir / "numbered");
    std::filesystem::create_directory(dir / "numbered");
    HandleTransferCommand(kCmdExportNumberedFiles, host, prompts);
    EXPECT_TRUE(prompts.errors.empty());
    // Named by the rows' "#"; the record without bodies has none.
    EXPECT_EQ(exporttest::ListTree(dir / "numbered"),
              (std::vector<std::string>{"[2_request]items.json", "[2_response]items.json", "[4_response]first.txt"}));
    EXPECT_EQ(exporttest::ReadFile(dir / "numbered/[4_response]first.txt"), "early");

    ScriptedPrompts tree;
    tree.folderAnswers.push_back(dir / "tree");
    std::filesystem::create_directory(dir / "tree");
    HandleTransferCommand(kCmdExportFileTree, host, tree);
    EXPECT_TRUE(tree.errors.empty());
    EXPECT_EQ(exporttest::ListTree(dir / "tree"),
              (std::vector<std::string>{"h.test", "h.test/[response]first.txt", "h.test/api",
                                        "h.test/api/[request]items.json", "h.test/api/[response]items.json"}));

    ScriptedPrompts missing;
    missing.folderAnswers.push_back(dir / "absent");
    HandleTransferCommand(kCmdExportFileTree, host, missing);
    EXPECT_FALSE(missing.errors.empty());

    // A body that cannot be written is named in the one box shown; the
    // others are written.
    std::filesystem::create_directory(dir / "planted");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "planted/[4_response]first.txt");
    ScriptedPrompts planted;
    planted.folderAnswers.push_back(dir / "planted");
    HandleTransferCommand(kCmdExportNumberedFiles, host, planted);
    ASSERT_EQ(planted.errors.size(), 1u);
    EXPECT_EQ(planted.errors[0].rfind("1 body was not written to \"" + (dir / "planted") + "\" (2 written):", 0), 0u)
        << planted.errors[0];
    EXPECT_NE(planted.errors[0].find("\n#4 response body of http://h.test/first: "), std::string::npos)
        << planted.errors[0];
    EXPECT_EQ(exporttest::ReadFile(dir / "planted/[2_response]items.json"), "{\"a\":1}");
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

// A stop signal during an export: it ends between two files, each file
// written holds its whole body, and no box is raised nor workbook opened
// while the program ends.
TEST(TransferCommandsTest, AStopCutsAnExportShortBetweenFiles) {
    test::TempDir dir;
    FakeHost host;
    host.stopAfter = 1;  // after the first record
    ScriptedPrompts prompts;
    prompts.folderAnswers.push_back(dir / "numbered");
    std::filesystem::create_directory(dir / "numbered");
    HandleTransferCommand(kCmdExportNumberedFiles, host, prompts);
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(exporttest::ListTree(dir / "numbered"), (std::vector<std::string>{"[4_response]first.txt"}));
    EXPECT_EQ(exporttest::ReadFile(dir / "numbered/[4_response]first.txt"), "early");

    test::ScopedEnv tmp("TMPDIR", dir / "tmp");
    std::filesystem::create_directory(dir / "tmp");
    FakeHost stopped;
    stopped.stopAfter = 0;
    ScriptedPrompts workbook;
    HandleTransferCommand(kCmdExportExcel, stopped, workbook);
    EXPECT_TRUE(workbook.errors.empty());
    EXPECT_TRUE(workbook.opened.empty()) << "a workbook opened while the program ends";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "tmp"))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " is left";
}

// A stop signal during an import or a whole-file export: the import
// replaces nothing and the export leaves no file, and no box is raised while
// the program ends.
TEST(TransferCommandsTest, AStopCutsAnImportOrADocumentExportShort) {
    test::TempDir dir;
    WriteLogDump(dir / "dump");
    struct Case {
        const char* name;
        int command;
        int stopAfter;  // asks before the stop comes
    } cases[] = {
        {"HAR import", kCmdImportHar, 1},
        {"log import", kCmdImportLogs, 0},
        {"XML export", kCmdExportXml, 1},
        {"JSON export", kCmdExportJson, 1},
        {"TSV export", kCmdExportTsv, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.stopAfter = c.stopAfter;
        ScriptedPrompts prompts;
        prompts.openAnswers.push_back(std::vector<std::string>{kHar});
        prompts.folderAnswers.push_back(dir / "dump");
        prompts.saveAnswers.push_back(dir / "out");
        EXPECT_TRUE(HandleTransferCommand(c.command, host, prompts));
        EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes.front().text;
        EXPECT_EQ(host.replacements, 0);
        EXPECT_TRUE(host.events.urls.empty()) << "a log file set delivered after the stop";
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << "an export cut short is left";
        EXPECT_GT(host.stopAsks.load(), c.stopAfter);
    }
}

TEST(TransferCommandsTest, WorkbookIsHandedToTheDesktop) {
    test::TempDir dir;
    test::ScopedEnv tmp("TMPDIR", dir.path());
    FakeHost host;
    ScriptedPrompts prompts;
    HandleTransferCommand(kCmdExportExcel, host, prompts);
    EXPECT_TRUE(prompts.errors.empty());
    ASSERT_EQ(prompts.opened.size(), 1u);
    EXPECT_EQ(prompts.opened[0].rfind(dir.path() + "/", 0), 0u) << prompts.opened[0];
    EXPECT_TRUE(std::filesystem::is_regular_file(prompts.opened[0]));

    ScriptedPrompts noProgram;
    noProgram.openSucceeds = false;
    HandleTransferCommand(kCmdExportExcel, host, noProgram);
    ASSERT_EQ(noProgram.errors.size(), 1u);
    ASSERT_EQ(noProgram.opened.size(), 1u);
    EXPECT_NE(noProgram.errors[0].find(noProgram.opened[0]), std::string::npos) << noProgram.errors[0];

    EXPECT_FALSE(HandleTransferCommand(1, host, prompts));
}

}  // namespace
}  // namespace corvane
