// A soak of the desktop program as a user drives it, built with the
// sanitizers: the real main frame in this process beside the real service
// (CorvaneSvc /run), live traffic of every kind through the proxy from a
// thread of its own, and a seeded random driver acting through the frame's
// widgets meanwhile. Any stale read, leak or undefined behaviour ends the
// program with the sanitizer's report; at the end the frame must still
// answer and its grids must agree with its session.
//
//   CORVANE_SOAK_SECONDS  how long the driver acts (default 60)
//   CORVANE_SOAK_SEED     the seed; the same seed chooses the same actions
//                         (default: from the clock). The seed and every
//                         action are printed, one line each.

// GridField before anything that declares a plain Status: g++ warns when an
// enumerator named Status comes after the Status alias.
#include "rules/GridField.h"

#include <gtest/gtest.h>
#include <wx/notebook.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/FrameRoad.h"
#include "platform/gui/RibbonBar.h"
#include "rules/RuleRecords.h"
#include "shell/FrameInput.h"
#include "transfer/ArchiveFixtures.h"
#include "ui/model/ContentClassification.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/transfer/gui/TransferCommands.h"
#include "ui/views/gui/PaneHttpView.h"
#include "ui/views/panes/MessagesEventsPane.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr uint64_t kBigBody = 20u << 20;  // 20 MiB

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return end && *end == '\0' ? value : fallback;
}

void Say(const std::string& line) { std::cout << "soak: " << line << std::endl; }

