// The real main frame beside the real service, which then ends for good: it
// is killed (as when its manager gives up restarting it, or it is removed),
// or its console run reaches its time limit (shortened here from the hour of
// scripts/run). The window's bar and capture button and MCP's
// diagnose_capture say the service is gone within a few seconds, and say it
// again once a service runs in its place.

#include <signal.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json/value.h>
#include <wx/display.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "e2e/FrameRoad.h"
#include "support/GtkDrawnPress.h"
#include "ui/mcp/gui/McpFrameHost.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MainRibbon.h"
#include "ui/toolkit/gui/ThemedMessageBar.h"

namespace corvane::e2e {
namespace {

enum class Ending { Killed, RunLimit };

struct EndingCase {
    const char* name;
    Ending ending;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// The console run's limit when it ends by itself: long enough for the
// window to attach and see it up on a loaded machine, short enough to wait for.
constexpr std::chrono::milliseconds kShortRun = 10s;

class ServiceGoneFrame : public FrameRoad {
protected:
    // The text the service bar shows, when it is on the screen.
    std::optional<std::string> ShownBarText() {
        CThemedMessageBar* bar = frame->ServiceBar();
        if (!bar || !bar->IsShownOnScreen()) return std::nullopt;
        for (wxWindow* child : bar->GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child)) return label->GetLabelText().utf8_string();
        return std::string();
    }
    bool BarSays(const std::string& words) {
        const std::optional<std::string> text = ShownBarText();
        return text && text->find(words) != std::string::npos;
    }

    wxButton& CaptureButton() { return *frame->Ribbon()->CaptureControl(); }

    // diagnose_capture as an MCP client gets it.
    Json::Value Diagnose() {
        return frame->Mcp()->Service()->CallTool("diagnose_capture", Json::Value(Json::objectValue)).structuredContent;
    }
    static std::string Codes(const Json::Value& diagnosis) {
        std::string codes;
        for (const auto& finding : diagnosis["findings"]) codes += finding["code"].asString() + " ";
        return codes;
    }
    std::string Summary(const Json::Value& d) {
        return std::string(d["capturing"].asBool() ? "capturing" : "not capturing") + ", driver " +
               d["driverStatus"].asString() + ", " + Codes(d);
    }
};

class ServiceGoneRoad : public ServiceGoneFrame, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ServiceGoneRoad, TheWindowAndDiagnoseCaptureSayTheServiceIsGoneAndThenBack) {
    const EndingCase& c = GetParam();
    std::optional<test::ScopedEnv> shortRun;
    if (c.ending == Ending::RunLimit)
        shortRun.emplace("CORVANE_RUN_MS", std::to_string((kShortRun * test::WaitScale()).count()));
    // With its rules, as the program starts: the service captures once it has them.
    OpenFrameWithRules();
    if (HasFatalFailure()) return;

    // Attached: capture on, the driver up once the service has answered.
    ASSERT_TRUE(Pump([&] { return Diagnose()["driverStatus"].asString() == "up"; }, 10s)) << Summary(Diagnose());
    EXPECT_TRUE(Diagnose()["capturing"].asBool());
    EXPECT_EQ(ShownBarText(), std::nullopt);
    EXPECT_EQ(CaptureButton().GetLabel(), "Stop Capture");

