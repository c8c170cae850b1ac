// The panes over real traffic: the real service (CorvaneSvc /run) captures
// WebSocket, server-sent-event, gRPC and plain HTTP exchanges between real
// peers into the real main frame's store, and the panes show its records the
// way the frame hands them over.

#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/propgrid/propgrid.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>

#include <map>
#include <set>

#include "e2e/FrameRoad.h"
#include "ipc/IpcRecordSenders.h"
#include "platform/gui/GuiApp.h"
#include "support/GrpcWebText.h"
#include "support/GuiTestSupport.h"
#include "views/panes/PaneTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "ui/model/ContentClassification.h"
#include "ui/model/HttpText.h"
#include "ui/shell/MainFrame.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/WxUiDispatcher.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/views/panes/ChartPanes.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include "ui/views/panes/PaneWidgets.h"
#include "ui/views/panes/StructurePane.h"
#include "ui/views/streams/WebSocketDecoding.h"
#include "ui/views/panes/SummaryPane.h"
#include "ui/views/gui/PaneHttpView.h"
#include "views/ViewWindows.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

bool PythonHas(const std::string& module) { return RunProgram({kPython, "-c", "import " + module}).code == 0; }

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class PanesRoad : public CurlFrameRoad {
protected:
    void TearDown() override {
        panes_.clear();
        if (paneFrame_) paneFrame_->Destroy();
        paneFrame_ = nullptr;
        FrameRoad::TearDown();
    }

    void OpenFrame() {
        FrameRoad::OpenFrame();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 10s));
        rootPem = dir / "root.pem";
        ASSERT_EQ(RunProgram({"openssl", "x509", "-inform", "der", "-in", GetRootCertificateFilePath(RunMode::Embedded),
                              "-out", rootPem})
                      .code,
                  0);
        paneFrame_ = new wxFrame(nullptr, wxID_ANY, "panes", wxDefaultPosition, wxSize(760, 620));
        paneFrame_->SetSizer(new wxBoxSizer(wxVERTICAL));
    }

    // Runs a program to its end while the frame's loop keeps turning.
    ProgramResult Run(const std::vector<std::string>& argv) {
        std::atomic<bool> finished{false};
        ProgramResult result;
        std::thread t([&] {
            result = RunProgram(argv);
            finished = true;
        });
        Pump([&] { return finished.load(); }, 120s);
        t.join();
        return result;
    }
    // A line of a child's output while the frame's loop keeps turning.
    std::string Line(const Child& child) {
        std::string line;
        std::atomic<bool> finished{false};
        std::thread t([&] {
            line = ReadLine(child.out, 60s);
            finished = true;
        });
        Pump([&] { return finished.load(); }, 70s);
        t.join();
        return line;
    }

    TransactionRecord* FindRecord(const std::function<bool(const TransactionRecord&)>& match) {
        for (const auto& record : frame->store().Records())
            if (match(*record)) return record.get();
        return nullptr;
    }
    TransactionRecord* WaitForUrl(const std::string& suffix, std::chrono::milliseconds limit = 20s) {
        TransactionRecord* found = nullptr;
        Pump([&] { return (found = FindRecord([&](const TransactionRecord& r) { return EndsWith(r.Url, suffix); })); },
             limit);
        return found;
    }
    static size_t FrameCount(const TransactionRecord& r) {
        size_t n = 0;
        for (const auto* side : {&r.Request, &r.Response})
            for (const ContentBlock& b : side->Blocks) n += b.IsWebSocket ? 1 : 0;
        return n;
    }

    // A pane's window in the panes' frame, the whole frame to itself.
    template <class Pane>
    Pane& Host(std::unique_ptr<Pane> pane, int id) {
        Pane& ref = *pane;
        EXPECT_TRUE(ref.CreatePane(paneFrame_, "pane", id));
        wxWindow* shown = paneFrame_->FindWindow(id);
        // One pane on show at a time: an earlier one left on top would cover
        // the new one, and its screenshot would show nothing of it.
        for (wxWindow* child : paneFrame_->GetChildren())
            if (child != shown) child->Hide();
        paneFrame_->GetSizer()->Clear();
        paneFrame_->GetSizer()->Add(shown, 1, wxEXPAND);
        paneFrame_->Show();
        paneFrame_->Raise();
        paneFrame_->Layout();
        gui::ProcessPendingEvents();
        panes_.push_back(std::move(pane));
        return ref;
    }
    void ShowOne(CPaneBase& pane, TransactionRecord* record) {
        entry_ = RowEntry{record->Id, record, nullptr};
        pane.ShowTransaction(&entry_, 1);
        gui::ProcessPendingEvents();
    }
    ChartHost Charts() {
        ChartHost host;
        host.FindTransactionById = [this](uint32_t id) { return frame->store().FindTransactionById(id); };
        host.SelectTransaction = [this](uint32_t id) {
            selected_.push_back(id);
            frame->SelectTransactionRow(frame->store().FindTransactionById(id));
        };
        return host;
    }

    static std::string AllDetails(const CPaneMessagesEvents& pane) {
        std::string all;
        for (const std::string& line : panes::DetailsGridLines(pane.DetailsGrid())) all += line + "\n";
        return all;
    }

    std::vector<uint32_t> selected_;

