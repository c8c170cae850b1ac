#include <gtest/gtest.h>

#include <unistd.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/GuiApp.h"
#include "platform/gui/WindowKit.h"
#include "support/GuiTestSupport.h"

namespace corvane::gui {
namespace {

class GuiSmokeTest : public ::testing::Test {
protected:
    void SetUp() override { CORVANE_REQUIRE_DISPLAY(); }
};

TEST_F(GuiSmokeTest, ChildWindowsAreToldApartFromTopLevelOnes) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "frame");
    auto* panel = new wxPanel(frame);
    auto* dialog = new wxDialog(frame, wxID_ANY, "dialog");
    EXPECT_FALSE(IsChild(frame));
    EXPECT_TRUE(IsChild(panel));
    EXPECT_FALSE(IsChild(dialog));
    EXPECT_FALSE(IsChild(nullptr));
    dialog->Destroy();
    frame->Destroy();
    ProcessPendingEvents();
}

// What reaches standard error while `log` runs, the toolkit's log flushed.
std::string StandardErrorOf(const std::function<void()>& log) {
    char path[] = "/tmp/corvane-stderr-XXXXXX";
    const int file = ::mkstemp(path);
    if (file < 0) return "(no temporary file)";
    ::unlink(path);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    log();
    wxLog::FlushActive();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text(8192, '\0');
    const ssize_t n = ::pread(file, text.data(), text.size(), 0);
    ::close(file);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

TEST_F(GuiSmokeTest, TheToolkitsDebugLinesStayOffStandardErrorAndItsErrorsDoNot) {
    const std::string text = StandardErrorOf([] {
        wxLogDebug("toolkit debug probe");
        wxLogTrace("focus", "toolkit trace probe");
        wxLogWarning("toolkit warning probe");
        wxLogError("toolkit error probe");
    });
    EXPECT_EQ(text.find("debug probe"), std::string::npos) << text;
    EXPECT_EQ(text.find("trace probe"), std::string::npos) << text;
    EXPECT_NE(text.find("warning probe"), std::string::npos) << text;
    EXPECT_NE(text.find("error probe"), std::string::npos) << text;
}

TEST_F(GuiSmokeTest, ColoursKeepRedInTheLowByte) {
    const wxColour red = ToColour(0x2020C6);
    EXPECT_EQ(red.Red(), 0xC6);
    EXPECT_EQ(red.Green(), 0x20);
    EXPECT_EQ(red.Blue(), 0x20);
    EXPECT_EQ(FromColour(red), 0x2020C6u);
}

TEST_F(GuiSmokeTest, ImagesFromStraightAlphaRows) {
    const std::vector<uint8_t> rgba = {10, 20, 30, 255, 40, 50, 60, 128};
    wxImage image = ImageFromRgba(rgba, 2, 1);
    ASSERT_TRUE(image.IsOk());
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(image.GetRed(1, 0), 40);
    EXPECT_EQ(image.GetBlue(0, 0), 30);
    EXPECT_EQ(image.GetAlpha(1, 0), 128);
    EXPECT_FALSE(ImageFromRgba(rgba, 3, 1).IsOk());
    EXPECT_FALSE(ImageFromRgba({}, 0, 0).IsOk());
}

TEST_F(GuiSmokeTest, APanelPaintsItsBackgroundColour) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "paint", wxPoint(10, 10), wxSize(200, 150));
    auto* panel = new wxPanel(frame);
    panel->SetBackgroundColour(ToColour(0x252525));
    frame->Show();
    frame->Raise();
    const wxColour seen = test::WaitForCentrePixel(panel, ToColour(0x252525));
    EXPECT_EQ(FromColour(seen), 0x252525u) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    frame->Destroy();
    ProcessPendingEvents();
}

TEST_F(GuiSmokeTest, AssertionsReachTheReporterAndOpenNoWindow) {
    std::vector<std::string> seen;
    AssertionReporter previous = SetAssertionReporter([&](const std::string& m) { seen.push_back(m); });
    wxFAIL_MSG("checked by the smoke test");
    SetAssertionReporter(previous);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("checked by the smoke test"), std::string::npos);
    EXPECT_TRUE(wxTopLevelWindows.empty());
}

}  // namespace
}  // namespace corvane::gui
