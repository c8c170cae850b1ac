// What capture does not keep while it is paused is said, and a WebSocket
// that ended without Close frames is over: the real frame beside the real
// service, an origin that sends an event or a WebSocket message whenever the
// test asks it to, so that it sends during a Ctrl+P pause typed in the
// window, while a load's replace box stands, during the load's replay and
// between the load and Start Capture. The row's chip and tooltip, the
// messages pane and MCP get_transaction count what was kept and what was
// not, with the same words; a request answered in the gap says its response
// was not kept. A WebSocket whose client was killed does not come back after
// a load as a row of its own.

// First: its enum's Status must be seen before the result type's.
#include "rules/GridField.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <wx/notebook.h>

#include "FrameInput.h"
#include "e2e/FrameRoad.h"
#include "platform/base/Clock.h"
#include "views/panes/PaneTestSupport.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/gui/McpFrameHost.h"
#include "ui/model/HttpText.h"
#include "ui/model/SessionFile.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include "ui/views/panes/PaneWidgets.h"

namespace corvane::e2e {
namespace {

class PausedCaptureRoad : public CurlFrameRoad {
protected:
    void SetUp() override {
        CurlFrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        origin_ = Keep(Spawn({"/usr/bin/python3", CORVANE_ORIGIN_SERVER}));
        unsigned h = 0, hs = 0, h2 = 0;
        ASSERT_EQ(std::sscanf(ReadLine(origin_.out, 30s).c_str(), "ports %u %u %u", &h, &hs, &h2), 3);
        http_ = static_cast<uint16_t>(h);
    }