private:
    wxFrame* paneFrame_ = nullptr;
    std::vector<std::unique_ptr<CPaneBase>> panes_;
    RowEntry entry_;
};

struct WebSocketCase {
    const char* compression;
    bool tls;
};

class WebSocketPaneRoad : public PanesRoad, public ::testing::WithParamInterface<WebSocketCase> {};

TEST_P(WebSocketPaneRoad, FramesAppearGrowAndFilterInTheMessagesPane) {
    if (!PythonHas("websockets")) GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    OpenFrame();
    if (HasFatalFailure()) return;
    const WebSocketCase c = GetParam();
    std::vector<std::string> serve = {kPython, CORVANE_STREAMING_PEERS, "ws-serve", c.compression};
    if (c.tls) serve.insert(serve.end(), {originCert, originKey});
    Peer server = StartPeer(serve);
    ASSERT_NE(server.port, 0);
    std::vector<std::string> steps = {kPython, CORVANE_PANE_PEERS, "ws-steps", c.compression,
                                      std::to_string(proxyPort), std::to_string(server.port)};
    if (c.tls) steps.push_back(rootPem);
    Child client = Keep(Spawn(steps));
    ASSERT_EQ(Line(client), "step 1");

    // Text, JSON, binary and three fragments each way, a ping and its pong.
    TransactionRecord* chat = WaitForUrl("/chat");
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(Pump([&] { return FrameCount(*chat) >= 14; }, 20s)) << FrameCount(*chat);
    auto& pane = Host(CreateMessagesPane(), 1032);
    auto& messages = static_cast<CPaneMessagesEvents&>(pane);
    ShowOne(messages, chat);
    EXPECT_EQ(static_cast<size_t>(messages.Grid()->GetItemCount()), FrameCount(*chat)) << "one row a frame";
    const std::vector<std::string> types = test::StreamGridColumn(messages, CStreamMessagesGrid::kType);
    const std::set<std::string> kinds(types.begin(), types.end());
    for (const char* kind : {"Text", "Binary", "Continuation", "Ping", "Pong"})
        EXPECT_EQ(kinds.count(kind), 1u) << kind << " among the types";
    EXPECT_EQ(test::StreamGridColumn(messages, CStreamMessagesGrid::kPreview)[0], "hello text");

    // The JSON message on its preferred tab, the binary one's hex dump.
    const long json = messages.Grid()->ItemOfNumber(3);
    ASSERT_GE(json, 0);
    const auto select = [&](long item) { test::ClickListRow(messages.Grid(), item); };
    const auto text = [&] {
        const int tab = messages.Presenter().CurrentTab();
        return tab == kTabDetails ? std::string() : panes::TextViewText(messages.Editor(tab));
    };
    long jsonItem = -1, binaryItem = -1;
    for (long i = 0; i < messages.Grid()->GetItemCount(); ++i) {
        const std::string preview = messages.Grid()->CellText(i, CStreamMessagesGrid::kPreview);
        if (jsonItem < 0 && preview.rfind("{\"who\"", 0) == 0) jsonItem = i;
        if (binaryItem < 0 && messages.Grid()->CellText(i, CStreamMessagesGrid::kType) == "Binary") binaryItem = i;
    }
    ASSERT_GE(jsonItem, 0);
    ASSERT_GE(binaryItem, 0);
    select(jsonItem);
    EXPECT_NE(text().find("\"who\" : \"client\""), std::string::npos) << text();
    if (std::string(c.compression) == "deflate") {
        messages.Tabs()->SetSelection(0);  // Details
        gui::ProcessPendingEvents();
        EXPECT_NE(AllDetails(messages).find("Sent/Compressed=Yes"), std::string::npos) << AllDetails(messages);
    }
    select(binaryItem);
    messages.Tabs()->SetSelection(3);  // Hex, chosen by the user
    gui::ProcessPendingEvents();
    EXPECT_NE(text().find("00 01 02 03"), std::string::npos) << text();
    const long top = messages.Grid()->GetTopItem();
    const size_t before = messages.Grid()->GetItemCount();

    // The second step arrives while the binary row is selected.
    ASSERT_EQ(::write(client.in, "go\n", 3), 3);
    ASSERT_EQ(Line(client), "done");
    ASSERT_TRUE(Pump([&] { return FrameCount(*chat) >= before + 12; }, 20s)) << FrameCount(*chat);
    // The frame hands the same record again on its ticks; the pane refreshes
    // once its coalescing timer fires.
    ASSERT_TRUE(Pump(
        [&] {
            ShowOne(messages, chat);
            return static_cast<size_t>(messages.Grid()->GetItemCount()) == FrameCount(*chat);
        },
        10s));
    EXPECT_EQ(messages.Grid()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), binaryItem);
    EXPECT_EQ(messages.Grid()->GetTopItem(), top);
    EXPECT_EQ(messages.Presenter().CurrentTab(), kTabHex);

    // The close frames carry the code and the reason.
    select(messages.Grid()->GetItemCount() - 1);
    messages.Tabs()->SetSelection(0);
    gui::ProcessPendingEvents();
    EXPECT_EQ(messages.Grid()->CellText(messages.Grid()->GetItemCount() - 1, CStreamMessagesGrid::kType), "Close");
    EXPECT_NE(AllDetails(messages).find("1000"), std::string::npos) << AllDetails(messages);
    EXPECT_NE(AllDetails(messages).find("bye now"), std::string::npos) << AllDetails(messages);

    // The filters and the search narrow the rows.
    test::ChooseComboItem(messages.TypeFilter(), "Ping");
    EXPECT_EQ(test::StreamGridColumn(messages, CStreamMessagesGrid::kType), (std::vector<std::string>{"Ping"}));
    test::ChooseComboItem(messages.TypeFilter(), kAllTypes);
    test::ChooseComboItem(messages.DirectionFilter(), "Received");
    for (const std::string& arrow : test::StreamGridColumn(messages, CStreamMessagesGrid::kDirection)) EXPECT_EQ(arrow, "<-");
    test::ChooseComboItem(messages.DirectionFilter(), "All directions");
    messages.SearchEdit()->SetValue("LATE 3");
    gui::ProcessPendingEvents();
    EXPECT_EQ(test::StreamGridColumn(messages, CStreamMessagesGrid::kPreview), (std::vector<std::string>{"late 3", "late 3"}));
    messages.SearchEdit()->SetValue("");
    gui::ProcessPendingEvents();
    EXPECT_TRUE(test::KeepScreenshot(messages.Window(), std::string("views-messages-road-") + c.compression +
                                                            (c.tls ? "-tls" : "")));
}