    // An origin for the request made once the service is back.
    const uint16_t originPort = test::FreePort();
    ASSERT_NE(StartListeningPeer({"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(originPort)},
                                 originPort)
                  .port,
              0)
        << "no origin";
    const pid_t first = servicePid();
    if (c.ending == Ending::Killed) {
        ASSERT_EQ(::kill(first, SIGKILL), 0);
        WaitChild(first, 30s);
    } else {
        // The run ends by itself, as an hour of scripts/run does.
        EXPECT_EQ(WaitChild(first, kShortRun * test::WaitScale() + 60s), 0) << "the console run did not end well";
    }

    ASSERT_TRUE(Pump([&] { return BarSays("capture service has stopped"); }, 10s))
        << "no bar; it shows: " << ShownBarText().value_or("nothing");
    EXPECT_TRUE(test::KeepScreenshot(frame, std::string("service-gone-") + c.name));
    EXPECT_TRUE(Pump([&] { return CaptureButton().GetLabel() == "Start Capture" && !CaptureButton().IsEnabled(); }, 5s))
        << "the capture button reads '" << CaptureButton().GetLabel().utf8_string() << "'"
        << (CaptureButton().IsEnabled() ? " and can be pressed" : "");
    Json::Value gone = Diagnose();
    EXPECT_FALSE(gone["capturing"].asBool()) << Summary(gone);
    EXPECT_EQ(gone["driverStatus"].asString(), "down");
    ASSERT_FALSE(gone["findings"].empty());
    EXPECT_EQ(gone["findings"][0]["code"].asString(), "service_gone") << Summary(gone);
    EXPECT_EQ(Codes(gone).find("healthy"), std::string::npos) << Summary(gone);

    // The bar's remedy, followed as written in a terminal of this user's:
    // the window says the service is back and captures again.
    const std::string shown = ShownBarText().value_or("");
    const std::string lead = "Start it again in a terminal: ", tail = " (this window takes it up when it is back)";
    const size_t from = shown.find(lead), to = shown.find(tail);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && to > from) << shown;
    const std::string remedy = shown.substr(from + lead.size(), to - from - lead.size());
    EXPECT_EQ(gone["findings"][0]["hint"].asString(), shown.substr(from, to + tail.size() - from) + ".")
        << "diagnose_capture gives another remedy than the bar";
    shortRun.reset();
    Keep(Spawn({"bash", "-c", remedy}));
    ASSERT_TRUE(WaitUntil([&] { return Accepts(proxyPort); }, 30s)) << "'" << remedy << "' started no proxy";
    ASSERT_TRUE(Pump([&] { return BarSays("running again"); }, 10s))
        << "the bar shows: " << ShownBarText().value_or("nothing");
    EXPECT_TRUE(test::KeepScreenshot(frame, std::string("service-back-") + c.name));
    ASSERT_TRUE(Pump([&] { return Diagnose()["driverStatus"].asString() == "up"; }, 30s))
        << "the returned service was not asked for its driver, or never answered: " << Summary(Diagnose());
    Json::Value back = Diagnose();
    EXPECT_TRUE(back["capturing"].asBool()) << Summary(back);
    EXPECT_EQ(Codes(back).find("service_gone"), std::string::npos) << Summary(back);
    ASSERT_TRUE(Pump([&] { return CaptureButton().GetLabel() == "Stop Capture" && CaptureButton().IsEnabled(); }, 5s));
    // A request through the proxy now is a row.
    const std::string url = "http://127.0.0.1:" + std::to_string(originPort) + "/after-the-remedy";
    std::atomic<int> code{-2};
    std::thread client([&] { code = RunProgram({"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), url}).code; });
    Pump([&] { return code.load() != -2; }, 60s);
    client.join();
    EXPECT_EQ(code.load(), 0);
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    EXPECT_TRUE(Pump(
        [&] {
            for (int i = 0; i < list.ShownRowCount(); ++i)
                if (list.RecordAt(i)->Url == url) return true;
            return false;
        },
        30s))
        << "the request after the remedy is not a row; " << list.ShownRowCount() << " rows"
        << (list.ShownRowCount() > 0 ? ", the last " + list.RecordAt(list.ShownRowCount() - 1)->Url : std::string());
    // The button works again: pressed, it stops capture.
    test::PressControl(CaptureButton());
    EXPECT_TRUE(Pump([&] { return frame->IsCapturePaused() && CaptureButton().GetLabel() == "Start Capture"; }, 5s));
}

// Where the bar's text is drawn, on the screen, as GTK lays it out and
// clips it, and whether all of it is inside the frame's client area and
// clear of the bar's close button; `why` says what is not.
struct DrawnBarText {
    std::string text;
    wxRect drawn, label, bar, client;
    int buttonsLeft = 0;
    int lines = 0;
    int wanted = 0;  // the height the bar asks for its lines
};
std::ostream& operator<<(std::ostream& os, const wxRect& r) {
    return os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}
std::ostream& operator<<(std::ostream& os, const DrawnBarText& d) {
    return os << "'" << d.text << "' drawn at " << d.drawn << " on " << d.lines << " lines, its label at " << d.label
              << ", the bar at " << d.bar << " with its buttons from x " << d.buttonsLeft << ", the frame's client at "
              << d.client;
}

class ServiceBarFitRoad : public ServiceGoneFrame {
protected:
    std::optional<DrawnBarText> Drawn() {
        CThemedMessageBar* bar = frame->ServiceBar();
        if (!bar || !bar->IsShownOnScreen() || bar->ButtonCount() == 0) return std::nullopt;
        wxStaticText* label = nullptr;
        for (wxWindow* child : bar->GetChildren())
            if (auto* l = dynamic_cast<wxStaticText*>(child)) label = l;
        if (!label) return std::nullopt;
        DrawnBarText d;
        d.label = test::GtkScreenRect(*label);
        d.bar = test::GtkScreenRect(*bar);
        if (d.label.IsEmpty() || d.bar.IsEmpty()) return std::nullopt;
        GtkLabel* gtkLabel = GTK_LABEL(label->GetHandle());
        PangoLayout* layout = gtk_label_get_layout(gtkLabel);
        d.text = pango_layout_get_text(layout);
        d.lines = pango_layout_get_line_count(layout);
        // The layout's place is given in the coordinates the label's
        // allocation is in; the text's extent from there.
        int x = 0, y = 0;
        gtk_label_get_layout_offsets(gtkLabel, &x, &y);
        GtkAllocation at;
        gtk_widget_get_allocation(GTK_WIDGET(gtkLabel), &at);
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        d.drawn = wxRect(d.label.x + x - at.x + logical.x, d.label.y + y - at.y + logical.y, logical.width,
                         logical.height);
        d.client = wxRect(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
        d.buttonsLeft = bar->ClientToScreen(bar->ButtonRect(0).GetTopLeft()).x;
        d.wanted = bar->GetMinSize().y;
        return d;
    }
    // Every word of the bar is where a user reads it, and the bar has taken
    // the height its lines ask for (a resize reaches its strip a moment later).
    static bool AllOnScreen(const std::optional<DrawnBarText>& d) {
        return d && !d->drawn.IsEmpty() && d->label.Contains(d->drawn) && d->bar.Contains(d->label) &&
               d->client.Contains(d->bar) && d->drawn.GetRight() < d->buttonsLeft && d->bar.height == d->wanted;
    }
    // The frame at the screen's top left, `width` wide and as high as the screen.
    void PlaceAt(int width) {
        const wxRect screen = wxDisplay(0u).GetGeometry();
        frame->SetSize(wxRect(screen.x, screen.y, width, screen.height));
        ASSERT_TRUE(Pump([&] { return frame->GetSize() == wxSize(width, screen.height); }, 10s))
            << "the frame is " << frame->GetSize().x << "x" << frame->GetSize().y;
    }
    std::optional<DrawnBarText> WaitAllOnScreen(const std::string& shot) {
        std::optional<DrawnBarText> d;
        const bool fits = Pump([&] { return AllOnScreen(d = Drawn()); }, 10s);
        EXPECT_TRUE(fits) << "at " << frame->GetClientSize().x << " wide the bar shows "
                          << (d ? ::testing::PrintToString(*d) : std::string("nothing"));
        EXPECT_TRUE(test::KeepScreenshot(frame, shot));
        return d;
    }
};

// The gone bar names the service's whole path: its text wraps over as many
// lines as it needs and the bar grows to hold them, at the width the window
// opens with, filling the screen, narrowed and widened again.
TEST_F(ServiceBarFitRoad, TheGoneBarShowsItsWholeRemedyAtEveryWidthOfTheWindow) {
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return Diagnose()["driverStatus"].asString() == "up"; }, 10s)) << Summary(Diagnose());
    // The bar first shows on the narrowest window, so its first height is
    // the tallest it needs.
    const int opening = frame->GetSize().x;
    PlaceAt(frame->GetMinSize().x);
    if (HasFatalFailure()) return;
    const pid_t service = servicePid();
    ASSERT_EQ(::kill(service, SIGKILL), 0);
    WaitChild(service, 30s);
    ASSERT_TRUE(Pump([&] { return BarSays("capture service has stopped"); }, 10s))
        << "no bar; it shows: " << ShownBarText().value_or("nothing");
    const std::string tail = "(this window takes it up when it is back).";
    const std::optional<DrawnBarText> first = WaitAllOnScreen("service-gone-bar-shown-narrowest");
    ASSERT_TRUE(first);
    EXPECT_GE(first->text.size(), tail.size());
    EXPECT_EQ(first->text.substr(first->text.size() - std::min(first->text.size(), tail.size())), tail);

    PlaceAt(opening);
    if (HasFatalFailure()) return;
    const std::optional<DrawnBarText> opened = WaitAllOnScreen("service-gone-bar-as-opened");
    ASSERT_TRUE(opened);
    EXPECT_LT(opened->bar.height, first->bar.height) << "the bar kept the height of its narrower lines";
    const int screen = wxDisplay(0u).GetGeometry().width;
    PlaceAt(screen);
    if (HasFatalFailure()) return;
    const std::optional<DrawnBarText> wide = WaitAllOnScreen("service-gone-bar-screen-wide");
    PlaceAt(frame->GetMinSize().x);
    if (HasFatalFailure()) return;
    const std::optional<DrawnBarText> narrow = WaitAllOnScreen("service-gone-bar-narrowest");
    ASSERT_TRUE(wide && narrow);
    EXPECT_GT(narrow->lines, wide->lines);
    EXPECT_GT(narrow->bar.height, wide->bar.height) << "the bar did not grow for its lines";
    // Wide again, the bar gives its room back to the grid.
    PlaceAt(screen);
    if (HasFatalFailure()) return;
    const std::optional<DrawnBarText> again = WaitAllOnScreen("service-gone-bar-screen-wide-again");
    ASSERT_TRUE(again);
    EXPECT_TRUE(Pump(
        [&] {
            const std::optional<DrawnBarText> d = Drawn();
            return d && d->bar.height == wide->bar.height;
        },
        10s))
        << "the bar kept " << Drawn().value_or(DrawnBarText{}).bar.height << " pixels, it had " << wide->bar.height;
}

// A service that ends and is started again between two of the window's looks
// (a service manager's quick restart): the window never sees it gone, and
// still shows what the new service does. A request through it is a row and
// the capture button says what the service does.
TEST_F(ServiceGoneFrame, AServiceRestartedBetweenTwoLooksOfTheWindowStillHandsItsRequestsToIt) {
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return Diagnose()["driverStatus"].asString() == "up"; }, 10s)) << Summary(Diagnose());
    const uint16_t originPort = test::FreePort();
    ASSERT_NE(StartListeningPeer({"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(originPort)},
                                 originPort)
                  .port,
              0)
        << "no origin";
    CGridControl& list = *frame->Grid(kOutgoingGrid);
    auto requestIsRow = [&](const std::string& path) {
        const std::string url = "http://127.0.0.1:" + std::to_string(originPort) + path;
        std::atomic<int> code{-2};
        std::thread client([&] { code = RunProgram({"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), url}).code; });
        Pump([&] { return code.load() != -2; }, 60s);
        client.join();
        EXPECT_EQ(code.load(), 0) << "curl for " << path;
        return Pump(
            [&] {
                for (int i = 0; i < list.ShownRowCount(); ++i)
                    if (list.RecordAt(i)->Url == url) return true;
                return false;
            },
            30s);
    };
    ASSERT_TRUE(requestIsRow("/before-the-restart"));

    // Killed and started again with no turn of the window's loop between:
    // none of its looks falls in the gap.
    const pid_t first = servicePid();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    WaitChild(first, 30s);
    ASSERT_TRUE(StartService());
    EXPECT_TRUE(requestIsRow("/after-the-restart"))
        << "a request through the restarted service is not a row; the capture button reads '"
        << CaptureButton().GetLabel().utf8_string() << "', diagnose_capture: " << Summary(Diagnose());
}

INSTANTIATE_TEST_SUITE_P(Endings, ServiceGoneRoad,
                         ::testing::Values(EndingCase{"killed", Ending::Killed},
                                           EndingCase{"run_limit", Ending::RunLimit}),
                         [](const ::testing::TestParamInfo<EndingCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace corvane::e2e