    void TearDown() override {
        // A paused window does not take what the service captures.
        if (frame && frame->IsCapturePaused()) test::ClickRibbon(*frame, kCmdStartCapture);
        for (const std::string& name : ticking_) AskOrigin("/tick?" + name + "&end");
        for (const std::string& name : held_) AskOrigin("/release?" + name);
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            for (std::thread& t : clients_)
                if (t.joinable()) t.join();
            done = true;
        });
        Pump([&] { return done.load(); }, 120s);
        waiter.join();
        CurlFrameRoad::TearDown();
    }

    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(http_); }

    // Asked of the origin directly, the event loop turning meanwhile.
    bool AskOrigin(const std::string& path) {
        std::atomic<int> code{-2};
        std::thread t([&] {
            code = RunProgram({"curl", "-sS", "--noproxy", "*", "-o", "/dev/null", "--max-time", "60", Origin() + path},
                              90s)
                       .code;
        });
        Pump([&] { return code.load() != -2; }, 120s);
        t.join();
        return code.load() == 0;
    }
    bool Tick(const std::string& name, int times = 1) {
        for (int i = 0; i < times; ++i)
            if (!AskOrigin("/tick?" + name)) return false;
        return true;
    }
    bool EndTicking(const std::string& name) {
        std::erase(ticking_, name);
        return AskOrigin("/tick?" + name + "&end");
    }

    // The live record whose URL path and query are these.
    const TransactionRecord* Find(const std::string& path, const std::string& query) {
        for (const auto& record : frame->store().Records())
            if (record->UrlPath == path && record->ExtraInfo == "?" + query) return record.get();
        return nullptr;
    }

    // Starts a client through the proxy in a thread of its own: curl for an
    // event stream or a plain request, the origin's WebSocket client for a
    // WebSocket; returns its record once `ready` holds for it.
    const TransactionRecord* StartClient(const std::string& path, const std::string& name, bool webSocket,
                                         const std::function<bool(const TransactionRecord&)>& ready) {
        if (frame->IsCapturePaused()) test::ClickRibbon(*frame, kCmdStartCapture);
        const std::string target = path + "?" + name;
        const std::vector<std::string> argv =
            webSocket ? std::vector<std::string>{"/usr/bin/python3", CORVANE_ORIGIN_SERVER, "--ws-client",
                                                 std::to_string(proxyPort), std::to_string(http_), "--ws-path", target}
                      : std::vector<std::string>{"curl", "-sSN", "-o", "/dev/null", "--max-time", "400", "-x",
                                                 proxyUrl(), Origin() + target};
        clients_.emplace_back([argv] { RunProgram(argv, 420s); });
        const TransactionRecord* live = nullptr;
        Pump(
            [&] {
                live = Find(path, name);
                return live && ready(*live);
            },
            60s);
        return live && ready(*live) ? live : nullptr;
    }
    const TransactionRecord* StartTicking(bool webSocket, const std::string& name) {
        ticking_.push_back(name);
        return StartClient(webSocket ? "/ws/ticks" : "/events/ticks", name, webSocket,
                           [webSocket](const TransactionRecord& r) {
                               return webSocket ? !r.Response.Blocks.empty() : !r.SseEvents.empty();
                           });
    }

    // Ctrl+P typed into the frame, as a user toggles capture.
    void TypeCapturePause(bool paused) {
        frame->Raise();
        Outgoing().View().GetGridWindow()->SetFocus();
        gui::ProcessPendingEvents();
        test::TypeKey('P', wxMOD_CONTROL);
        ASSERT_TRUE(Pump([&] { return frame->IsCapturePaused() == paused; }, 10s))
            << "Ctrl+P did not " << (paused ? "pause" : "start") << " capture";
    }

    int RowOf(const TransactionRecord* record) {
        CGridControl& list = Outgoing();
        for (int i = 0; i < list.ShownRowCount(); ++i)
            if (list.RecordAt(i) == record) return i;
        return -1;
    }
    // The stream chip's label and tooltip where the row draws them.
    std::pair<std::string, std::string> Chip(const TransactionRecord* record) {
        CGridControl& list = Outgoing();
        const int row = RowOf(record);
        if (row < 0) return {};
        const int urlItem = list.Traffic().ColumnByField(GridField::Url);
        const ReportRecord& shown = *list.View().RecordAtRow(row);
        return {list.ButtonLabel(shown, urlItem), list.Tooltip(shown, urlItem)};
    }

    // The messages pane on the row, its Details tab's lines.
    std::string PaneDetails(const TransactionRecord* record) {
        const int row = RowOf(record);
        if (row < 0 || !test::ClickGridRow(Outgoing(), row)) return "(row not selected)";
        frame->RevealPane(kMessagesPaneId);
        auto* pane = dynamic_cast<CPaneMessagesEvents*>(frame->GetPane(kMessagesPaneId));
        if (!pane) return "(no pane)";
        wxNotebook* tabs = pane->Tabs();
        for (size_t page = 0; page < tabs->GetPageCount(); ++page)
            if (tabs->GetPageText(page).utf8_string() == "Details") tabs->SetSelection(page);
        std::string details;
        Pump(
            [&] {
                details.clear();
                if (pane->GetShownRecord() != record) return false;
                for (const std::string& line : panes::DetailsGridLines(pane->DetailsGrid())) details += line + "\n";
                return details.find("not kept") != std::string::npos;
            },
            10s);
        return details;
    }

    Json::Value GetTransaction(const TransactionRecord* record) {
        Json::Value args(Json::objectValue);
        args["id"] = record->Id;
        return frame->Mcp()->Service()->CallTool("get_transaction", args).structuredContent;
    }

    // An event stream and a WebSocket sent `paused` events and messages
    // while capture was paused; `kept` events and `frames` frames (the Close
    // frames too) came while it was on. The row, the pane and MCP count
    // them and say why the rest were not kept.
    void ExpectStreamsSayWhatWasNotKept(const TransactionRecord* sse, const TransactionRecord* ws, size_t kept,
                                        size_t frames, int paused) {
        ASSERT_TRUE(Pump(
            [&] {
                return sse->SseFinalResponseStateReceived != 0 &&
                       ws->Response.Blocks.size() + ws->Request.Blocks.size() == frames;
            },
            60s))
            << sse->SseEvents.size() << " events, " << ws->Response.Blocks.size() + ws->Request.Blocks.size()
            << " frames";
        const std::string notKept = std::to_string(paused) + " not kept";
        ASSERT_TRUE(Pump([&] { return Chip(sse).first == std::to_string(kept) + " evt, " + notKept; }, 10s))
            << "the event stream's chip says " << Chip(sse).first << "; " << sse->SseEvents.size() << " listed";
        EXPECT_EQ(sse->SseEvents.size(), kept);
        const std::string sseWhy =
            std::to_string(paused) + " events not kept: " + std::to_string(paused) + " sent while capture was paused";
        EXPECT_NE(Chip(sse).second.find(sseWhy), std::string::npos) << Chip(sse).second;
        ASSERT_TRUE(Pump([&] { return Chip(ws).first == std::to_string(frames) + " msg, " + notKept; }, 10s))
            << "the WebSocket's chip says " << Chip(ws).first;
        const std::string wsWhy = std::to_string(paused) + " messages not kept: sent while capture was paused";
        EXPECT_NE(Chip(ws).second.find(wsWhy), std::string::npos) << Chip(ws).second;

        std::string details = PaneDetails(sse);
        EXPECT_NE(details.find(sseWhy), std::string::npos) << details;
        details = PaneDetails(ws);
        EXPECT_NE(details.find(wsWhy), std::string::npos) << details;
        test::KeepScreenshot(frame,
                             "paused-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));

        const Json::Value sseJson = GetTransaction(sse);
        EXPECT_EQ(sseJson["sseEventsNotKept"].asInt(), paused) << sseJson.toStyledString();
        EXPECT_EQ(sseJson["sseEventsNotKeptReason"].asString(), sseWhy);
        EXPECT_FALSE(sseJson["body"]["complete"].asBool());
        const Json::Value wsJson = GetTransaction(ws);
        EXPECT_EQ(wsJson["webSocketMessagesNotKept"].asInt(), paused) << wsJson.toStyledString();
        EXPECT_EQ(wsJson["webSocketMessagesNotKeptReason"].asString(), wsWhy);
        EXPECT_FALSE(wsJson["body"]["complete"].asBool());
    }

    // A saved session of `count` finished requests, the first sent at `start`.
    std::string SavedSession(const std::string& name, uint32_t count, int64_t start) {
        TransactionList saved;
        for (uint32_t id = 1; id <= count; ++id) {
            auto t = std::make_unique<HttpTransaction>();
            t->Id = id;
            t->ClientId = id;
            t->IsClient = 1;
            t->App = "curl";
            t->Url = "http://saved.test/" + std::to_string(id);
            t->Request.HeaderText = "GET /" + std::to_string(id) + " HTTP/1.1\r\nHost: saved.test\r\n\r\n";
            t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n";
            t->Response.ContentSizeRaw = t->Response.ContentSizeUnzip = 6;
            t->Response.AddBlockCopy(1, "loaded", 6, 0);
            t->StatusCode = "200";
            t->Timings.sendStart = start + id;
            t->Timings.recvEnd = t->Timings.sendStart + 1;
            saved.push_back(std::move(t));
        }
        const std::string file = dir / name;
        std::string error;
        EXPECT_TRUE(SaveSessionFile(saved, file, &error)) << error;
        return file;
    }

    uint16_t http_ = 0;
    std::vector<std::string> ticking_;
    std::vector<std::string> held_;

private:
    Child origin_;
    std::vector<std::thread> clients_;
};