INSTANTIATE_TEST_SUITE_P(Ways, WebSocketPaneRoad,
                         ::testing::Values(WebSocketCase{"plain", false}, WebSocketCase{"deflate", false},
                                           WebSocketCase{"deflate", true}),
                         [](const ::testing::TestParamInfo<WebSocketCase>& p) {
                             return std::string(p.param.compression) + (p.param.tls ? "Tls" : "");
                         });

// WebSocket over HTTP/2 (extended CONNECT): the service passes the frames on
// compressed, and the pane inflates them in order with the context the
// server took over, across a compressed binary message.
TEST_F(PanesRoad, CompressedWebSocketOverHttp2DecodesWithTheTakenOverContext) {
    if (!PythonHas("h2") || !PythonHas("wsproto"))
        GTEST_SKIP() << "python3-h2 and python3-wsproto are not installed (scripts/setup installs them)";
    OpenFrame();
    if (HasFatalFailure()) return;
    Peer server = StartPeer({kPython, CORVANE_PANE_PEERS, "ws2-serve", originCert, originKey});
    ASSERT_NE(server.port, 0);
    ProgramResult client = Run({kPython, CORVANE_PANE_PEERS, "ws2-client", std::to_string(proxyPort),
                                std::to_string(server.port), rootPem});
    ASSERT_EQ(client.code, 0);
    std::vector<std::string> texts;
    std::string expected = "[";
    for (int i = 1; i <= 10; ++i) {
        texts.push_back("message " + std::to_string(i) + ": {\"seq\": " + std::to_string(i) +
                        ", \"note\": \"context taken over\"}");
        expected += "\"message " + std::to_string(i) + ": {\\\"seq\\\": " + std::to_string(i) +
                    ", \\\"note\\\": \\\"context taken over\\\"}\", ";
        if (i == 5) expected += "256, ";
    }
    expected.resize(expected.size() - 2);
    EXPECT_EQ(client.out, expected + "]\n") << "the client inflated every message";

    TransactionRecord* chat = WaitForUrl("/chat2");
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(Pump([&] { return chat->Response.Blocks.size() >= 12; }, 20s)) << chat->Response.Blocks.size();
    for (const ContentBlock& b : chat->Response.Blocks)
        if (b.IsWebSocket && (b.OpCode == 1 || b.OpCode == 2)) {
            EXPECT_TRUE(b.Compress && !b.PayloadDecoded);
        }
    auto& messages = static_cast<CPaneMessagesEvents&>(Host(CreateMessagesPane(), 1032));
    ShowOne(messages, chat);
    std::vector<long> textItems;
    long binaryItem = -1;
    for (long i = 0; i < messages.Grid()->GetItemCount(); ++i) {
        if (messages.Grid()->CellText(i, CStreamMessagesGrid::kDirection) != "<-") continue;
        const std::string type = messages.Grid()->CellText(i, CStreamMessagesGrid::kType);
        if (type == "Text") textItems.push_back(i);
        if (type == "Binary") binaryItem = i;
    }
    ASSERT_EQ(textItems.size(), 10u);
    ASSERT_GE(binaryItem, 0);

    // The tenth first: the nine before it are inflated on the way.
    const auto select = [&](long item) { test::ClickListRow(messages.Grid(), item); };
    select(textItems[9]);
    EXPECT_EQ(panes::TextViewText(messages.Editor(kTabPretty)), texts[9]);
    messages.Tabs()->SetSelection(0);
    gui::ProcessPendingEvents();
    EXPECT_NE(AllDetails(messages).find(std::string("Received/Payload text=") + kWebSocketKeptDecodedNote), std::string::npos)
        << AllDetails(messages);
    EXPECT_NE(AllDetails(messages).find("Received/Compression=permessage-deflate"), std::string::npos)
        << AllDetails(messages);
    // Every text after the binary message reads right once selected (a row
    // shows its decoded preview from then on); the binary one opens decoded
    // too, with the same note.
    for (size_t n = 5; n < 10; ++n) {
        SCOPED_TRACE(n);
        select(textItems[n]);
        EXPECT_EQ(messages.Grid()->CellText(textItems[n], CStreamMessagesGrid::kPreview), texts[n]);
    }

    select(binaryItem);
    EXPECT_NE(AllDetails(messages).find(std::string("Received/Payload text=") + kWebSocketKeptDecodedNote), std::string::npos)
        << AllDetails(messages);
    EXPECT_NE(AllDetails(messages).find("Received/Decoded=Yes"), std::string::npos) << AllDetails(messages);
    // Its hex text is the bytes the client got (0 to 63, four times), not the deflate stream.
    messages.Tabs()->SetSelection(3);  // Hex
    gui::ProcessPendingEvents();
    const std::string hex = panes::TextViewText(messages.Editor(kTabHex));
    EXPECT_EQ(hex.rfind("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", 0), 0u) << hex.substr(0, 300);
    EXPECT_NE(hex.find("30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F"), std::string::npos) << hex.substr(0, 300);
}

