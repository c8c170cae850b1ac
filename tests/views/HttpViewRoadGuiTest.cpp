// The request and response views against real traffic: the service, curl
// through its proxy, a loopback origin with every kind of body, an HTTP/2
// server that sends trailers, and the real main frame in this process.
// Rows are selected in the frame's grid as a user selects them, and the
// views get them the way the frame's refresh tick hands them over.

#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>
#include <wx/webview.h>

#include <atomic>
#include <deque>
#include <thread>

#include "e2e/ServiceRoad.h"
#include "ipc/IpcRecordSenders.h"
#include "platform/gui/GuiApp.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/WxUiDispatcher.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/views/core/PaneDelivery.h"
#include "ui/views/gui/ImageViewer.h"
#include "ui/views/gui/PaneHttpView.h"
#include "ui/views/gui/PropertyTableView.h"
#include "ui/views/gui/WebControlDlg.h"
#include "ui/views/gui/XmlJsonViewer.h"
#include "views/LoopbackListener.h"
#include "views/TrafficGridAccess.h"
#include "views/ViewWindows.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kTrailer[] = "x-corvane-check: all-sent";
using Cells = CPropertyTableView::ShownCells;
using test::ScriptedPrompts;
using test::PumpUntil;
using viewtest::ClickTab;
using viewtest::HttpViewText;

class HttpViewRoad : public ServiceRoad {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"curl", kPython, "nghttpd", "import"})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        ASSERT_TRUE(StartService());
        IPCControllerClient& client = IPCControllerClient::Instance();
        ASSERT_TRUE(WaitUntil([&] { return client.Connect(); }, 30s));
        dispatcher_ = std::make_unique<WxUiDispatcher>();
        user_ = std::make_unique<Registry>(Registry::ForHive(Hive::CurrentUser));
        context_ = std::make_unique<ShellContext>(ShellContext{client, rules_, *dispatcher_, prompts, *user_, false, {}});
        context_->engineWriter = [&client](const EngineCommand& command) { return SendEngineCommand(client, command); };
        frame = new CMainFrame(*context_);
        ASSERT_TRUE(frame->CreateFrame());
        frame->Show();

        // The two views in a window of their own over the frame.
        views_ = std::make_unique<viewtest::TwoViews>(prompts, frame);
        ASSERT_TRUE(views_->created);
        request = views_->request.get();
        response = views_->response.get();

        Child origin = Keep(Spawn({kPython, CORVANE_VIEWS_ORIGIN, CORVANE_VIEW_FIXTURES, std::to_string(beacon.Port())}));
        unsigned port = 0;
        ASSERT_EQ(std::sscanf(ReadLine(origin.out, 30s).c_str(), "port %u", &port), 1) << "the origin never listened";
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override {
        views_.reset();
        if (frame) frame->Close(true);
        gui::ProcessPendingEvents();
        IPCControllerClient::Instance().Disconnect();
        dispatcher_.reset();
        ServiceRoad::TearDown();
    }

    // curl through the proxy while the frame's loop keeps turning.
    int Curl(std::vector<std::string> args) {
        std::vector<std::string> argv = {"curl", "-sS", "-o", "/dev/null", "--max-time", "60", "-x", proxyUrl()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::atomic<int> code{-2};
        std::thread t([&] { code = RunProgram(argv).code; });
        PumpUntil([&] { return code.load() != -2; }, 90s);
        t.join();
        return code.load();
    }

    int RowOf(const std::string& url) { return GridRowOf(*frame, url); }
    bool WaitForRow(const std::string& url) {
        return PumpUntil([&] {
            const int row = RowOf(url);
            return row >= 0 && GridRecordAt(*frame, row)->Timings.recvEnd != 0;
        }, 20s);
    }
    // The frame's refresh tick: the grid's selection to both views.
    void Deliver() {
        std::vector<TransactionRecord*> selected = GridSelectedRecords(*frame);
        std::vector<const TransactionRecord*> records(selected.begin(), selected.end());
        switch (gate_.Next(records)) {
            case PaneDeliveryKind::None:
                break;
            case PaneDeliveryKind::One: {
                RowEntry& entry = entries_.emplace_back(RowEntry{selected[0]->Id, selected[0], nullptr});
                request->ShowTransaction(&entry, 1);
                response->ShowTransaction(&entry, 1);
                break;
            }
            case PaneDeliveryKind::Several: {
                std::vector<RowEntry*> rows;
                for (TransactionRecord* r : selected) rows.push_back(&entries_.emplace_back(RowEntry{r->Id, r, nullptr}));
                request->ShowTransactions(&rows, 1);
                response->ShowTransactions(&rows, 1);
                break;
            }
        }
    }
    // Clicks the row in the grid and lets the tick deliver it.
    void SelectRow(const std::string& url) {
        const int row = RowOf(url);
        ASSERT_GE(row, 0) << url;
        GridFocusRow(*frame, row);
        gui::ProcessPendingEvents();
        Deliver();
    }
    // The whole screen as `import` sees it, kept in the test's build folder.
    static wxImage ScreenShot(const std::string& file) {
        gui::ProcessPendingEvents();
        if (RunProgram({"import", "-window", "root", file}).code != 0) return wxImage();
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        return wxImage(file, wxBITMAP_TYPE_PNG);
    }
    // The colour the screen shows at a point of `window` once it shows
    // `expected` (else the last seen), the views' window raised before each
    // look: the main frame is raised over it when its grid takes the focus.
    wxColour ScreenPixel(const std::string& file, wxWindow* window, const wxPoint& at, const wxColour& expected) {
        wxColour seen;
        PumpUntil([&] {
            test::BringToFront(window);
            const wxImage shot = ScreenShot(file);
            if (!shot.IsOk()) return false;
            const wxPoint p = window->GetScreenPosition() + at;
            if (p.x < 0 || p.y < 0 || p.x >= shot.GetWidth() || p.y >= shot.GetHeight()) return false;
            seen = wxColour(shot.GetRed(p.x, p.y), shot.GetGreen(p.x, p.y), shot.GetBlue(p.x, p.y));
            return seen == expected;
        }, 5s);
        return seen;
    }

    ScriptedPrompts prompts;
    CMainFrame* frame = nullptr;
    CPaneHttpView* request = nullptr;
    CPaneHttpView* response = nullptr;
    viewtest::LoopbackListener beacon;
    std::string base;

private:
    RulesStore rules_;
    std::unique_ptr<WxUiDispatcher> dispatcher_;
    std::unique_ptr<Registry> user_;
    std::unique_ptr<ShellContext> context_;
    std::unique_ptr<viewtest::TwoViews> views_;
    PaneDeliveryGate gate_;
    std::deque<RowEntry> entries_;
};

