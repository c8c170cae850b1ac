// Live capture goes on after a load or an import, whatever clock the loaded
// transactions were timed by: the real frame beside the real service loads
// each kind of file a user brings (an archive whose sessions carry timers, a
// browser recording, a session saved on a machine that had run longer than
// this one, a folder of the service's logs), Start Capture is pressed on the
// ribbon, and a request sent through the proxy becomes a row beside the
// loaded ones, with an Id none of them holds and an offset that counts from
// the loaded session. A live exchange still under way when the load replaced
// the session keeps a row of its own, whatever numbers the file gave.

// First: its enum's Status must be seen before the result type's.
#include "rules/GridField.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FrameInput.h"
#include "e2e/FrameRoad.h"
#include "platform/base/Clock.h"
#include "shell/MenuInput.h"
#include "tests/transfer/ArchiveFixtures.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/model/SessionFile.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/transfer/gui/TransferCommands.h"

namespace corvane::e2e {
namespace {

// The ribbon's Session button, whose menu holds Save Session.
constexpr int kSessionMenuButton = 32836;

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Hours past this machine's counter: a session timed by a machine that had
// been up much longer, or by a calendar.
int64_t LaterThanNow(int64_t hours) { return PerformanceCounterMs() + hours * 3'600'000; }

class LiveAfterLoadRoad : public CurlFrameRoad {
protected:
    void SetUp() override {
        CurlFrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        origin_ = Keep(Spawn({"/usr/bin/python3", CORVANE_ORIGIN_SERVER}));
        unsigned h = 0, hs = 0, h2 = 0;
        ASSERT_EQ(std::sscanf(ReadLine(origin_.out, 30s).c_str(), "ports %u %u %u", &h, &hs, &h2), 3);
        http_ = static_cast<uint16_t>(h);
        startedMs_ = PerformanceCounterMs();
    }

    // An import picked from the left pane's pop-up where it is drawn.
    void PressImport(int command) { test::PressLeftPaneItem(*frame, command); }

    int CurlThroughProxy(const std::string& url) {
        std::atomic<int> code{-2};
        std::thread t([&] {
            code = RunProgram({"curl", "-sS", "-o", "/dev/null", "--max-time", "60", "-x", proxyUrl(), url}).code;
        });
        Pump([&] { return code.load() != -2; }, 90s);
        t.join();
        return code.load();
    }

    // The loaded rows are in; capture is started from its ribbon button and a
    // live request through the proxy becomes a row of its own.
    void ExpectLiveRowAfter(size_t loaded, const std::string& what) {
        if (HasFatalFailure()) return;  // the load was never started
        CGridControl& list = Outgoing();
        ASSERT_TRUE(Pump([&] { return frame->store().size() == loaded && !frame->ImportPending(); }, 60s))
            << what << ": " << frame->store().size() << " records, " << prompts.errors.size() << " errors"
            << (prompts.errors.empty() ? "" : ": " + prompts.errors.back());
        ASSERT_TRUE(frame->IsCapturePaused()) << "a load leaves capture paused";
        const SessionTrafficWindow& window = frame->store().TrafficWindow();
        const int64_t span = window.WindowEnd - window.WindowStart;
        std::set<uint32_t> loadedIds;
        for (const auto& record : frame->store().Records()) loadedIds.insert(record->Id);

        test::ClickRibbon(*frame, kCmdStartCapture);
        ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 10s)) << "Start Capture took";
        const std::string url = "http://127.0.0.1:" + std::to_string(http_) + "/hello?live-after-" + what;
        ASSERT_EQ(CurlThroughProxy(url), 0);
        int row = -1;
        const bool shown = Pump(
            [&] {
                for (int i = 0; i < list.ShownRowCount(); ++i)
                    if (const TransactionRecord* r = list.RecordAt(i); r && r->Url == url) row = i;
                return row >= 0;
            },
            30s);
        EXPECT_TRUE(test::KeepScreenshot(frame, "live-after-" + what));
        ASSERT_TRUE(shown) << "the live request never became a row after the " << what << " (the store refused "
                           << frame->store().RefusedRequests() << " requests)";
        EXPECT_EQ(frame->store().RefusedRequests(), 0);
        const TransactionRecord* live = list.RecordAt(row);
        EXPECT_EQ(loadedIds.count(live->Id), 0u) << "the live record's Id " << live->Id << " is a loaded one's";
        EXPECT_EQ(frame->store().size(), loaded + 1);
        // Its offset counts from the session's start, which lies before it.
        EXPECT_GE(live->Timings.sendStart, frame->store().TrafficWindow().WindowStart);
        // And the Offset column means something: the loaded session's span
        // and the time since, not the time since boot.
        std::string offset = list.Traffic().GetCellText(list.Traffic().FindRecord(live->Id), GridField::Offset);
        std::erase(offset, ',');
        const double offsetMs = std::stod(offset) * 1000;
        EXPECT_GE(offsetMs, 0) << offset;
        EXPECT_LE(offsetMs, static_cast<double>(span + (PerformanceCounterMs() - startedMs_) + 1))
            << "the live row's offset after the " << what << " is " << offset << " s";
    }