TEST_F(PausedCaptureRoad, EventsAndMessagesSentDuringACtrlPPauseAreCountedOnTheRowThePaneAndMcp) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const TransactionRecord* sse = StartTicking(false, "pause-sse");
    ASSERT_NE(sse, nullptr) << "the event stream never became a row";
    const TransactionRecord* ws = StartTicking(true, "pause-ws");
    ASSERT_NE(ws, nullptr) << "the WebSocket never became a row";

    TypeCapturePause(true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Tick("pause-sse", 3));
    ASSERT_TRUE(Tick("pause-ws", 3));
    // What the service captured meanwhile reached the window and was let go.
    EXPECT_TRUE(Pump([&] { return sse->SseEventsWhilePaused == 3 && ws->WebSocketMessagesWhilePaused == 3; }, 30s))
        << sse->SseEventsWhilePaused << " events, " << ws->WebSocketMessagesWhilePaused
        << " messages counted as not kept";
    TypeCapturePause(false);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(Tick("pause-sse"));
    ASSERT_TRUE(Tick("pause-ws"));
    ASSERT_TRUE(EndTicking("pause-sse"));
    ASSERT_TRUE(EndTicking("pause-ws"));
    // Kept: the first and the last of each, and the WebSocket's two Close frames.
    ExpectStreamsSayWhatWasNotKept(sse, ws, 2, 4, 3);
}

