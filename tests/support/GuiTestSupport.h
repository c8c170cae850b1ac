#pragma once
// Window tests: one toolkit start for the whole test program (toolkit
// assertions fail the running test), and a read-back of what a window shows.

#include <gtest/gtest.h>

#include <wx/colour.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/utils.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <cstdlib>
#include <string>

#include "platform/gui/GuiApp.h"
#include "support/TestSupport.h"

// A colour in a failed expectation reads as its #RRGGBB, not an address.
inline void PrintTo(const wxColour& colour, std::ostream* os) {
    *os << colour.GetAsString(wxC2S_HTML_SYNTAX).ToStdString();
}

namespace corvane::test {

class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gui::SetAssertionReporter([](const std::string& message) { ADD_FAILURE() << "toolkit assertion: " << message; });
        session_ = std::make_unique<gui::ToolkitSession>();
        Current() = session_.get();
    }
    void TearDown() override {
        Current() = nullptr;
        session_.reset();
    }
    static gui::ToolkitSession*& Current() {
        static gui::ToolkitSession* current = nullptr;
        return current;
    }
    static bool Started() { return Current() && Current()->started(); }

private:
    std::unique_ptr<gui::ToolkitSession> session_;
};

// Registers the environment once per test program.
inline const ::testing::Environment* const kToolkitEnvironment =
    ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

// Whether the test runs on a display made for it (run-under-xvfb says so):
// there a toolkit or display that does not start is a fault of the run, not
// a machine without a display, and fails the test rather than skipping it.
inline bool DisplayPromised() {
    const char* promised = std::getenv("CORVANE_DISPLAY_PROMISED");
    return promised && std::string(promised) == "1";
}

#define CORVANE_REQUIRE_DISPLAY()                                                       \
    do {                                                                                \
        if (!::corvane::test::ToolkitEnvironment::Started()) {                          \
            if (::corvane::test::DisplayPromised()) {                                   \
                GTEST_FAIL() << "the toolkit did not start on the display made for the test"; \
            }                                                                           \
            GTEST_SKIP() << "no display for the toolkit";                               \
        }                                                                               \
    } while (false)

// What the window's client area shows now.
inline wxImage CaptureClient(wxWindow* window) {
    const wxSize size = window->GetClientSize();
    if (size.x <= 0 || size.y <= 0) return wxImage();
    wxClientDC client(window);
    wxBitmap shot(size);
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, size.x, size.y, &client, 0, 0);
    memory.SelectObject(wxNullBitmap);
    return shot.ConvertToImage();
}

// The colour shown at a point of a window's client area once it has painted
// `expected`, or the last colour seen when it never did within the polls
// (the window may still be getting its size when asked). `at` is asked for
// the point each time, from the client size.
template <class PointOf>
wxColour WaitForPixel(wxWindow* window, PointOf at, const wxColour& expected, int polls = 100) {
    wxColour seen;
    for (int i = 0; i < polls; ++i) {
        gui::ProcessPendingEvents();
        window->Update();
        const wxSize size = window->GetClientSize();
        const wxPoint p = at(size);
        if (size.x >= 4 && size.y >= 4 && p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y) {
            const wxImage image = CaptureClient(window);
            seen = wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y));
            if (seen == expected) break;
        }
        wxMilliSleep(20);
    }
    return seen;
}

inline wxColour WaitForCentrePixel(wxWindow* window, const wxColour& expected, int polls = 100) {
    return WaitForPixel(window, [](wxSize size) { return wxPoint(size.x / 2, size.y / 2); }, expected, polls);
}