TEST_F(PanesRoad, SseEventsAndGrpcCallsWithTheirStatusAndTrailers) {
    OpenFrame();
    if (HasFatalFailure()) return;
    constexpr int kEvents = 10000;
    Peer events = StartPeer({kPython, CORVANE_STREAMING_PEERS, "sse-serve", std::to_string(kEvents)});
    ASSERT_NE(events.port, 0);
    ProgramResult sse = Run({"curl", "-sS", "-N", "--http1.1", "-x", proxyUrl(), "--max-time", "60", "-o",
                             "/dev/null", "http://127.0.0.1:" + std::to_string(events.port) + "/events"});
    ASSERT_EQ(sse.code, 0);
    TransactionRecord* stream = WaitForUrl("/events");
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(Pump([&] { return stream->SseEvents.size() == static_cast<size_t>(kEvents); }, 180s))
        << stream->SseEvents.size();
    auto& messages = static_cast<CPaneMessagesEvents&>(Host(CreateMessagesPane(), 1032));
    ShowOne(messages, stream);
    ASSERT_EQ(messages.Grid()->GetItemCount(), kEvents);
    EXPECT_EQ(messages.Grid()->CellText(0, CStreamMessagesGrid::kPreview), "event 1");
    EXPECT_EQ(messages.Grid()->CellText(kEvents - 1, CStreamMessagesGrid::kPreview), "event 10000");
    EXPECT_EQ(messages.Grid()->CellText(0, CStreamMessagesGrid::kType), "tick");

    if (!PythonHas("grpc")) GTEST_SKIP() << "python3-grpcio is not installed (scripts/setup installs it)";
    Peer grpc = StartPeer({kPython, CORVANE_PANE_PEERS, "grpc-serve", "h2c"});
    ASSERT_NE(grpc.port, 0);
    ProgramResult calls =
        Run({kPython, CORVANE_PANE_PEERS, "grpc-client", std::to_string(proxyPort), std::to_string(grpc.port)});
    ASSERT_EQ(calls.code, 0);
    EXPECT_EQ(calls.out,
              "{\"feed\": [\"feed 1\", \"feed 2\", \"feed 3\"], \"feed_code\": \"UNAVAILABLE\", \"unary\": \"echo:unary "
              "payload\"}\n");
    TransactionRecord* unary = WaitForUrl("/corvane.test.Echo/Unary");
    TransactionRecord* feed = WaitForUrl("/corvane.test.Echo/Feed");
    ASSERT_NE(unary, nullptr);
    ASSERT_NE(feed, nullptr);
    ASSERT_TRUE(Pump([&] { return !feed->GrpcStatus.empty() && !unary->GrpcStatus.empty(); }, 20s));

    ShowOne(messages, feed);
    // The request message first, then the three replies.
    EXPECT_EQ(test::StreamGridColumn(messages, CStreamMessagesGrid::kDirection), (std::vector<std::string>{"->", "<-", "<-", "<-"}));
    messages.Tabs()->SetSelection(0);
    gui::ProcessPendingEvents();
    EXPECT_NE(AllDetails(messages).find("14 UNAVAILABLE"), std::string::npos) << AllDetails(messages);
    ShowOne(messages, unary);
    EXPECT_EQ(messages.Grid()->GetItemCount(), 2);
    EXPECT_NE(AllDetails(messages).find("Trailers/x-unary=done"), std::string::npos) << AllDetails(messages);
}

