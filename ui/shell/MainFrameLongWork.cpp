// Long work on the window's thread: its steps, the turns of the window's
// loop between them, its progress on the status bar, and a close meanwhile.

#include <wx/evtloop.h>
#include <wx/statusbr.h>
#include <wx/thread.h>

#include "platform/base/Clock.h"
#include "platform/base/DiagnosticSink.h"
#include "ui/shell/MainFrame.h"

namespace corvane {
namespace {

// The status bar's free field, where the progress is said.
constexpr int kProgressField = 0;

}  // namespace

void CMainFrame::BeginLongWork(std::string verb, std::string unit, uint64_t total) {
    const bool first = !longWork_.Running();
    longWork_.Begin(std::move(verb), std::move(unit), total, PerformanceCounterMs());
    if (first) {
        // Held now, so the ribbon shows it while the work runs.
        router_.HoldWhile([this] { return longWork_.Running(); });
        UpdateCommandStatesNow();
    }
    SetStatusPane(kProgressField, longWork_.Text());
}

void CMainFrame::EndLongWork() {
    longWork_.End();
    if (longWork_.Running()) {
        SetStatusPane(kProgressField, longWork_.Text());
        return;
    }
    SetStatusPane(kProgressField, {});
    UpdateCommandStatesNow();
    // The close that came meanwhile is taken now, from the main loop, once
    // the command that ran the work has returned.
    if (closeDuringWork_.load() && !shutDown_) CallAfter([this] { Close(true); });
}

bool CMainFrame::LongWorkStep(uint64_t steps) {
    // The import's workers ask too: only the window's thread counts and turns.
    if (wxThread::IsMain() && longWork_.Running() && longWork_.Step(PerformanceCounterMs(), steps))
        TurnEventLoopDuringWork();
    return StopRequested();
}

void CMainFrame::TurnEventLoopDuringWork() {
    SetStatusPane(kProgressField, longWork_.Text());
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop || loop->IsYielding()) return;
    // What the intake hands over during the turn is live traffic, not the
    // work's: a replay's import mark is down meanwhile, so the paused
    // session drops it as it would after the replay.
    const bool importing = store_.Importing;
    store_.Importing = false;
    // The user's input waits for the work's end (the toolkit keeps it): a
    // click could reach a widget that shows what the work is changing.
    // Everything else runs: paints, timers, the intake's drain, the window
    // manager's close and ping.
    loop->YieldFor(wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT);
    store_.Importing = importing;
}

void CMainFrame::CloseAfterLongWork(wxCloseEvent& event) {
    if (event.CanVeto()) event.Veto();
    if (closeDuringWork_.exchange(true)) return;
    LogDiagnostic("The window's close came during long work (%s); the work stops and the window closes.",
                  longWork_.Text().c_str());
}

}  // namespace corvane