// A dev server's hot-reload socket (its 30 KB module graph again and again
// with context takeover, each message a few hundred bytes on the wire, so
// capture keeps it compressed) open across a Ctrl+P pause: each message kept
// after the gap, clicked in the messages pane, reads as the server sent it
// (the window followed over the pause), or at the least says it is not
// decoded because earlier messages were not kept; none reads as text the
// server never sent.
TEST_F(PausedCaptureRoad, AHotReloadSocketAcrossACtrlPPauseShowsEachLaterMessageAsSentOrSaysWhyNot) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const std::string name = "hmr-pause";
    ticking_.push_back(name);
    const TransactionRecord* ws = StartClient("/ws/hmr", name, true,
                                              [](const TransactionRecord& r) { return !r.Response.Blocks.empty(); });
    ASSERT_NE(ws, nullptr) << "the WebSocket never became a row";
    ASSERT_TRUE(Tick(name, 3));
    ASSERT_TRUE(Pump([&] { return ws->Response.Blocks.size() == 4; }, 30s)) << ws->Response.Blocks.size();

    TypeCapturePause(true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Tick(name, 3));
    ASSERT_TRUE(Pump([&] { return ws->WebSocketMessagesWhilePaused == 3; }, 30s))
        << ws->WebSocketMessagesWhilePaused << " messages counted as not kept";
    TypeCapturePause(false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Tick(name, 3));
    ASSERT_TRUE(EndTicking(name));
    // Seven messages and the server's Close; the client's Close.
    ASSERT_TRUE(Pump([&] { return ws->Response.Blocks.size() == 8 && ws->Request.Blocks.size() == 1; }, 60s))
        << ws->Response.Blocks.size() << " and " << ws->Request.Blocks.size() << " frames";
    EXPECT_GE(ws->Response.KeptCompressedMessages, 6) << "capture decoded what it keeps compressed";

    const ProgramResult asked =
        RunProgram({"curl", "-sS", "--noproxy", "*", "--max-time", "60", Origin() + "/hmr/sent?" + name}, 90s);
    ASSERT_EQ(asked.code, 0);
    const Result<Json::Value> parsed = ParseMcpJson(asked.out);
    ASSERT_TRUE(parsed && parsed.value().size() == 10) << asked.out.substr(0, 200);
    const Json::Value& sent = parsed.value();
    const size_t keptMessages[] = {0, 1, 2, 3, 7, 8, 9};

    const int row = RowOf(ws);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(test::ClickGridRow(Outgoing(), row));
    frame->RevealPane(kMessagesPaneId);
    auto* pane = dynamic_cast<CPaneMessagesEvents*>(frame->GetPane(kMessagesPaneId));
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(Pump([&] { return pane->GetShownRecord() == ws && pane->Grid()->GetItemCount() == 9; }, 20s))
        << "the messages pane lists " << pane->Grid()->GetItemCount() << " messages";
    auto showTab = [&](const std::string& caption) {
        wxNotebook* tabs = pane->Tabs();
        for (size_t page = 0; page < tabs->GetPageCount(); ++page)
            if (tabs->GetPageText(page).utf8_string() == caption) tabs->SetSelection(page);
        gui::ProcessPendingEvents();
    };
    size_t asSent = 0, marked = 0;
    for (long item = 0; item < 7; ++item) {
        const std::string expected = sent[static_cast<Json::ArrayIndex>(keptMessages[item])].asString();
        SCOPED_TRACE("message " + std::to_string(keptMessages[item] + 1));
        test::ClickListRow(pane->Grid(), item);
        showTab("Raw");
        std::string shown;
        Pump(
            [&] {
                shown = pane->Presenter().SelectedNumber() == item + 1
                            ? panes::TextViewText(pane->Editor(pane->Presenter().CurrentTab()))
                            : std::string();
                return shown == expected;
            },
            5s);
        if (shown == expected) {
            ++asSent;
            continue;
        }
        showTab("Details");
        std::string details;
        for (const std::string& line : panes::DetailsGridLines(pane->DetailsGrid())) details += line + "\n";
        const bool says =
            details.find("not decoded: earlier messages of this socket were not kept") != std::string::npos;
        EXPECT_TRUE(says && keptMessages[item] > 6) << "shown: " << shown.substr(0, 300) << "\n" << details;
        marked += says ? 1 : 0;
    }
    EXPECT_EQ(asSent + marked, 7u);
    EXPECT_EQ(asSent, 7u) << "the window was not followed over the pause";
    test::KeepScreenshot(frame, "paused-hot-reload");
}

