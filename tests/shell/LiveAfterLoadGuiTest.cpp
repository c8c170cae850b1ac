// Live capture goes on after a load or an import, whatever clock the loaded
// transactions were timed by: the real frame beside the real service loads
// each kind of file a user brings (an archive whose sessions carry timers, a
// browser recording, a session saved on a machine that had run longer than
// this one, a folder of the service's logs), Start Capture is pressed on the
// ribbon, and a request sent through the proxy becomes a row beside the
// loaded ones, with an Id none of them holds.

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

#include "e2e/FrameRoad.h"
#include "platform/base/Clock.h"
#include "shell/FrameInput.h"
#include "tests/transfer/ArchiveFixtures.h"
#include "ui/model/SessionFile.h"
#include "ui/transfer/gui/TransferCommands.h"

namespace corvane::e2e {
namespace {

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
    }

    // A command as the menus and the left pane send it.
    void Send(int command) {
        wxCommandEvent event(wxEVT_MENU, gui::RibbonBar::MenuIdOf(command));
        frame->GetEventHandler()->ProcessEvent(event);
        gui::ProcessPendingEvents();
    }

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
        CGridControl& list = Outgoing();
        ASSERT_TRUE(Pump([&] { return frame->store().size() == loaded && !frame->ImportPending(); }, 60s))
            << what << ": " << frame->store().size() << " records, " << prompts.errors.size() << " errors"
            << (prompts.errors.empty() ? "" : ": " + prompts.errors.back());
        ASSERT_TRUE(frame->IsCapturePaused()) << "a load leaves capture paused";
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
    }

    uint16_t http_ = 0;

private:
    Child origin_;
};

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
    Send(kCmdImportSaz);
    ExpectLiveRowAfter(2, "saz");
    if (HasFatalFailure()) return;
    // The archive's own intervals are kept: 200 ms for the first exchange.
    const TransactionRecord* first = frame->store().Records().front().get();
    EXPECT_EQ(first->Timings.recvEnd - first->Timings.sendStart, 200);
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
    Send(kCmdImportHar);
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
    Send(kCmdImportLogs);
    ExpectLiveRowAfter(2, "logs");
}

}  // namespace
}  // namespace corvane::e2e