// gRPC-Web through the real service, in the text form the common browser
// client sends by default and in the binary form, unary and server-streaming,
// every answer gzip-compressed: the messages pane lists the same rows for
// both, each message decoded, and the trailer frame that ends the answer is
// the call's trailers and status, never a message. The Content tab of the
// text form shows what the binary form's shows, its Base64 undone, and says so.
TEST_F(PanesRoad, GrpcWebTextCallsReadAsTheBinaryForm) {
    OpenFrame();
    if (HasFatalFailure()) return;
    Peer web = StartPeer({kPython, CORVANE_PANE_PEERS, "grpc-web-serve"});
    ASSERT_NE(web.port, 0);
    auto& messages = static_cast<CPaneMessagesEvents&>(Host(CreateMessagesPane(), 1032));
    test::ScriptedPrompts prompts;
    // The Content tab of each side: the text form's shows what the binary
    // form's shows, the frames, with a note that says the Base64 is undone.
    std::map<std::string, std::string> binaryAsk;
    int nextId = 1040;
    auto contentOf = [&](int side, TransactionRecord* r) {
        auto& view = Host(std::make_unique<CPaneHttpView>(side, prompts), nextId++);
        ShowOne(view, r);
        viewtest::ClickTab(view, kTabContent);
        std::string shown;
        Pump([&] { return !(shown = viewtest::HttpViewText(view, kTabContent)).empty(); }, 10s);
        return shown;
    };
    const std::string noted = std::string(kGrpcWebTextShownNote) + "\r\n\r\n";
    struct Call {
        bool text;
        std::string method;
        TransactionRecord* r;
    };
    std::vector<Call> calls;
    for (const char* form : {"binary", "text"}) {
        const bool text = std::string(form) == "text";
        for (const std::string method : {"/pkg.Echo/Say", "/pkg.Feed/Watch"}) {
            SCOPED_TRACE(std::string(form) + " " + method);
            const size_t replies = method == "/pkg.Echo/Say" ? 1 : 3;
            const std::string ask = test::GrpcWebFrame("hello " + method);
            const std::string file = dir / (std::string(form) + ".body");
            test::WriteFile(file, text ? test::Base64(ask) : ask);
            const std::string url = "http://127.0.0.1:" + std::to_string(web.port) + method + "?" + form;
            ProgramResult call = Run({"curl", "-sS", "--http1.1", "-x", proxyUrl(), "--max-time", "60", "-o",
                                      "/dev/null", "-H",
                                      std::string("content-type: ") +
                                          (text ? "application/grpc-web-text" : "application/grpc-web+proto"),
                                      "--data-binary", "@" + file, url});
            ASSERT_EQ(call.code, 0) << call.out;
            TransactionRecord* r = WaitForUrl(method + "?" + form);
            ASSERT_NE(r, nullptr);
            ASSERT_TRUE(Pump([&] { return r->ResponseGrpcMessages.size() >= replies && !r->GrpcStatus.empty(); }, 20s))
                << r->ResponseGrpcMessages.size() << " messages of " << r->ResponseGrpcMessageCount << ", body "
                << r->Response.PayloadBytes << " bytes, status \"" << r->GrpcStatus << "\"" << [&] {
                       std::string seen;
                       for (const GrpcMessage& m : r->ResponseGrpcMessages)
                           seen += " #" + std::to_string(m.Number) + " c" + std::to_string(m.Compressed) + " ok" +
                                   std::to_string(m.ParseSucceeded) + " " + std::to_string(m.Payload.size()) + "B";
                       return seen;
                   }();
            EXPECT_EQ(r->ResponseGrpcMessages.size(), replies) << "the trailer frame is no message";
            EXPECT_EQ(r->GrpcStatus, "0");
            EXPECT_EQ(r->GrpcStatusMessage, "all%20sent");

            ShowOne(messages, r);
            ASSERT_EQ(messages.Grid()->GetItemCount(), static_cast<int>(replies + 1));
            EXPECT_EQ(messages.Grid()->CellText(0, CStreamMessagesGrid::kPreview), "hello " + method);
            for (size_t i = 1; i <= replies; ++i) {
                const std::string preview = messages.Grid()->CellText(static_cast<int>(i), CStreamMessagesGrid::kPreview);
                EXPECT_EQ(preview.rfind("{\"reply\": " + std::to_string(i) + ", \"to\": \"hello " + method, 0), 0u)
                    << preview;
            }
            messages.Tabs()->SetSelection(0);
            gui::ProcessPendingEvents();
            const std::string details = AllDetails(messages);
            EXPECT_NE(details.find("Response/gRPC Status=0 OK"), std::string::npos) << details;
            EXPECT_NE(details.find("Response/gRPC Message=all%20sent"), std::string::npos) << details;
            EXPECT_NE(details.find("Trailers/x-served-by=pane-peer"), std::string::npos) << details;

            calls.push_back({text, method, r});
        }
    }
    // Then the Content tab of each call, the messages pane done with.
    for (const auto& [text, method, r] : calls) {
        SCOPED_TRACE(std::string(text ? "text " : "binary ") + method);
        const std::string askShown = contentOf(1, r), answerShown = contentOf(2, r);
        if (!text) {
            binaryAsk[method] = askShown;
            EXPECT_EQ(askShown.find("Base64"), std::string::npos) << askShown;
            EXPECT_EQ(answerShown.find("Base64"), std::string::npos) << answerShown;
            continue;
        }
        EXPECT_EQ(askShown, noted + binaryAsk[method]) << "the same frames as the binary form's";
        EXPECT_EQ(answerShown.rfind(noted, 0), 0u) << answerShown.substr(0, 200);
        EXPECT_EQ(answerShown.find(GetMessageBody(r->Response).substr(0, 12)), std::string::npos)
            << "not the Base64 that crossed the wire: " << answerShown.substr(0, 200);
    }
}