// Through Load Session: events and messages sent while the replace box
// stands are kept (capture is still on), those sent during the replay and
// before Start Capture are not, and a request answered in that gap says its
// response was not kept.
TEST_F(PausedCaptureRoad, WhatALoadsGapDropsIsCountedAndARequestAnsweredThenSaysSo) {
    OpenFrame();
    if (HasFatalFailure()) return;
    const TransactionRecord* sse = StartTicking(false, "load-sse");
    ASSERT_NE(sse, nullptr) << "the event stream never became a row";
    const TransactionRecord* ws = StartTicking(true, "load-ws");
    ASSERT_NE(ws, nullptr) << "the WebSocket never became a row";
    held_.push_back("load-answer");
    const TransactionRecord* waiting = StartClient("/answer/held", "load-answer", false,
                                                   [](const TransactionRecord&) { return true; });
    ASSERT_NE(waiting, nullptr) << "the waiting request never became a row";

    // A long enough replay: the origin sends while it runs.
    const uint32_t loadedCount = 20000;
    const std::string file = SavedSession("long.xml", loadedCount, PerformanceCounterMs() - 60'000);
    std::thread sender;
    std::atomic<bool> sent{false};
    std::atomic<int> sendFailures{0};
    prompts.openAnswers.assign({std::vector<std::string>{file}});
    prompts.beforeAnswer = [&](const std::string&) {
        // The box stands: one of each arrives and is kept.
        EXPECT_TRUE(Tick("load-sse"));
        EXPECT_TRUE(Tick("load-ws"));
        EXPECT_TRUE(Pump([&] { return sse->SseEvents.size() == 2 && ws->Response.Blocks.size() == 2; }, 30s))
            << "what came while the box stood was not kept";
        // Sent once the box is answered, while the file is replayed.
        sender = std::thread([&] {
            for (const char* name : {"load-sse", "load-ws"})
                if (RunProgram({"curl", "-sS", "--noproxy", "*", "-o", "/dev/null", "--max-time", "60",
                                Origin() + "/tick?" + name},
                               90s)
                        .code != 0)
                    ++sendFailures;
            sent = true;
        });
    };
    test::ClickRibbon(*frame, kCmdLoadSessions);
    prompts.beforeAnswer = nullptr;
    const bool sentDuringReplay = sent.load();
    if (sender.joinable()) sender.join();
    ASSERT_EQ(sendFailures.load(), 0);
    ASSERT_TRUE(Pump([&] { return frame->store().size() == loadedCount + 3; }, 60s))
        << frame->store().size() << " records";
    ASSERT_TRUE(frame->IsCapturePaused()) << "a load leaves capture paused";
    EXPECT_TRUE(sentDuringReplay) << "the replay ended before the origin had sent";

    // Between the load and Start Capture: one more of each, and the answer.
    ASSERT_TRUE(Tick("load-sse"));
    ASSERT_TRUE(Tick("load-ws"));
    ASSERT_TRUE(AskOrigin("/release?load-answer"));
    std::erase(held_, "load-answer");
    EXPECT_TRUE(Pump(
        [&] {
            return sse->SseEventsWhilePaused == 2 && ws->WebSocketMessagesWhilePaused == 2 &&
                   waiting->ResponseWhilePaused != kResponseKept;
        },
        30s))
        << sse->SseEventsWhilePaused << " events, " << ws->WebSocketMessagesWhilePaused
        << " messages counted as not kept; the answer " << (waiting->ResponseWhilePaused ? "was" : "was not")
        << " said";

    test::ClickRibbon(*frame, kCmdStartCapture);
    ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 10s));
    ASSERT_TRUE(Tick("load-sse"));
    ASSERT_TRUE(Tick("load-ws"));
    ASSERT_TRUE(EndTicking("load-sse"));
    ASSERT_TRUE(EndTicking("load-ws"));
    // Kept: the first, the one while the box stood and the last of each,
    // and the WebSocket's two Close frames.
    ExpectStreamsSayWhatWasNotKept(sse, ws, 3, 5, 2);

    // The request answered in the gap: no status, and every surface says why.
    const std::string note = "The response was not kept: it came while capture was paused.";
    const int row = RowOf(waiting);
    ASSERT_GE(row, 0);
    EXPECT_EQ(Outgoing().Traffic().GetCellTooltip(Outgoing().View().RecordAtRow(row), GridField::Size), note);
    const Json::Value json = GetTransaction(waiting);
    EXPECT_EQ(json["outcome"].asString(), "not_kept_paused") << json.toStyledString();
    EXPECT_FALSE(json["body"]["complete"].asBool());
    EXPECT_EQ(GetRowCaptureNote(*waiting), note);
}