    // A live exchange the origin holds open: an event stream fetched by curl,
    // or a WebSocket, through the proxy. Capture is on; it returns once the
    // exchange is a row with its first event or frame, and that row's record.
    const TransactionRecord* StartHeldExchange(bool webSocket) {
        if (frame->IsCapturePaused()) test::ClickRibbon(*frame, kCmdStartCapture);
        heldPath_ = webSocket ? "/ws/held" : "/events/held";
        const std::string origin = std::to_string(http_);
        const std::vector<std::string> argv =
            webSocket ? std::vector<std::string>{"/usr/bin/python3", CORVANE_ORIGIN_SERVER, "--ws-client",
                                                 std::to_string(proxyPort), origin, "--ws-path", heldPath_}
                      : std::vector<std::string>{"curl", "-sSN", "-o", "/dev/null", "--max-time", "400", "-x",
                                                 proxyUrl(), "http://127.0.0.1:" + origin + heldPath_};
        held_ = std::thread([this, argv] { heldResult_ = RunProgram(argv, 420s); });
        const TransactionRecord* live = nullptr;
        Pump(
            [&] {
                live = nullptr;
                for (const auto& record : frame->store().Records())
                    if (record->UrlPath == heldPath_ &&
                        (webSocket ? !record->Response.Blocks.empty() : !record->SseEvents.empty()))
                        live = record.get();
                return live != nullptr;
            },
            60s);
        return live;
    }

