// CorvaneUI: the desktop program beside the capture service.
#include <wx/app.h>

#include "platform/base/AtomicFile.h"
#include "platform/base/ProcessHeap.h"
#include "platform/log/DiagnosticLogFile.h"
#include "platform/service/StopSignal.h"
#include "ui/shell/CorvaneApp.h"

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only. The web engine's libraries come in by dlopen with the
// first HTML preview, so their thread-local blocks are dynamic, and this
// toolchain's leak checker misreads one of them through its __tls_get_addr
// hook and faults at exit. Without the hook those blocks go unscanned: the
// check can then report more, never hide a leak.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int main(int argc, char** argv) {
    // Captured bodies live in this process's heap: huge pages for it, before
    // anything else happens (it may start the program again).
    corvane::RestartWithHugePageHeap(argv);
    // Before any thread exists, so every thread leaves the stop signals to
    // the one that waits for them.
    corvane::ProcessStopSignal stop;
    // A save past the file-size limit is an error the user is told, not the
    // end of the window with the capture unsaved.
    corvane::IgnoreFileSizeLimitSignal();
    // The lower layers log through this file, as the service's do.
    corvane::InstallDiagnosticLogFile();
    wxApp::SetInstance(new corvane::CCorvaneApp(stop));
    // A start that ended early (no service, a second instance) is a failure.
    return wxEntry(argc, argv) == 0 ? 0 : 1;
}