// A WebSocket whose client is killed ends with its connection: a later load
// replaces it with the file's rows and nothing else, and the loaded session
// keeps its own times.
TEST_F(PausedCaptureRoad, AWebSocketWhoseClientWasKilledDoesNotOutliveALoad) {
    OpenFrame();
    if (HasFatalFailure()) return;
    // The origin ends the connection once its client is gone, as a server does.
    const std::string target = "/ws/ticks?killed";
    Child client = Keep(Spawn({"/usr/bin/python3", CORVANE_ORIGIN_SERVER, "--ws-client", std::to_string(proxyPort),
                               std::to_string(http_), "--ws-path", target}));
    const TransactionRecord* ws = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            ws = Find("/ws/ticks", "killed");
            return ws && !ws->Response.Blocks.empty();
        },
        60s))
        << "the WebSocket never became a row";
    ASSERT_EQ(::kill(client.pid, SIGKILL), 0);
    ::waitpid(client.pid, nullptr, 0);
    // No Close frame either way: the service says the connection ended.
    ASSERT_TRUE(Pump([&] { return ws->ProblemKind == kProblemLoaded; }, 60s)) << "the end never reached the row";
    Json::Value summary = GetTransaction(ws);
    EXPECT_EQ(summary["outcome"].asString(), "stream_closed");

    // Timed by a machine that had run an hour longer: the load moves it to
    // end where the replay began.
    const uint32_t loadedCount = 5;
    const std::string file = SavedSession("after-kill.xml", loadedCount, PerformanceCounterMs() + 3'600'000);
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        const int64_t pressed = PerformanceCounterMs();
        prompts.openAnswers.assign({std::vector<std::string>{file}});
        prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
        test::ClickRibbon(*frame, kCmdLoadSessions);
        ASSERT_TRUE(Pump([&] { return frame->store().size() == loadedCount && Outgoing().ShownRowCount() == 5; },
                         30s))
            << frame->store().size() << " records, " << Outgoing().ShownRowCount() << " rows";
        for (const auto& record : frame->store().Records()) EXPECT_NE(record->UrlPath, "/ws/ticks");
        // The session ends where the load began, not where the WebSocket did.
        EXPECT_GE(frame->store().TrafficWindow().WindowEnd, pressed);
    }
    test::KeepScreenshot(frame, "killed-websocket-after-load");
}

}  // namespace
}  // namespace corvane::e2e
