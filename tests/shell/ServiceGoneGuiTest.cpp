// The real main frame beside the real service, which then ends for good: it
// is killed (as when its manager gives up restarting it, or it is removed),
// or its console run reaches its time limit (shortened here from the hour of
// scripts/run). The window's bar and capture button and MCP's
// diagnose_capture say the service is gone within a few seconds, and say it
// again once a service runs in its place.

#include <signal.h>

#include <gtest/gtest.h>
#include <json/value.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include <optional>
#include <ostream>
#include <string>

#include "e2e/FrameRoad.h"
#include "ui/mcp/gui/McpFrameHost.h"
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

class ServiceGoneRoad : public FrameRoad, public ::testing::WithParamInterface<EndingCase> {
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

TEST_P(ServiceGoneRoad, TheWindowAndDiagnoseCaptureSayTheServiceIsGoneAndThenBack) {
    const EndingCase& c = GetParam();
    std::optional<test::ScopedEnv> shortRun;
    if (c.ending == Ending::RunLimit)
        shortRun.emplace("CORVANE_RUN_MS", std::to_string((kShortRun * test::WaitScale()).count()));
    OpenFrame();
    if (HasFatalFailure()) return;

    // Attached: capture on, the driver up once the service has answered.
    ASSERT_TRUE(Pump([&] { return Diagnose()["driverStatus"].asString() == "up"; }, 10s)) << Summary(Diagnose());
    EXPECT_TRUE(Diagnose()["capturing"].asBool());
    EXPECT_EQ(ShownBarText(), std::nullopt);
    EXPECT_EQ(CaptureButton().GetLabel(), "Stop Capture");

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

    // A service runs in its place: the window says so and captures again.
    shortRun.reset();
    ASSERT_TRUE(StartService());
    ASSERT_TRUE(Pump([&] { return BarSays("running again"); }, 10s))
        << "the bar shows: " << ShownBarText().value_or("nothing");
    EXPECT_TRUE(test::KeepScreenshot(frame, std::string("service-back-") + c.name));
    ASSERT_TRUE(Pump([&] { return Diagnose()["driverStatus"].asString() == "up"; }, 30s))
        << "the returned service was not asked for its driver, or never answered: " << Summary(Diagnose());
    Json::Value back = Diagnose();
    EXPECT_TRUE(back["capturing"].asBool()) << Summary(back);
    EXPECT_EQ(Codes(back).find("service_gone"), std::string::npos) << Summary(back);
    ASSERT_TRUE(Pump([&] { return CaptureButton().GetLabel() == "Stop Capture" && CaptureButton().IsEnabled(); }, 5s));
    // The button works again: pressed, it stops capture.
    test::PressControl(CaptureButton());
    EXPECT_TRUE(Pump([&] { return frame->IsCapturePaused() && CaptureButton().GetLabel() == "Start Capture"; }, 5s));
}

INSTANTIATE_TEST_SUITE_P(Endings, ServiceGoneRoad,
                         ::testing::Values(EndingCase{"killed", Ending::Killed},
                                           EndingCase{"run_limit", Ending::RunLimit}),
                         [](const ::testing::TestParamInfo<EndingCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace corvane::e2e