    // Lets the held exchange go on to its end and waits for its client.
    void ReleaseHeld() {
        EXPECT_EQ(RunProgram({"curl", "-sS", "--noproxy", "*", "-o", "/dev/null",
                              "http://127.0.0.1:" + std::to_string(http_) + "/release"},
                             60s)
                      .code,
                  0);
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            if (held_.joinable()) held_.join();
            done = true;
        });
        Pump([&] { return done.load(); }, 120s);
        waiter.join();
    }

    void TearDown() override {
        // A paused window does not take what the service captures, which
        // holds the released exchange back until it gives up on the reader.
        if (held_.joinable() && frame && frame->IsCapturePaused()) test::ClickRibbon(*frame, kCmdStartCapture);
        if (held_.joinable()) ReleaseHeld();
        CurlFrameRoad::TearDown();
    }

    // The live exchange under way, a load or an import whose numbers reach
    // its feed number and answered to replace the session, Start Capture,
    // and the origin lets the exchange end: the loaded row at its number is
    // as the file had it, and the live exchange is a row of its own with
    // every event it had.
    void ExpectHeldExchangeKeepsItsOwnRow(bool webSocket, const std::function<size_t(uint32_t)>& load) {
        const TransactionRecord* before = StartHeldExchange(webSocket);
        ASSERT_NE(before, nullptr) << "the held exchange never became a row";
        const uint32_t feedId = before->Id;
        const uint32_t liveId = before->Id;
        const size_t loaded = load(feedId);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Pump([&] { return frame->store().size() == loaded + 1 && !frame->ImportPending(); }, 60s))
            << frame->store().size() << " records, " << prompts.errors.size() << " errors"
            << (prompts.errors.empty() ? "" : ": " + prompts.errors.back());
        ASSERT_TRUE(frame->IsCapturePaused());
        test::ClickRibbon(*frame, kCmdStartCapture);
        ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 10s));
        ReleaseHeld();
        EXPECT_EQ(heldResult_.code, 0) << heldResult_.out;

        CGridControl& list = Outgoing();
        const TransactionRecord* live = nullptr;
        const TransactionRecord* target = nullptr;
        const bool ended = Pump(
            [&] {
                live = target = nullptr;
                for (int i = 0; i < list.ShownRowCount(); ++i) {
                    const TransactionRecord* r = list.RecordAt(i);
                    if (r && r->UrlPath == heldPath_) live = r;
                    if (r && r->UrlPath == "/collide-target") target = r;
                }
                if (!live) return false;
                // Every event or frame the origin sent: five events and the
                // stream's end, or "first", "last" and the close both ways.
                return webSocket ? live->Response.Blocks.size() == 3 && !live->Request.Blocks.empty()
                                 : live->SseEvents.size() == 5 && live->SseFinalResponseStateReceived != 0;
            },
            60s);
        EXPECT_TRUE(test::KeepScreenshot(frame, std::string("held-") + (webSocket ? "websocket" : "events")));
        EXPECT_EQ(list.ShownRowCount(), static_cast<int>(loaded + 1));
        ASSERT_NE(target, nullptr) << "the loaded row at the live exchange's number is gone";
        EXPECT_EQ(target->IsSse, 0);
        EXPECT_TRUE(target->SseEvents.empty());
        EXPECT_EQ(target->IsWebsocket, 0);
        EXPECT_EQ(target->StatusCode, "200");
        ASSERT_EQ(target->Response.Blocks.size(), 1u);
        EXPECT_EQ(target->Response.Blocks[0].View(), "loaded");
        ASSERT_NE(live, nullptr) << "the live exchange has no row of its own";
        EXPECT_TRUE(ended) << "the live row has " << live->SseEvents.size() << " events, "
                           << live->Response.Blocks.size() << " frames from the origin";
        EXPECT_EQ(live->Id, liveId);
        EXPECT_NE(live, target);
        if (webSocket) {
            EXPECT_EQ(live->Response.Blocks.at(0).View(), "first");
            EXPECT_EQ(live->Response.Blocks.at(1).View(), "last");
        } else {
            EXPECT_EQ(live->SseEvents.at(4).Data, "event 5");
        }
        EXPECT_EQ(frame->store().RefusedRequests(), 0);
    }

    uint16_t http_ = 0;
    // When the test began, before any load or import.
    int64_t startedMs_ = 0;

private:
    Child origin_;
    std::string heldPath_;
    std::thread held_;
    ProgramResult heldResult_;
};

// A saved session whose records are numbered 1 to `feedId` + 2, the one at
// `feedId` being "GET /collide-target".
std::string SessionReachingNumber(const std::string& dir, uint32_t feedId) {
    TransactionList saved;
    for (uint32_t id = 1; id <= feedId + 2; ++id) {
        auto t = std::make_unique<HttpTransaction>();
        t->Id = id;
        t->ClientId = id;
        t->IsClient = 1;
        t->App = "curl";
        const std::string path = id == feedId ? "/collide-target" : "/" + std::to_string(id);
        t->Url = "http://saved.test" + path;
        t->Request.HeaderText = "GET " + path + " HTTP/1.1\r\nHost: saved.test\r\n\r\n";
        t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n";
        t->Response.ContentSizeRaw = t->Response.ContentSizeUnzip = 6;
        t->Response.AddBlockCopy(1, "loaded", 6, 0);
        t->StatusCode = "200";
        t->Timings.sendStart = PerformanceCounterMs() - 60'000 + id * 100;
        t->Timings.recvEnd = t->Timings.sendStart + 40;
        saved.push_back(std::move(t));
    }
    const std::string file = dir + "/reaching.xml";
    std::string error;
    EXPECT_TRUE(SaveSessionFile(saved, file, &error)) << error;
    return file;
}