// Keeps what a window shows as "<folder>/<name>.png", so a person can look at
// it after the run: the folder is $CORVANE_TEST_ARTEFACTS, else
// "test-artefacts" in the test's working folder (its build folder under
// ctest). True when the picture was written; it is never blank by accident
// because the caller waits for a known pixel first.
inline bool KeepScreenshot(wxWindow* window, const std::string& name) {
    gui::ProcessPendingEvents();
    window->Update();
    const wxSize size = window->GetClientSize();
    if (size.x <= 0 || size.y <= 0) return false;
    const char* env = std::getenv("CORVANE_TEST_ARTEFACTS");
    const std::string folder = env && *env ? env : "test-artefacts";
    ::mkdir(folder.c_str(), 0755);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    return CaptureClient(window).SaveFile(folder + "/" + name + ".png", wxBITMAP_TYPE_PNG);
}

// How many pixels of the window's left half have every channel at least
// `level`: text drawn light on a dark background shows up here, text that
// kept a dark colour does not (buttons sit on the right).
inline size_t BrightPixels(wxWindow* window, int level) {
    window->Update();
    const wxSize size = window->GetClientSize();
    if (size.x <= 0 || size.y <= 0) return 0;
    const wxImage image = CaptureClient(window);
    size_t bright = 0;
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x / 2; ++x)
            if (image.GetRed(x, y) >= level && image.GetGreen(x, y) >= level && image.GetBlue(x, y) >= level) ++bright;
    return bright;
}

// Whether some pixel of the window shows exactly `colour` within the polls
// (text is checked this way: its glyphs' cores carry the colour).
inline bool ShowsColour(wxWindow* window, const wxColour& colour, int polls = 50) {
    for (int i = 0; i < polls; ++i) {
        gui::ProcessPendingEvents();
        window->Update();
        const wxImage image = CaptureClient(window);
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                if (image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
                    image.GetBlue(x, y) == colour.Blue())
                    return true;
        wxMilliSleep(20);
    }
    return false;
}

// The colour most of one line of what `window` shows (y, from x0 to x1 in
// its client area), once it is `expected` or after the polls: a native
// control repaints its parts on a later tick than a theme switch.
inline wxColour MostCommonOnLine(wxWindow* window, int y, int x0, int x1, const wxColour& expected,
                                 int polls = 100) {
    wxColour seen;
    for (int poll = 0; poll < polls && seen != expected; ++poll) {
        gui::ProcessPendingEvents();
        window->Update();
        const wxImage image = CaptureClient(window);
        if (!image.IsOk() || y < 0 || x0 < 0 || x1 < x0 || y >= image.GetHeight() || x1 >= image.GetWidth())
            return wxColour();
        std::map<uint32_t, int> counts;
        for (int x = x0; x <= x1; ++x)
            ++counts[uint32_t(image.GetRed(x, y)) << 16 | uint32_t(image.GetGreen(x, y)) << 8 | image.GetBlue(x, y)];
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        seen = wxColour(most->first >> 16, (most->first >> 8) & 0xFF, most->first & 0xFF);
        if (seen != expected) wxMilliSleep(20);
    }
    return seen;
}

// The same for a child window's middle line, read from what its parent
// shows there (a native child is drawn into its parent's surface).
inline wxColour MostCommonOnMiddleLine(wxWindow* child, const wxColour& expected, int polls = 100) {
    const wxRect r = child->GetRect();
    return MostCommonOnLine(child->GetParent(), r.y + r.height / 2, r.x, r.GetRight(), expected, polls);
}

// The mean of every channel over a child window's rectangle, read from what
// its parent shows there, once `done` holds for it or after the polls.
inline int MeanLevel(wxWindow* child, const std::function<bool(int)>& done, int polls = 100) {
    int level = -1;
    for (int poll = 0; poll < polls; ++poll) {
        gui::ProcessPendingEvents();
        child->GetParent()->Update();
        const wxImage image = CaptureClient(child->GetParent());
        const wxRect r = child->GetRect().Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
        if (!image.IsOk() || r.IsEmpty()) return -1;
        uint64_t sum = 0;
        for (int y = r.y; y <= r.GetBottom(); ++y)
            for (int x = r.x; x <= r.GetRight(); ++x)
                sum += uint64_t(image.GetRed(x, y)) + image.GetGreen(x, y) + image.GetBlue(x, y);
        level = static_cast<int>(sum / (uint64_t(r.width) * r.height * 3));
        if (done(level)) break;
        wxMilliSleep(20);
    }
    return level;
}