// The same 10,000 events over HTTP/2 and TLS, from nghttpd.
TEST_F(PanesRoad, SseEventsOverHttp2) {
    if (!ProgramExists("nghttpd")) GTEST_SKIP() << "nghttpd is not installed (scripts/setup installs it)";
    OpenFrame();
    if (HasFatalFailure()) return;
    constexpr int kEvents = 10000;
    const std::string docs = dir / "docs";
    ASSERT_EQ(RunProgram({"mkdir", "-p", docs}).code, 0);
    ProgramResult body = RunProgram({kPython, CORVANE_STREAMING_PEERS, "sse-body", std::to_string(kEvents)});
    ASSERT_EQ(body.code, 0);
    test::WriteFile(docs + "/events.sse", body.out);
    test::WriteFile(dir / "mime.types", "text/event-stream sse\n");
    const uint16_t port = test::FreePort();
    Peer server = StartListeningPeer({"nghttpd", "-a", "127.0.0.1", "-d", docs, "--mime-types-file", dir / "mime.types",
                                      std::to_string(port), originKey, originCert},
                                     port);
    ASSERT_NE(server.port, 0) << "nghttpd never listened";
    ProgramResult r = Run({"curl", "-sS", "--max-time", "60", "-x", proxyUrl(), "--proxytunnel", "--http2", "--cacert",
                           rootPem, "-o", "/dev/null", "https://127.0.0.1:" + std::to_string(port) + "/events.sse"});
    ASSERT_EQ(r.code, 0);
    TransactionRecord* stream = WaitForUrl("/events.sse");
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(Pump([&] { return stream->SseEvents.size() == static_cast<size_t>(kEvents); }, 180s))
        << stream->SseEvents.size();
    EXPECT_EQ(stream->ProtocolVersion, 20);
    auto& messages = static_cast<CPaneMessagesEvents&>(Host(CreateMessagesPane(), 1032));
    ShowOne(messages, stream);
    ASSERT_EQ(messages.Grid()->GetItemCount(), kEvents);
    EXPECT_EQ(messages.Grid()->CellText(0, CStreamMessagesGrid::kPreview), "event 1");
    EXPECT_EQ(messages.Grid()->CellText(kEvents - 1, CStreamMessagesGrid::kPreview), "event 10000");
    messages.SearchEdit()->SetValue("event 9999");
    gui::ProcessPendingEvents();
    EXPECT_EQ(messages.Grid()->GetItemCount(), 1);
}