TEST_F(LiveAfterLoadRoad, AfterAnArchiveWhoseSessionsCarryTimers) {
    OpenFrame();
    if (HasFatalFailure()) return;
    test::ArchiveFolder folder;
    auto timers = [](const char* begin, const char* end) {
        return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Session SID=\"1\"><SessionTimers "
                           "ClientBeginRequest=\"") +
               begin + "\" ClientDoneRequest=\"" + begin + "\" ClientBeginResponse=\"" + end +
               "\" ClientDoneResponse=\"" + end + "\"/></Session>";
    };
    ASSERT_TRUE(test::MakeArchiveOf(
        folder, "timed.saz",
        {{"raw/01_c.txt", "GET http://saz.test/one HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
         {"raw/01_s.txt", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
         {"raw/01_m.xml", timers("2026-12-14T10:00:00.1000000Z", "2026-12-14T10:00:00.3000000Z")},
         {"raw/02_c.txt", "GET http://saz.test/two HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
         {"raw/02_s.txt", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
         {"raw/02_m.xml", timers("2026-12-14T10:00:01.0000000Z", "2026-12-14T10:00:01.2500000Z")}}));
    prompts.openAnswers.assign({std::vector<std::string>{folder.File("timed.saz")}});
    prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
    PressImport(kCmdImportSaz);
    ExpectLiveRowAfter(2, "saz");
    if (HasFatalFailure()) return;
    // The archive's own intervals are kept: 200 ms for the first exchange.
    const TransactionRecord* first = frame->store().Records().front().get();
    EXPECT_EQ(first->Timings.recvEnd - first->Timings.sendStart, 200);
}

TEST_F(LiveAfterLoadRoad, AfterAnArchiveWithoutTimers) {
    OpenFrame();
    if (HasFatalFailure()) return;
    test::ArchiveFolder folder;
    ASSERT_TRUE(test::MakeArchiveOf(folder, "untimed.saz",
                                    {{"raw/01_c.txt", "GET http://saz.test/one HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
                                     {"raw/01_s.txt", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
                                     {"raw/02_c.txt", "GET http://saz.test/two HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
                                     {"raw/02_s.txt", "HTTP/1.1 204 No Content\r\n\r\n"}}));
    prompts.openAnswers.assign({std::vector<std::string>{folder.File("untimed.saz")}});
    prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
    PressImport(kCmdImportSaz);
    ExpectLiveRowAfter(2, "untimed-saz");
}

TEST_F(LiveAfterLoadRoad, AfterABrowserRecording) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string har = dir / "recording.har";
    WriteFile(har, R"({"log":{"version":"1.2","creator":{"name":"test","version":"1"},"entries":[
{"startedDateTime":"2026-12-14T10:00:00.000Z","time":30,
 "request":{"method":"GET","url":"http://har.test/page","httpVersion":"HTTP/1.1","headers":[{"name":"Host","value":"har.test"}],
  "queryString":[],"cookies":[],"headersSize":-1,"bodySize":0},
 "response":{"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","headers":[{"name":"Content-Length","value":"2"}],
  "cookies":[],"content":{"size":2,"mimeType":"text/plain","text":"ok"},"redirectURL":"","headersSize":-1,"bodySize":2},
 "cache":{},"timings":{"send":5,"wait":20,"receive":5}}]}})");
    prompts.openAnswers.assign({std::vector<std::string>{har}});
    prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
    PressImport(kCmdImportHar);
    ExpectLiveRowAfter(1, "har");
}

TEST_F(LiveAfterLoadRoad, AfterASessionSavedOnAMachineThatHadRunLonger) {
    OpenFrame();
    if (HasFatalFailure()) return;
    TransactionList saved;
    for (uint32_t id = 1; id <= 3; ++id) {
        auto t = std::make_unique<HttpTransaction>();
        t->Id = id;
        t->ClientId = id;
        t->IsClient = 1;
        t->App = "curl";
        t->Url = "http://saved.test/" + std::to_string(id);
        t->Request.HeaderText = "GET /" + std::to_string(id) + " HTTP/1.1\r\nHost: saved.test\r\n\r\n";
        t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        t->StatusCode = "200";
        t->Timings.sendStart = LaterThanNow(30) + id * 1000;
        t->Timings.recvEnd = t->Timings.sendStart + 40;
        saved.push_back(std::move(t));
    }
    const std::string path = dir / "saved-elsewhere.xml";
    std::string error;
    ASSERT_TRUE(SaveSessionFile(saved, path, &error)) << error;
    prompts.openAnswers.assign({std::vector<std::string>{path}});
    prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
    test::ClickRibbon(*frame, kCmdLoadSessions);
    ExpectLiveRowAfter(3, "session");
}

// A session that fit within the memory guard's limit is saved from the
// ribbon and loaded over itself with "replace" answered: every transaction
// comes back, though the program holds the parsed file (and whatever the
// replaced session left in its heap) beside the records while they come in.
TEST_F(LiveAfterLoadRoad, ASessionSavedFromOneThatFitLoadsWholeOverItself) {
    OpenFrame();
    if (HasFatalFailure()) return;
    constexpr uint32_t kBodies = 24;
    constexpr int kBodyBytes = 1 << 20;
    TransactionList day;
    for (uint32_t id = 1; id <= kBodies; ++id) {
        auto t = std::make_unique<HttpTransaction>();
        t->Id = id;
        t->ClientId = id;
        t->IsClient = 1;
        t->App = "node";
        t->Url = "http://bundles.test/" + std::to_string(id) + ".js";
        t->Request.HeaderText = "GET /" + std::to_string(id) + ".js HTTP/1.1\r\nHost: bundles.test\r\n\r\n";
        t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\nContent-Length: " +
                                 std::to_string(kBodyBytes) + "\r\n\r\n";
        t->StatusCode = "200";
        const std::string body(kBodyBytes, static_cast<char>('a' + id % 26));
        t->Response.AddBlockCopy(1, body.data(), kBodyBytes, 0);
        t->Response.ContentSizeRaw = t->Response.ContentSizeUnzip = kBodyBytes;
        t->Timings.sendStart = startedMs_ + id;
        t->Timings.recvEnd = t->Timings.sendStart + 40;
        day.push_back(std::move(t));
    }
    const std::string first = dir / "day.xml";
    std::string error;
    ASSERT_TRUE(SaveSessionFile(day, first, &error)) << error;
    day.clear();
    prompts.openAnswers.assign({std::vector<std::string>{first}});
    test::ClickRibbon(*frame, kCmdLoadSessions);
    ASSERT_TRUE(Pump([&] { return frame->store().size() == kBodies && !frame->ImportPending(); }, 60s))
        << frame->store().size() << " records, " << prompts.errors.size() << " errors";

    // The session fits: the guard's limit a little above what the program
    // holds with it.
    const std::optional<uint64_t> held = ReadProcessPrivateBytes();
    ASSERT_TRUE(held.has_value());
    frame->store().SetMemoryLimit(*held + (uint64_t{8} << 20));

    const std::string again = dir / "again.xml";
    prompts.saveAnswers.push_back(again);
    test::PickRibbonMenuItem(*frame, kSessionMenuButton, kCmdSaveSession);
    ASSERT_TRUE(Pump([&] { return std::filesystem::exists(again); }, 30s)) << "Save Session wrote nothing";
    prompts.openAnswers.assign({std::vector<std::string>{again}});
    prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
    const size_t boxesBefore = prompts.boxes.size();
    test::ClickRibbon(*frame, kCmdLoadSessions);
    ASSERT_GT(prompts.boxes.size(), boxesBefore) << "no replace question";
    EXPECT_EQ(prompts.boxes[boxesBefore].buttons, gui::BoxButtons::OkCancel) << prompts.boxes[boxesBefore].text;
    Pump([&] { return !prompts.errors.empty() || (frame->store().size() == kBodies && !frame->ImportPending()); },
         60s);
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.back();
    ASSERT_EQ(frame->store().size(), kBodies);
    for (const auto& record : frame->store().Records()) {
        EXPECT_EQ(record->Response.PayloadBytes, kBodyBytes) << record->Url;
        EXPECT_EQ(record->ProblemKind, kProblemLoaded) << record->Url;
    }
    EXPECT_EQ(Outgoing().ShownRowCount(), static_cast<int>(kBodies));

    // Live capture goes on after it, under the program's own limit.
    frame->store().SetMemoryLimit(kMemoryLimitBytes);
    ExpectLiveRowAfter(kBodies, "replace");
}

TEST_F(LiveAfterLoadRoad, AfterTheServicesLogsOfAnEarlierRun) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string logs = dir / "logs/2026-12-14/10 AM/0";
    for (uint32_t id = 1; id <= 2; ++id) {
        const std::string base = logs + "/" + std::to_string(id);
        const int64_t start = LaterThanNow(48) + id * 500;
        WriteFile(base + "_details.txt", "Url: http://logged.test/" + std::to_string(id) +
                                             "\r\nStatus: 200\r\nTimings: " + std::to_string(start) + ":" +
                                             std::to_string(start + 1) + ":" + std::to_string(start + 2) + ":" +
                                             std::to_string(start + 3) + ":" + std::to_string(start + 10) + ":" +
                                             std::to_string(start + 20) + "\r\n");
        WriteFile(base + "_request_header.txt", "GET /" + std::to_string(id) + " HTTP/1.1\r\nHost: logged.test\r\n\r\n");
        WriteFile(base + "_response_header.txt", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    }
    prompts.folderAnswers.assign({dir / "logs"});
    prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
    PressImport(kCmdImportLogs);
    ExpectLiveRowAfter(2, "logs");
}

}  // namespace
}  // namespace corvane::e2e