// A click as the window's own mouse handlers see it.
inline void SendMouse(wxWindow* window, wxEventType type, wxPoint at) {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.SetEventObject(window);
    event.m_leftDown = type == wxEVT_LEFT_DOWN;
    window->GetEventHandler()->ProcessEvent(event);
}

// Turns the toolkit's loop until `done` holds or `limit` (times the wait
// scale) has passed; the last answer of `done`.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit * WaitScale();
    while (std::chrono::steady_clock::now() < until) {
        gui::ProcessPendingEvents();
        if (done()) return true;
        wxMilliSleep(5);
    }
    gui::ProcessPendingEvents();
    return done();
}

// Puts the window's top-level window above the others. The test displays
// have no window manager, so the stacking order is whatever X was last told:
// a frame that takes the input focus later (a grid row focused, a pane's
// activation) is raised over a test's own window, and a read of the screen
// then shows that frame. Screen reads that follow such steps raise first.
inline void BringToFront(wxWindow* window) {
    if (wxWindow* top = wxGetTopLevelParent(window)) top->Raise();
    gui::ProcessPendingEvents();
}

// Whether a control can take a user's click now: shown on the screen with
// some size, and enabled with every parent.
inline ::testing::AssertionResult CanBePressed(wxWindow& control) {
    if (!control.IsShownOnScreen()) return ::testing::AssertionFailure() << "it is not shown";
    if (!control.IsEnabled()) return ::testing::AssertionFailure() << "it is greyed";
    const wxSize size = control.GetSize();
    if (size.x <= 0 || size.y <= 0) return ::testing::AssertionFailure() << "it has no size";
    return ::testing::AssertionSuccess();
}

// Presses a control with the mouse through the display (XTest) as a user
// does, and only when a user could: a lost binding, or a control left greyed
// or hidden, fails here or in what the test then checks.
inline void PressControl(wxWindow& control) {
    ASSERT_TRUE(CanBePressed(control)) << "the control '" << control.GetLabel().utf8_string() << "' cannot be pressed";
    BringToFront(&control);
    gui::ProcessPendingEvents();
    control.Update();
    const wxSize size = control.GetSize();
    wxUIActionSimulator sim;
    sim.MouseMove(control.GetScreenPosition() + wxPoint(size.x / 2, size.y / 2));
    gui::ProcessPendingEvents();
    sim.MouseClick();
    gui::ProcessPendingEvents();
}

// A double click at a point of a window's client area, through the display.
inline void DoubleClickAt(wxWindow& window, wxPoint client) {
    ASSERT_TRUE(CanBePressed(window)) << "the window cannot be clicked";
    BringToFront(&window);
    gui::ProcessPendingEvents();
    window.Update();
    wxUIActionSimulator sim;
    sim.MouseMove(window.ClientToScreen(client));
    gui::ProcessPendingEvents();
    sim.MouseDblClick();
    gui::ProcessPendingEvents();
}

// Runs `act` on the first shown top-level window of type T: a timer of the
// toolkit's loop looks every 20 ms (also inside a modal loop) for at most 10 s.
template <class T>
void WhenShown(std::function<void(T&)> act) {
    auto* timer = new wxTimer();
    auto looks = std::make_shared<int>(500);
    timer->Bind(wxEVT_TIMER, [timer, act, looks](wxTimerEvent&) {
        T* found = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<T*>(w); dialog && dialog->IsShown()) found = dialog;
        if (!found && --*looks > 0) return;
        timer->Stop();
        wxTheApp->CallAfter([timer] { delete timer; });
        if (found) act(*found);
    });
    timer->Start(20);
}

}  // namespace corvane::test
