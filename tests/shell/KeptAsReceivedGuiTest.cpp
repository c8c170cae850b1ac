// Bodies and WebSocket messages capture keeps compressed as received, seen
// where a user looks: the real frame beside the real service, a gzip body and
// permessage-deflate messages that each inflate a thousandfold (far past what
// the service keeps decoded), through the proxy. The row is
// marked and its tip says why, the Content tab shows the body decoded under
// the reason, the messages pane reads the messages decoded and says why they
// came compressed, MCP's get_transaction gives the reason, and the ribbon's
// Save Content writes the body decoded; all of it still
// holds after Save Session and Load Session pressed on the ribbon.

// First: its enum's Status must be seen before the result type's.
#include "rules/GridField.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/stc/stc.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FrameInput.h"
#include "HttpViewAccess.h"
#include "e2e/FrameRoad.h"
#include "support/TestSupport.h"
#include "ui/grids/CellStyle.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpTools.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include "ui/views/panes/PaneWidgets.h"
#include "ui/views/streams/WebSocketDecoding.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr size_t kBodyBytes = size_t{2} << 20;
// The ribbon's Session button, whose drop-down holds Save Session.
constexpr int kSessionMenuButton = 32836;

// The peers' bodies and messages: letters with a period of 26.
std::string PatternText(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + 3) % 26);
    return s;
}

class KeptAsReceivedRoad : public CurlFrameRoad {
protected:
    // Runs argv to its end with the window's loop going meanwhile.
    int RunPumping(const std::vector<std::string>& argv) {
        std::atomic<int> code{-2};
        std::thread t([&] { code = RunProgram(argv, 120s).code; });
        Pump([&] { return code.load() != -2; }, 150s);
        t.join();
        return code.load();
    }

    int RowOf(const std::string& urlTail) {
        CGridControl& list = Outgoing();
        for (int i = 0; i < list.ShownRowCount(); ++i)
            if (const TransactionRecord* r = list.RecordAt(i); r && r->Url.ends_with(urlTail)) return i;
        return -1;
    }

    // What the response view's Content tab shows for the clicked row.
    std::string ShownContent() {
        auto* view = dynamic_cast<CPaneHttpView*>(frame->GetPane(kResponsePaneId));
        if (!view || !test::ShowsTab(*view, kTabContent)) return {};
        if (view->SelectedTab() != kTabContent) view->SelectTab(kTabContent);
        view->FireRefillTimer();
        wxCharBuffer text = view->Editor(kTabContent)->GetEditor()->GetTextRaw();
        return std::string(text.data(), text.length());
    }

    Json::Value GetTransaction(const TransactionRecord& record, const char* side) {
        const std::string args = "{\"id\":" + std::to_string(record.Id) + ",\"side\":\"" + side + "\"}";
        McpToolResult result =
            GetTransactionTool(const_cast<TransactionRecord*>(&record), ParseMcpJson(args).value(), {});
        EXPECT_FALSE(result.failed) << result.errorText;
        return result.structuredContent["body"];
    }

