// The program's start on a desktop with a window manager that reserves room
// for its panels: with no place saved yet, and with a place saved on a larger
// screen, the frame opens inside the work area that is left, its status bar
// on the screen. The program runs on a 1600x1000 and on a 1280x720 screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/FrameRoad.h"
#include "platform/registry/Registry.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/core/WindowPlacement.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/tools/core/RulesStore.h"
#include <wx/display.h>
#include <wx/statusbr.h>

namespace corvane::e2e {
namespace {

// Room the window manager keeps for a top and a bottom panel, as a desktop's
// panels do: the work area is the screen less these.
constexpr int kTopPanel = 30;
constexpr int kBottomPanel = 60;

class FirstStartRoad : public FrameRoad {
protected:
    void SetUp() override {
        FrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ProgramExists("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
        const std::filesystem::path config = dir / "openbox-rc.xml";
        std::ofstream(config) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                 "  <margins><top>"
                              << kTopPanel << "</top><bottom>" << kBottomPanel
                              << "</bottom><left>0</left><right>0</right></margins>\n"
                                 "</openbox_config>\n";
        Keep(Spawn({"openbox", "--sm-disable", "--config-file", config.string()}));
        const wxRect screen = wxDisplay(0u).GetGeometry();
        ASSERT_TRUE(Pump([&] { return wxDisplay(0u).GetClientArea().height == screen.height - kTopPanel - kBottomPanel; },
                         10s))
            << "the window manager never set the work area";
    }
};

std::string Describe(const wxRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

void ExpectFrameInsideTheWorkArea(CMainFrame* frame, const std::string& screenshot) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    // Where the window manager put the frame, its decorations with it, once
    // it has mapped and placed it.
    ASSERT_TRUE(test::PumpUntil([&] { return frame->IsShownOnScreen() && area.Contains(frame->GetScreenRect()); }, 10s))
        << "the frame lies at " << Describe(frame->GetScreenRect()) << ", the work area is " << Describe(area);
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(test::PumpUntil([&] { return status->IsShownOnScreen() && area.Contains(status->GetScreenRect()); }, 10s))
        << "the status bar lies at " << Describe(status->GetScreenRect());
    const wxRect screen = wxDisplay(0u).GetGeometry();
    test::KeepScreenshot(frame, screenshot + "-" + std::to_string(screen.width) + "x" + std::to_string(screen.height));
}

TEST_F(FirstStartRoad, TheFirstFrameOpensInsideTheWorkArea) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    ExpectFrameInsideTheWorkArea(frame, "first-start");
}

// A place saved on a larger screen: the frame is fitted to this one and the
// window manager, which places a mapped window itself, does not leave its
// bottom below the work area.
TEST_F(FirstStartRoad, APlaceSavedOnALargerScreenOpensInsideTheWorkArea) {
    struct Case {
        const char* name;
        int left, top, width, height;
    };
    const wxRect screen = wxDisplay(0u).GetGeometry();
    // The last case fills a larger screen's lower part, its top past this
    // screen's middle.
    const Case cases[] = {{"saved-on-2560x1440", 200, 100, 2560, 1440},
                          {"saved-low-on-a-larger-screen", 0, screen.height / 2 + 40, screen.width, screen.height}};
    ScopedRulesStoreInjection useRules(Rules());
    ASSERT_TRUE(StartService());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedWindowPlacement saved;
        saved.left = c.left;
        saved.top = c.top;
        saved.right = c.left + c.width;
        saved.bottom = c.top + c.height;
        {
            Registry user = Registry::ForHive(Hive::CurrentUser);
            ASSERT_TRUE(user.Set(std::string(kProfileKey) + "\\Layout\\CMainFrame", "WindowPlacement",
                                 RegistryValue::Binary(EncodeWindowPlacement(saved)))
                            .ok());
        }
        // The next start of the program, with the place the case saved.
        ConnectFrame({}, true);
        if (HasFatalFailure()) return;
        ExpectFrameInsideTheWorkArea(frame, c.name);
        CloseFrame();
    }
}

}  // namespace
}  // namespace corvane::e2e