TEST_F(PanesRoad, SummaryStructureAndChartsOfCapturedRows) {
    OpenFrame();
    if (HasFatalFailure()) return;
    Child origin = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER}));
    unsigned h = 0, hs = 0, h2 = 0;
    ASSERT_EQ(std::sscanf(Line(origin).c_str(), "ports %u %u %u", &h, &hs, &h2), 3);
    Peer pictures = StartPeer({kPython, CORVANE_PANE_PEERS, "picture-serve"});
    ASSERT_NE(pictures.port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(h);
    for (const std::string& url : {base + "/hello?a", base + "/gzip",
                                   "http://127.0.0.1:" + std::to_string(pictures.port) + "/anim.gif"})
        ASSERT_EQ(Run({"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), url}).code, 0) << url;
    TransactionRecord* gzip = WaitForUrl("/gzip");
    TransactionRecord* gif = WaitForUrl("/anim.gif");
    ASSERT_NE(gzip, nullptr);
    ASSERT_NE(gif, nullptr);
    ASSERT_TRUE(Pump([&] { return gzip->Timings.recvEnd != 0 && gif->Timings.recvEnd != 0; }, 10s));

    auto& summary = Host(CreateSummaryPane(), 1013);
    ShowOne(summary, gzip);
    std::string lines;
    for (const std::string& line : panes::DetailsGridLines(static_cast<CPaneSummary&>(summary).Grid()))
        lines += line + "\n";
    EXPECT_NE(lines.find("Compression/Compression Ratio="), std::string::npos) << lines;
    EXPECT_NE(lines.find("Compression/Content Encoding=gzip"), std::string::npos) << lines;
    ShowOne(summary, gif);
    lines.clear();
    for (const std::string& line : panes::DetailsGridLines(static_cast<CPaneSummary&>(summary).Grid()))
        lines += line + "\n";
    EXPECT_NE(lines.find("Image/Image Type=GIF"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Image/Image Size=1 x 1"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Image Animation/Frame Count=3"), std::string::npos) << lines;

    // The structure of every stored record, and a leaf selecting its row
    // once the grid lists them all.
    ASSERT_TRUE(Pump([&] {
        return static_cast<size_t>(frame->Grid(kOutgoingGrid)->ShownRowCount()) == frame->store().size();
    }, 10s));
    std::vector<const TransactionRecord*> records;
    for (const auto& record : frame->store().Records()) records.push_back(record.get());
    auto& structure = Host(CreateStructurePane([this](uint32_t id) {
                               selected_.push_back(id);
                               frame->SelectTransactionRow(frame->store().FindTransactionById(id));
                           }),
                           1005);
    structure.RebuildTree(records, true);
    EXPECT_EQ(structure.Tree().TotalCount(), static_cast<int64_t>(records.size()));
    int64_t leaves = 0;
    long gzipItem = -1;
    for (long i = 0; i < structure.Grid()->GetItemCount(); ++i) {
        if (structure.Grid()->CellText(i, CGridStructure::kName).find("gzip") != std::string::npos) gzipItem = i;
    }
    for (const StructureRow& row : structure.Tree().Rows()) leaves += row.TransactionId != 0 ? row.Count : 0;
    EXPECT_EQ(leaves, structure.Tree().TotalCount());
    ASSERT_GE(gzipItem, 0);
    structure.OnRowActivated(gzipItem);
    ASSERT_EQ(selected_, (std::vector<uint32_t>{gzip->Id}));
    EXPECT_EQ(frame->Grid(kOutgoingGrid)->RecordAt(frame->Grid(kOutgoingGrid)->FocusedRow()), gzip);

    // The four charts and the timeline of the captured rows.
    std::vector<RowEntry> entries;
    for (const auto& record : frame->store().Records()) entries.push_back(RowEntry{record->Id, record.get(), nullptr});
    std::vector<RowEntry*> rows;
    for (RowEntry& e : entries) rows.push_back(&e);
    for (ChartKind kind : {ChartKind::Sizes, ChartKind::Durations, ChartKind::Types, ChartKind::Domains}) {
        auto& chart = Host(CreateChartPane(kind, Charts()), 1015 + static_cast<int>(kind));
        chart.ShowTransactions(&rows, 1);
        EXPECT_FALSE(chart.Report()->Rows().empty()) << static_cast<int>(kind);
        EXPECT_EQ(chart.SummaryRows()->GetItemText(0, 1), std::to_string(rows.size()));
    }
    auto& timeline = Host(CreateTimelinePane(Charts()), 1014);
    timeline.ShowTransactions(&rows, 1);
    ASSERT_EQ(timeline.Report()->Rows().size(), rows.size());
    // The structure pane's row focused the frame's grid, and with it raised
    // the frame over the panes' window.
    EXPECT_TRUE(test::PumpUntil([&] {
        test::BringToFront(timeline.Window());
        return test::BrightPixels(timeline.Window(), 250) > 1000;
    }, 5s)) << "the timeline shows on screen";
    EXPECT_TRUE(test::KeepScreenshot(timeline.Window(), "views-timeline-road"));
    selected_.clear();
    timeline.OnRowActivated(0);
    ASSERT_EQ(selected_.size(), 1u);

    // Every row removed and as many new ones: the chart's old bars name
    // transactions that are gone, so a double-click selects nothing.
    auto& sizes = Host(CreateChartPane(ChartKind::Sizes, Charts()), 1015);
    sizes.ShowTransactions(&rows, 1);
    const size_t oldBars = sizes.Report()->Rows().size();
    CGridControl& grid = *frame->Grid(kOutgoingGrid);
    grid.FocusRow(0);
    for (int i = 1; i < grid.ShownRowCount(); ++i) grid.SelectRow(i, true);
    frame->RemoveSelectedRows();
    ASSERT_EQ(frame->store().size(), 0u);
    for (const char* path : {"/hello?x", "/hello?y", "/hello?z"})
        ASSERT_EQ(Run({"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), base + path}).code, 0);
    ASSERT_TRUE(Pump([&] { return frame->store().size() == 3u; }, 10s));
    std::vector<RowEntry> fresh;
    for (const auto& record : frame->store().Records()) fresh.push_back(RowEntry{record->Id, record.get(), nullptr});
    std::vector<RowEntry*> freshRows;
    for (RowEntry& e : fresh) freshRows.push_back(&e);
    EXPECT_FALSE(sizes.NeedsRefresh(&freshRows, 1)) << "as many rows: the chart is not rebuilt";
    selected_.clear();
    for (size_t i = 0; i < oldBars; ++i) sizes.OnRowActivated(static_cast<int>(i));
    EXPECT_TRUE(selected_.empty()) << "no old bar selects a transaction";
    sizes.Report()->Refresh();
    gui::ProcessPendingEvents();
}

}  // namespace
}  // namespace corvane::e2e