namespace corvane::e2e {
namespace {

TEST_F(LiveAfterLoadRoad, AnEventStreamUnderWayKeepsItsOwnRowThroughASessionLoad) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ExpectHeldExchangeKeepsItsOwnRow(false, [&](uint32_t feedId) -> size_t {
        prompts.openAnswers.assign({std::vector<std::string>{SessionReachingNumber(dir.path(), feedId)}});
        prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
        test::ClickRibbon(*frame, kCmdLoadSessions);
        return feedId + 2;
    });
}

TEST_F(LiveAfterLoadRoad, AWebSocketUnderWayKeepsItsOwnRowThroughAnArchiveImport) {
    OpenFrame();
    if (HasFatalFailure()) return;
    test::ArchiveFolder folder;
    ExpectHeldExchangeKeepsItsOwnRow(true, [&](uint32_t feedId) -> size_t {
        std::vector<std::pair<std::string, std::string>> entries;
        for (uint32_t n = 1; n <= feedId + 2; ++n) {
            char number[16];
            std::snprintf(number, sizeof number, "%02u", n);
            const std::string path = n == feedId ? "/collide-target" : "/" + std::to_string(n);
            entries.push_back({std::string("raw/") + number + "_c.txt",
                               "GET http://saz.test" + path + " HTTP/1.1\r\nHost: saz.test\r\n\r\n"});
            entries.push_back({std::string("raw/") + number + "_s.txt",
                               "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nloaded"});
        }
        EXPECT_TRUE(test::MakeArchiveOf(folder, "reaching.saz", entries));
        prompts.openAnswers.assign({std::vector<std::string>{folder.File("reaching.saz")}});
        prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
        PressImport(kCmdImportSaz);
        return feedId + 2;
    });
}

}  // namespace
}  // namespace corvane::e2e
