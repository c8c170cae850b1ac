#pragma once
// A read-only look into the running window for tests that drive CorvaneUI
// from outside, as a user does, through the display's input alone. It is
// off unless the environment variable CORVANE_UI_PROBE names a folder; then
// a timer of the window's own loop answers each question file "ask" put
// there with a file "state" (written whole, then renamed over the last one)
// that says where the widgets are drawn on the screen and what the window
// holds: the store's and the grids' counts, the capture state, the pages
// and tabs of the pane groups, and what reached the widgets from the display
// (presses, paints, keys, menu entries), so that a test tells a press the display
// never delivered from one a widget took and did nothing with; asked, the same
// for the window drawn at a point; and the window's loop latency (how late
// its timer fired at worst since the last answer), whether long work runs
// and the progress the status bar says. It changes nothing in the window.

#include <memory>

class wxTimer;

namespace corvane {

class CMainFrame;

inline constexpr char kUiProbeVariable[] = "CORVANE_UI_PROBE";

// The probe over `frame` when the variable names a folder, else null. The
// timer is the caller's and must go before the frame does.
std::unique_ptr<wxTimer> StartUiProbeFromEnvironment(CMainFrame& frame);
// Before the frame exists, the same look at the boxes alone (a start that
// ends says why in one), answering each question with its serial and them.
std::unique_ptr<wxTimer> StartStartProbeFromEnvironment();

}  // namespace corvane