constexpr int H = kTabHeaders, C = kTabContent, R = kTabRaw;

TEST_F(HttpViewRoad, EachCapturedCaseShowsItsTabsTablesTreesAndPictures) {
    // HTTP/2 with trailers, through the proxy's TLS.
    const std::string docs = dir / "docs";
    ASSERT_EQ(RunProgram({"mkdir", "-p", docs}).code, 0);
    test::WriteFile(docs + "/h2.txt", "over http/2\n");
    const uint16_t h2Port = FreePort();
    Peer h2 = StartListeningPeer({"nghttpd", "-a", "127.0.0.1", "-d", docs, "--trailer", kTrailer,
                                  std::to_string(h2Port), originKey, originCert},
                                 h2Port);
    ASSERT_NE(h2.port, 0) << "nghttpd never listened";
    rootPem = dir / "root.pem";
    ASSERT_EQ(RunProgram({"openssl", "x509", "-inform", "der", "-in", GetRootCertificateFilePath(RunMode::Embedded),
                          "-out", rootPem})
                  .code,
              0);

    const std::vector<std::string> gets = {"/dup.json", "/big.json", "/doc.xml",  "/page.html", "/red.png",
                                           "/anim.gif", "/anim.webp", "/hostile.png", "/cookie", "/gzip.json"};
    for (const std::string& path : gets) ASSERT_EQ(Curl({base + path}), 0) << path;
    ASSERT_EQ(Curl({"--compressed", base + "/gzip.json?again"}), 0);
    const std::string query = base + "/q?x=1&name=caf%C3%A9";
    ASSERT_EQ(Curl({"-b", "s=1; t=2", query}), 0);
    ASSERT_EQ(Curl({"-d", "name=J%C3%A9r%C3%B4me+Doe&plus=a%2Bb", base + "/form"}), 0);
    const std::string h2Url = "https://127.0.0.1:" + std::to_string(h2Port) + "/h2.txt";
    ASSERT_EQ(Curl({"--http2", "--proxytunnel", "--cacert", rootPem, h2Url}), 0);
    for (const std::string& path : gets) ASSERT_TRUE(WaitForRow(base + path)) << path;
    for (const std::string& url : {query, base + "/form", h2Url}) ASSERT_TRUE(WaitForRow(url)) << url;

    // Every row shows exactly its tabs.
    struct Case {
        std::string url;
        std::vector<int> requestTabs, responseTabs;
    } cases[] = {
        {base + "/dup.json", {H, C, R}, {H, C, R, kTabJson}},
        {base + "/big.json", {H, C, R}, {H, C, R, kTabJson}},
        {base + "/doc.xml", {H, C, R}, {H, C, R, kTabXml}},
        {base + "/page.html", {H, C, R}, {H, C, R, kTabHtml}},
        {base + "/red.png", {H, C, R}, {H, C, R, kTabImage}},
        {base + "/anim.gif", {H, C, R}, {H, C, R, kTabImage}},
        {base + "/anim.webp", {H, C, R}, {H, C, R, kTabImage}},
        {base + "/hostile.png", {H, C, R}, {H, C, R, kTabImage}},
        {base + "/cookie", {H, C, R}, {H, C, R, kTabCookies}},
        {base + "/gzip.json", {H, C, R}, {H, C, R, kTabJson}},
        {query, {H, C, R, kTabCookies, kTabUrlParameters}, {H, C, R}},
        {base + "/form", {H, C, R, kTabFormData}, {H, C, R}},
        {h2Url, {H, C, R}, {H, C, R, kTabTrailers}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        SelectRow(c.url);
        EXPECT_EQ(request->TabIds(), c.requestTabs);
        EXPECT_EQ(response->TabIds(), c.responseTabs);
    }

    // JSON as it was sent, with its duplicate member; the tree as read.
    SelectRow(base + "/dup.json");
    ClickTab(*response, C);
    EXPECT_EQ(HttpViewText(*response, C), "{\n   \"b\" : 1,\n   \"a\" : 2,\n   \"a\" : 3\n}\n");
    ClickTab(*response, kTabJson);
    ASSERT_EQ(response->TreeViewer(kTabJson)->Rows().size(), 2u);
    EXPECT_EQ(response->TreeViewer(kTabJson)->Rows()[0].Name, "a");
    EXPECT_EQ(response->TreeViewer(kTabJson)->Rows()[0].Value, "3");

    // A body past the display cap: one error row, and the text is not laid out.
    SelectRow(base + "/big.json");
    EXPECT_EQ(response->SelectedTab(), kTabJson);
    ASSERT_EQ(response->TreeViewer(kTabJson)->Rows().size(), 1u);
    EXPECT_EQ(response->TreeViewer(kTabJson)->Rows()[0].Name, "Content too large");
    EXPECT_EQ(response->TreeViewer(kTabJson)->Rows()[0].Kind, "Error");
    ClickTab(*response, C);
    const std::string big = HttpViewText(*response, C);
    EXPECT_EQ(big.rfind("[\"0000000\",\"0000001\"", 0), 0u) << big.substr(0, 40);
    EXPECT_NE(big.find("too large to show in the text viewer"), std::string::npos) << big.substr(big.size() - 200);
    EXPECT_LT(big.size(), size_t{2100000}) << "cut at 2 MiB";

    // The gzip body decoded, then laid out.
    SelectRow(base + "/gzip.json");
    EXPECT_EQ(HttpViewText(*response, C), "{\n   \"zipped\" : true,\n   \"n\" : [ 1, 2 ]\n}\n");

    SelectRow(base + "/doc.xml");
    ClickTab(*response, kTabXml);
    std::vector<std::string> xmlRows;
    for (const XmlJsonRow& row : response->TreeViewer(kTabXml)->Rows())
        xmlRows.push_back(std::string(row.Depth, '>') + row.Name + "=" + row.Value + ":" + row.Kind);
    EXPECT_EQ(xmlRows, (std::vector<std::string>{"root=:Element", ">item=one:Element", ">>id=1:Attribute",
                                                 ">item=two:Element", ">>id=2:Attribute"}));

    SelectRow(base + "/cookie");
    ClickTab(*response, kTabCookies);
    EXPECT_EQ(response->Table(kTabCookies)->ShownRows(),
              (std::vector<Cells>{{"id", "7", 0}, {"Path", "/", 1}, {"HttpOnly", "", 1}}));

    SelectRow(query);
    ClickTab(*request, kTabCookies);
    EXPECT_EQ(request->Table(kTabCookies)->ShownRows(), (std::vector<Cells>{{"s", "1", 0}, {"t", "2", 0}}));
    ClickTab(*request, kTabUrlParameters);
    EXPECT_EQ(request->Table(kTabUrlParameters)->ShownRows(),
              (std::vector<Cells>{{"x", "1", 0}, {"name", "caf\xC3\xA9", 0}}));

    SelectRow(base + "/form");
    ClickTab(*request, kTabFormData);
    EXPECT_EQ(request->Table(kTabFormData)->ShownRows(),
              (std::vector<Cells>{{"name", "J\xC3\xA9r\xC3\xB4me Doe", 0}, {"plus", "a+b", 0}}));

    // HTTP/2: pseudo-headers first, then the rest; the trailers.
    SelectRow(h2Url);
    ClickTab(*request, H);
    const std::vector<Cells> h2Rows = request->Table(H)->ShownRows();
    ASSERT_GE(h2Rows.size(), 4u);
    EXPECT_EQ(h2Rows[0].Name, "[Request]");
    size_t pseudo = 1;
    while (pseudo < h2Rows.size() && h2Rows[pseudo].Name.rfind(':', 0) == 0) ++pseudo;
    EXPECT_GE(pseudo, 4u) << ":method, :path, :scheme and :authority lead";
    for (size_t i = pseudo; i < h2Rows.size(); ++i) EXPECT_NE(h2Rows[i].Name.rfind(':', 0), 0u) << h2Rows[i].Name;
    ClickTab(*response, kTabTrailers);
    const std::vector<Cells> trailers = response->Table(kTabTrailers)->ShownRows();
    EXPECT_NE(std::find(trailers.begin(), trailers.end(), Cells{"x-corvane-check", "all-sent", 0}), trailers.end());

    // Pictures: at their size, animating at their delays; the hostile one empty.
    CImageViewer* image = response->ImageView();
    SelectRow(base + "/anim.gif");
    ClickTab(*response, kTabImage);
    ASSERT_TRUE(image->HasPicture());
    EXPECT_EQ(image->TimerIntervalMs(), 50);
    EXPECT_TRUE(PumpUntil([&] { return image->CurrentFrame() == 1; }, 3s));
    SelectRow(base + "/anim.webp");
    EXPECT_EQ(image->TimerIntervalMs(), 100);
    SelectRow(base + "/hostile.png");
    EXPECT_EQ(response->SelectedTab(), kTabImage);
    EXPECT_FALSE(image->HasPicture());
    SelectRow(base + "/red.png");
    ASSERT_TRUE(image->HasPicture());
    EXPECT_EQ(image->Current().GetSize(), wxSize(160, 120));
    wxColour inWindow;
    EXPECT_TRUE(PumpUntil([&] {
        test::BringToFront(image);
        const wxImage shown = test::CaptureClient(image);
        if (!shown.IsOk() || shown.GetWidth() <= 80 || shown.GetHeight() <= 60) return false;
        inWindow = wxColour(shown.GetRed(80, 60), shown.GetGreen(80, 60), shown.GetBlue(80, 60));
        return inWindow == wxColour(255, 0, 0);
    }, 5s)) << "the viewer shows " << inWindow.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_EQ(ScreenPixel("views-image.png", image, wxPoint(80, 60), wxColour(255, 0, 0)), wxColour(255, 0, 0))
        << "the picture's colour on screen";

    // The preview: the page shows, no script ran and nothing was fetched.
    SelectRow(base + "/page.html");
    ClickTab(*response, kTabHtml);
    // The engine loads in the background with the first page.
    ASSERT_TRUE(PumpUntil([&] { return response->Preview()->WebView() || !response->Preview()->EngineError().empty(); },
                          30s));
    wxWebView* web = response->Preview()->WebView();
    ASSERT_NE(web, nullptr) << response->Preview()->EngineError();
    ASSERT_TRUE(PumpUntil([&] { return !response->Preview()->IsWritePending() && !web->IsBusy() &&
                                  web->GetCurrentTitle() == "Own title"; },
                     20s))
        << web->GetCurrentTitle();
    // The page's own last act is its refresh to the beacon: once it was
    // refused, whatever the page could start has had its turn.
    EXPECT_TRUE(PumpUntil([&] { return response->Preview()->RefusedNavigations() >= 1; }, 20s))
        << "the page's refresh to the beacon was not refused";
    EXPECT_EQ(web->GetCurrentTitle(), "Own title");
    EXPECT_EQ(beacon.Connections(), 0);
    EXPECT_EQ(ScreenPixel("views-html.png", web, wxPoint(web->GetSize().x - 20, web->GetSize().y - 20),
                          wxColour(0, 255, 0)),
              wxColour(0, 255, 0))
        << "the page's background on screen";

    // Three GETs to one host: only the summary, the host once with its count.
    GridFocusRow(*frame, RowOf(base + "/dup.json"));
    GridAddToSelection(*frame, RowOf(base + "/doc.xml"));
    GridAddToSelection(*frame, RowOf(base + "/red.png"));
    gui::ProcessPendingEvents();
    Deliver();
    EXPECT_EQ(request->TabIds(), (std::vector<int>{H}));
    EXPECT_EQ(response->TabIds(), (std::vector<int>{H}));
    const std::vector<Cells> summary = request->Table(H)->ShownRows();
    auto host = std::find_if(summary.begin(), summary.end(), [](const Cells& c) { return c.Name == "Host"; });
    ASSERT_NE(host, summary.end());
    ASSERT_NE(host + 1, summary.end());
    EXPECT_EQ((host + 1)->Depth, 1);
    EXPECT_NE((host + 1)->Value.find("(3)"), std::string::npos) << (host + 1)->Name << " " << (host + 1)->Value;
    EXPECT_TRUE(host + 2 == summary.end() || (host + 2)->Depth == 0) << "one host row";
}

TEST_F(HttpViewRoad, SlowBodyIsFilledAgainOnceItIsCompleteAndLaidOutThen) {
    const std::string url = base + "/slow.json";
    std::atomic<int> code{-2};
    std::thread curl([&] { code = RunProgram({"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), url}).code; });
    // The origin holds the body's end back until it is released: the row is
    // there before its body, and the content view shows it empty or as far
    // as the body has come, never laid out.
    const bool early = PumpUntil([&] {
        const int row = RowOf(url);
        return row >= 0 && GridRecordAt(*frame, row)->Timings.recvEnd == 0;
    }, 60s);
    if (early) {
        SelectRow(url);
        ClickTab(*response, C);
        EXPECT_EQ(HttpViewText(*response, C).find('\n'), std::string::npos) << HttpViewText(*response, C);
    }
    const ProgramResult released = RunProgram({"curl", "-sS", "--noproxy", "*", base + "/release"});
    ASSERT_TRUE(early) << "the unfinished row never showed";
    ASSERT_EQ(released.code, 0) << released.out;
    PumpUntil([&] { return code.load() != -2; }, 60s);
    curl.join();
    ASSERT_EQ(code.load(), 0);
    ASSERT_TRUE(WaitForRow(url));
    // The tick hands the row over again once its receive end is set.
    SelectRow(url);
    const std::string laidOut = "{\n   \"slow\" : [ 1, 2, 3 ],\n   \"done\" : true\n}\n";
    PumpUntil([&] { return HttpViewText(*response, C) == laidOut; }, 60s);
    EXPECT_EQ(HttpViewText(*response, C), laidOut);
}

}  // namespace
}  // namespace corvane::e2e