    // Everything a user looks at says why the body and the messages were
    // kept as received, and shows them decoded where they are read.
    void ExpectEveryPlaceSaysWhy(const std::string& stage) {
        SCOPED_TRACE(stage);
        CGridControl& list = Outgoing();
        const int statusItem = list.Traffic().ColumnByField(GridField::Status);
        const std::string text = PatternText(kBodyBytes);
        for (const char* tail : {"?kept", "/repeat"}) {
            SCOPED_TRACE(tail);
            const int row = RowOf(tail);
            ASSERT_GE(row, 0);
            const ReportRecord& shown = *list.View().RecordAtRow(row);
            EXPECT_TRUE(Pump([&] { return list.Look(shown, statusItem) == CellStyle{kKeptAsReceivedTextColor, true}; },
                             10s))
                << "the row looks like a decoded one";
            const std::string tip = list.Tooltip(shown, statusItem);
            EXPECT_NE(tip.find("not decoded when captured"), std::string::npos) << tip;
            EXPECT_NE(tip.find("inflates more than 32 times its size as received"), std::string::npos) << tip;
        }

        // The body: its row clicked, the Content tab shows it decoded under the reason.
        const int bodyRow = RowOf("?kept");
        ASSERT_TRUE(test::ClickGridRow(list, bodyRow));
        const TransactionRecord& body = *list.RecordAt(bodyRow);
        std::string content;
        const bool decoded = Pump(
            [&] {
                content = ShownContent();
                return content.find(text.substr(0, 4096)) != std::string::npos;
            },
            20s);
        EXPECT_TRUE(decoded) << content.substr(0, 600);
        EXPECT_EQ(content.rfind("The response body was not decoded when captured: it is kept as received (gzip, ", 0), 0u)
            << content.substr(0, 600);
        EXPECT_NE(content.find("and is shown decoded."), std::string::npos) << content.substr(0, 600);
        const Json::Value mcpBody = GetTransaction(body, "response");
        EXPECT_FALSE(mcpBody["decodeFailed"].asBool());
        EXPECT_NE(mcpBody["decodeNote"].asString().find("shown decoded"), std::string::npos) << mcpBody.toStyledString();
        EXPECT_EQ(mcpBody["total"].asUInt64(), kBodyBytes);
        EXPECT_EQ(mcpBody["content"].asString().substr(0, 4096), text.substr(0, 4096));

        // The ribbon's Save Content, pressed where it is drawn, writes the
        // selected response's body as it reads: decoded.
        const std::string saved = dir / ("response-" + stage + ".txt");
        prompts.saveAnswers.push_back(saved);
        test::ClickRibbon(*frame, kCmdSaveContent);
        ASSERT_TRUE(Pump([&] { return std::filesystem::exists(saved); }, 20s)) << "Save Content wrote nothing";
        const std::string written = test::ReadFile(saved);
        EXPECT_EQ(written.size(), kBodyBytes);
        EXPECT_TRUE(written == text) << "the file holds " << written.size() << " bytes, not the decoded body";

        // The WebSocket: its row clicked, the messages pane lists its
        // messages; one clicked reads decoded and says why it came compressed.
        const int wsRow = RowOf("/repeat");
        ASSERT_TRUE(test::ClickGridRow(list, wsRow));
        frame->RevealPane(kMessagesPaneId);
        auto* pane = dynamic_cast<CPaneMessagesEvents*>(frame->GetPane(kMessagesPaneId));
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(Pump([&] { return pane->Grid() && pane->Grid()->IsShownOnScreen() && pane->Grid()->GetItemCount() >= 4; },
                         20s))
            << "the messages pane lists " << (pane->Grid() ? pane->Grid()->GetItemCount() : -1) << " messages";
        long received = -1;
        for (long i = 0; i < pane->Grid()->GetItemCount() && received < 0; ++i)
            if (pane->Grid()->CellText(i, CStreamMessagesGrid::kDirection) == "<-")
                received = i;
        ASSERT_GE(received, 0);
        wxRect rect;
        ASSERT_TRUE(pane->Grid()->GetItemRect(received, rect));
        test::ClickScreenPoint(pane->Grid()->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
        std::string details;
        const bool said = Pump(
            [&] {
                details.clear();
                for (const std::string& line : panes::DetailsGridLines(pane->DetailsGrid())) details += line + "\n";
                return details.find(std::string("Payload text=") + kWebSocketKeptDecodedNote) != std::string::npos;
            },
            20s);
        EXPECT_TRUE(said) << details;
        EXPECT_NE(details.find("Decoded=Yes"), std::string::npos) << details;
        EXPECT_TRUE(test::KeepScreenshot(frame, "kept-as-received-" + stage));
        const TransactionRecord& ws = *list.RecordAt(wsRow);
        const Json::Value wsBody = GetTransaction(ws, "response");
        EXPECT_FALSE(wsBody["decodeFailed"].asBool()) << "the messages are given decoded, as the pane shows them";
        EXPECT_EQ(wsBody["decodeNote"].asString().rfind("2 messages sent by the server were kept compressed as received", 0),
                  0u)
            << wsBody.toStyledString();
    }
};

TEST_F(KeptAsReceivedRoad, ABodyAndMessagesKeptCompressedSayWhyEverywhereAndThroughASavedSession) {
    if (RunProgram({kPython, "-c", "import websockets"}).code != 0)
        GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    if (frame->IsCapturePaused()) test::ClickRibbon(*frame, kCmdStartCapture);
    ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 10s));

    Peer gzipServer = StartPeer({kPython, CORVANE_STREAMING_PEERS, "gzip-serve"});
    ASSERT_NE(gzipServer.port, 0) << "the gzip server never listened";
    Peer wsServer = StartPeer({kPython, CORVANE_STREAMING_PEERS, "ws-serve", "deflate"});
    ASSERT_NE(wsServer.port, 0) << "the WebSocket server never listened";
    ASSERT_EQ(RunPumping({kPython, CORVANE_STREAMING_PEERS, "get-many", std::to_string(proxyPort),
                          std::to_string(gzipServer.port), "/gzip/" + std::to_string(kBodyBytes) + "?kept"}),
              0);
    ASSERT_EQ(RunPumping({kPython, CORVANE_STREAMING_PEERS, "ws-repeat", std::to_string(proxyPort),
                          std::to_string(wsServer.port), "2", std::to_string(kBodyBytes), "text"}),
              0);
    // Both captured whole: the body with its mark (which comes after it), the
    // two messages each way.
    ASSERT_TRUE(Pump(
        [&] {
            const int body = RowOf("?kept"), ws = RowOf("/repeat");
            if (body < 0 || ws < 0) return false;
            const TransactionRecord& b = *Outgoing().RecordAt(body);
            const TransactionRecord& w = *Outgoing().RecordAt(ws);
            return b.ResponseDecodingFailed != 0 && w.Response.KeptCompressedMessages == 2 &&
                   w.Request.KeptCompressedMessages == 2;
        },
        60s))
        << "the body and the messages were not both kept as received";
    ExpectEveryPlaceSaysWhy("captured");
    if (HasFatalFailure()) return;

    // Saved from the ribbon's Session menu, loaded again from its button.
    const std::string file = dir / "kept.xml";
    prompts.saveAnswers.push_back(file);
    test::PickRibbonMenuItem(*frame, kSessionMenuButton, kCmdSaveSession);
    ASSERT_TRUE(Pump([&] { return std::filesystem::exists(file); }, 30s)) << "Save Session wrote nothing";
    prompts.openAnswers.assign({std::vector<std::string>{file}});
    prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
    test::ClickRibbon(*frame, kCmdLoadSessions);
    ASSERT_TRUE(Pump(
        [&] {
            return frame->store().size() == 2 && !frame->ImportPending() && RowOf("?kept") >= 0 &&
                   Outgoing().RecordAt(RowOf("?kept"))->ProblemKind == kProblemLoaded;
        },
        60s))
        << frame->store().size() << " records, " << prompts.errors.size() << " errors"
        << (prompts.errors.empty() ? "" : ": " + prompts.errors.back());
    ExpectEveryPlaceSaysWhy("loaded");
}

}  // namespace
}  // namespace corvane::e2e