class SoakRoad : public CurlFrameRoad {
protected:
    void SetUp() override {
        CurlFrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OpenFrame();
        if (HasFatalFailure()) return;
        rootPem = dir / "root.pem";
        ASSERT_EQ(RunProgram({"openssl", "x509", "-inform", "der", "-in",
                              GetRootCertificateFilePath(RunMode::Embedded), "-out", rootPem})
                      .code,
                  0);
        Child origin = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey}));
        unsigned h = 0, hs = 0, h2 = 0;
        ASSERT_EQ(std::sscanf(ReadLine(origin.out, 30s).c_str(), "ports %u %u %u", &h, &hs, &h2), 3);
        http_ = static_cast<uint16_t>(h);
        https_ = static_cast<uint16_t>(hs);
        h2_ = static_cast<uint16_t>(h2);
        grpc_ = StartPeer({kPython, CORVANE_STREAMING_PEERS, "grpc-serve", "h2c"}).port;
        // A body with NUL and Latin-1 bytes, sent as a POST.
        latin1Body_ = dir / "latin1.bin";
        std::ofstream(latin1Body_, std::ios::binary) << std::string("caf\xE9 \0na\xEFve\0\xFF", 14);
        saz_ = std::make_unique<test::ArchiveFolder>();
        ASSERT_TRUE(test::MakeArchiveOf(*saz_, "soak.saz",
                                        {{"raw/01_c.txt", "GET http://saz.test/one HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
                                         {"raw/01_s.txt", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
                                         {"raw/02_c.txt", "GET http://saz.test/two HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
                                         {"raw/02_s.txt", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}));
    }

    void TearDown() override {
        StopTraffic();
        CurlFrameRoad::TearDown();
    }

    // --- traffic, from a thread of its own ---------------------------------------

    // A few clients at once, as a browser opens several connections.
    void StartTraffic(uint64_t seed) {
        for (uint64_t client = 0; client < kTrafficClients; ++client)
            traffic_.emplace_back([this, seed, client] {
                std::mt19937_64 random(seed + client);
                uint64_t n = client;
                while (!stop_.load()) RunOneExchange(random, n += kTrafficClients);
            });
    }
    void StopTraffic() {
        stop_ = true;
        for (std::thread& t : traffic_)
            if (t.joinable()) t.join();
        traffic_.clear();
    }
    static constexpr uint64_t kTrafficClients = 3;

    void RunOneExchange(std::mt19937_64& random, uint64_t n) {
        const std::string origin = "http://127.0.0.1:" + std::to_string(http_);
        const std::string secure = "https://127.0.0.1:" + std::to_string(https_);
        const std::vector<std::string> curl = {"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), "--cacert",
                                               rootPem, "--max-time", "30"};
        auto with = [&](std::vector<std::string> extra) {
            std::vector<std::string> argv = curl;
            argv.insert(argv.end(), extra.begin(), extra.end());
            return argv;
        };
        const std::string proxyPortText = std::to_string(proxyPort);
        switch (random() % 12) {
            case 0: RunProgram(with({"--compressed", origin + "/gzip?" + std::to_string(n)})); break;
            case 1: RunProgram(with({secure + "/hello?" + std::to_string(n)})); break;
            case 2:
                // The big body now and then: it is the slow one.
                if (n % 4 < 2) RunProgram(with({origin + "/big/" + std::to_string(kBigBody)}));
                else RunProgram(with({origin + "/data.json"}));
                break;
            case 3:
                RunProgram(with({"--data-binary", "@" + latin1Body_, "-H", "X-Latin1: caf\xE9 na\xEFve",
                                 origin + "/latin1"}));
                break;
            case 4: RunProgram(with({origin + "/broken"})); break;
            case 5: RunProgram(with({origin + "/close?" + std::to_string(n)})); break;
            case 6: RunProgram(with({"http://127.0.0.1:1/refused"})); break;
            case 7: RunProgram(with({origin + "/events"})); break;
            case 8: RunProgram({kPython, CORVANE_ORIGIN_SERVER, "--ws-client", proxyPortText, std::to_string(http_)}, 30s); break;
            case 9:
                if (h2_) RunProgram(with({"--http2", "https://127.0.0.1:" + std::to_string(h2_) + "/h2?" + std::to_string(n)}));
                break;
            case 10:
                if (h2_) RunProgram({kPython, CORVANE_ORIGIN_SERVER, "--ws2-client", proxyPortText, std::to_string(h2_), rootPem}, 30s);
                break;
            case 11:
                if (grpc_) RunProgram({kPython, CORVANE_STREAMING_PEERS, "grpc-client", proxyPortText, std::to_string(grpc_), "h2c"}, 30s);
                break;
        }
    }

    // --- the user ------------------------------------------------------------------

    CGridControl& ActiveList() { return *frame->Grid(frame->ActiveGrid() == kIncomingGrid ? kIncomingGrid : kOutgoingGrid); }

    void Send(int command) {
        wxCommandEvent event(wxEVT_MENU, gui::RibbonBar::MenuIdOf(command));
        frame->GetEventHandler()->ProcessEvent(event);
        gui::ProcessPendingEvents();
    }

    // The outgoing and incoming tabs: the notebook the grids sit in.
    wxNotebook* MainTabs() {
        for (wxWindow* w = frame->Grid(kOutgoingGrid); w && w != frame; w = w->GetParent())
            if (auto* tabs = dynamic_cast<wxNotebook*>(w)) return tabs;
        return nullptr;
    }
    void Click(CGridControl& list, int row, int modifiers = 0) {
        test::ClickGridRow(list, row, modifiers, std::chrono::seconds(2));
    }

    // One action chosen by `random`; its name is printed first.
    void Act(std::mt19937_64& random, uint64_t step) {
        auto pick = [&](uint64_t n) { return n == 0 ? 0 : random() % n; };
        CGridControl& list = ActiveList();
        const int rows = list.ShownRowCount();
        // Clicks, Delete and the messages pane come most often: they are where
        // a record or a row outlives its use.
        static const uint64_t kWeighted[] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 4, 4, 5, 6, 6, 7, 8, 9, 10, 10, 11, 11, 12,
                                             13, 13, 13, 14, 15, 16, 17, 18, 19, 20, 20, 21, 22, 23};
        const uint64_t kind = kWeighted[pick(std::size(kWeighted))];
        const uint64_t a = random(), b = random();
        auto say = [&](const std::string& what) { Say(std::to_string(step) + " " + what); };
        switch (kind) {
            case 0: case 1: case 2: case 3: {
                if (rows == 0) { say("click (no rows)"); break; }
                const int row = static_cast<int>(a % static_cast<uint64_t>(rows));
                const int mods = b % 4 == 0 ? wxMOD_SHIFT : b % 4 == 1 ? wxMOD_CONTROL : 0;
                say("click row " + std::to_string(row) + " mods " + std::to_string(mods));
                Click(list, row, mods);
                break;
            }
            case 4:
                say("Delete");
                if (rows) Click(list, static_cast<int>(a % static_cast<uint64_t>(rows)));
                test::TypeKey(WXK_DELETE);
                break;
            case 5:
                say("Ctrl+L");
                if (rows) Click(list, static_cast<int>(a % static_cast<uint64_t>(rows)));
                test::TypeKey('L', wxMOD_CONTROL);
                break;
            case 6: say("connection tree"); Send(kCmdConnectionTree); break;
            case 7: {
                const auto& columns = list.View().Model().Columns();
                if (columns.empty()) break;
                const int item = columns[a % columns.size()].ItemIndex;
                say("sort by item " + std::to_string(item));
                list.View().SortByColumn(item);
                break;
            }
            case 8: {
                static const char* const kTexts[] = {"", "hello", "127.0.0.1", "gzip", "zzz-none", "", "", "ws"};
                const char* text = kTexts[a % std::size(kTexts)];
                say(std::string("quick filter '") + text + "'");
                list.SetSearchText(text);
                break;
            }
            case 9:
                // The incoming tab holds no traffic here: a short visit.
                if (wxNotebook* tabs = MainTabs(); tabs && tabs->GetPageCount() > 1) {
                    const size_t tab = tabs->GetSelection() == 0 && a % 3 == 0 ? 1 : 0;
                    say("main tab " + std::to_string(tab));
                    tabs->SetSelection(tab);
                }
                break;
            case 10:
                for (int id : {kRequestPaneId, kResponsePaneId}) {
                    auto* view = dynamic_cast<CPaneHttpView*>(frame->GetPane(id));
                    if (!view) continue;
                    const std::vector<int> tabs = view->TabIds();
                    if (tabs.empty()) continue;
                    const int tab = tabs[(id == kRequestPaneId ? a : b) % tabs.size()];
                    say("detail tab " + std::to_string(id) + "/" + std::to_string(tab));
                    view->SelectTab(tab);
                }
                break;
            case 11:
                say(a % 3 == 0 ? "Ctrl+F2" : "F2");
                if (rows) Click(list, static_cast<int>(b % static_cast<uint64_t>(rows)));
                test::TypeKey(WXK_F2, a % 3 == 0 ? wxMOD_CONTROL : 0);
                break;
            case 12: {
                static const int kPanes[] = {kMessagesPaneId, kStructurePaneId, 1013, 1014, 1005};
                const int id = kPanes[a % std::size(kPanes)];
                say("reveal pane " + std::to_string(id));
                frame->RevealPane(id);
                break;
            }
            case 13: {
                auto* pane = dynamic_cast<CPaneMessagesEvents*>(frame->GetPane(kMessagesPaneId));
                if (!pane || !pane->Grid() || pane->Grid()->GetItemCount() == 0 || !pane->Grid()->IsShownOnScreen()) {
                    say("message row (none)");
                    break;
                }
                const long item = static_cast<long>(a % static_cast<uint64_t>(pane->Grid()->GetItemCount()));
                say("message row " + std::to_string(item));
                test::ClickListItem(*pane->Grid(), item);
                if (pane->Tabs()) pane->Tabs()->SetSelection(static_cast<size_t>(b % 4));
                break;
            }
            case 14: say("theme"); Send(a % 2 ? kCmdDarkTheme : kCmdLightTheme); break;
            case 15: say("layout"); Send(a % 2 ? kCmdSideLayout : kCmdBottomLayout); break;
            case 16: say("copy rows"); list.CopySelectedRows(); break;
            case 17: {
                const std::string path = dir / ("soak-" + std::to_string(step) + ".xml");
                say("save session");
                prompts.saveAnswers.assign({path});
                Send(kCmdSaveSession);
                savedSessions_.push_back(path);
                break;
            }
            case 18:
                if (savedSessions_.empty()) break;
                say("load session");
                prompts.openAnswers.assign({std::vector<std::string>{savedSessions_[a % savedSessions_.size()]}});
                prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
                Send(kCmdLoadSessions);
                Send(kCmdToggleCapture);  // a load pauses capture; the user takes it up again
                break;
            case 19:
                say("import SAZ");
                prompts.openAnswers.assign({std::vector<std::string>{saz_->File("soak.saz")}});
                prompts.boxAnswers.assign({gui::BoxAnswer::Ok});
                Send(kCmdImportSaz);
                if (frame->IsCapturePaused()) Send(kCmdToggleCapture);
                break;
            case 20: {
                static const char* const kUrls[] = {"/hello", "/gzip", "/events", "saz.test"};
                HttpFilterRule rule;
                rule.Id = 900 + static_cast<int32_t>(a % 4);
                rule.UrlMatch = 1;  // contains
                rule.Url = kUrls[a % std::size(kUrls)];
                say("prune by rule '" + rule.Url + "'");
                frame->ApplyFilterRuleToSession(rule);
                break;
            }
            case 21: say("select all"); list.View().SelectAllRows(); break;
            case 22: say("pause/resume capture"); Send(kCmdToggleCapture); break;
            default:
                say("idle");
                break;
        }
        // Capture stays on unless the user just paused it.
        if (kind != 22 && frame->IsCapturePaused()) Send(kCmdToggleCapture);
    }

    // Which kinds of exchange the session has held so far, by transaction id.
    void Census() {
        for (const auto& record : frame->store().Records()) {
            const uint32_t id = record->Id;
            if (record->IsWebsocket) webSockets_.insert(id);
            if (record->IsSse) sse_.insert(id);
            if (IsGrpcTransaction(record.get())) grpc_Seen_.insert(id);
            if (record->ProtocolVersion >= 20) http2_.insert(id);
            if (record->Response.ContentSizeRaw >= static_cast<int>(kBigBody)) big_.insert(id);
            all_.insert(id);
        }
    }
    std::string CensusText() const {
        return "records " + std::to_string(all_.size()) + ", WebSocket " + std::to_string(webSockets_.size()) +
               ", SSE " + std::to_string(sse_.size()) + ", gRPC " + std::to_string(grpc_Seen_.size()) + ", HTTP/2 " +
               std::to_string(http2_.size()) + ", 20 MiB " + std::to_string(big_.size());
    }

    bool SessionAgreesWithGrids() {
        // Rows waiting for the grids are not in them yet; flushed, they are.
        int outgoing = 0, incoming = 0;
        for (const auto& record : frame->store().Records()) ++(record->IsClient ? outgoing : incoming);
        return frame->store().PendingRowCount() != 0 ||
               (frame->Grid(kOutgoingGrid)->RowCount() == outgoing && frame->Grid(kIncomingGrid)->RowCount() == incoming);
    }

    uint16_t http_ = 0, https_ = 0, h2_ = 0, grpc_ = 0;
    std::string latin1Body_;
    std::unique_ptr<test::ArchiveFolder> saz_;
    std::vector<std::string> savedSessions_;
    std::set<uint32_t> all_, webSockets_, sse_, grpc_Seen_, http2_, big_;
    std::vector<std::thread> traffic_;
    std::atomic<bool> stop_{false};
};

TEST_F(SoakRoad, TheProgramOutlivesARandomUserAndLiveTraffic) {
    const uint64_t seed = EnvNumber("CORVANE_SOAK_SEED",
                                    static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    const uint64_t seconds = EnvNumber("CORVANE_SOAK_SECONDS", 60);
    Say("seed " + std::to_string(seed) + " seconds " + std::to_string(seconds));
    RecordProperty("seed", std::to_string(seed));
    StartTraffic(seed ^ 0x5DEECE66DULL);
    // The user works with the messages pane open.
    frame->RevealPane(kMessagesPaneId);
    std::mt19937_64 random(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint64_t step = 0;
    while (std::chrono::steady_clock::now() < end) {
        const auto began = std::chrono::steady_clock::now();
        Act(random, step++);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        if (took > 1s) Say("  took " + std::to_string(took.count()) + " ms");
        Census();
        // The user's pause between actions: the frame's timers and the
        // capture run meanwhile.
        const auto pause = std::chrono::milliseconds(random() % 250);
        Pump([] { return false; }, pause);
    }
    StopTraffic();
    Say("actions " + std::to_string(step) + "; " + CensusText());
    ASSERT_TRUE(Pump([&] { return frame->store().PendingRowCount() == 0; }, 30s));
    EXPECT_TRUE(SessionAgreesWithGrids()) << "seed " << seed;
    // Still answering: a last clear works and empties both grids.
    frame->RunCommand(kCmdClearSession);
    EXPECT_EQ(frame->store().size(), 0u);
    EXPECT_EQ(frame->Grid(kOutgoingGrid)->RowCount(), 0);
}

}  // namespace
}  // namespace corvane::e2e
