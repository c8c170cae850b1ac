// CorvaneUI: the desktop program beside the capture service.
#include <wx/app.h>

#include "platform/log/DiagnosticLogFile.h"
#include "platform/service/StopSignal.h"
#include "ui/shell/CorvaneApp.h"

int main(int argc, char** argv) {
    // Before any thread exists, so every thread leaves the stop signals to
    // the one that waits for them.
    corvane::ProcessStopSignal stop;
    // The lower layers log through this file, as the service's do.
    corvane::InstallDiagnosticLogFile();
    wxApp::SetInstance(new corvane::CCorvaneApp(stop));
    // A start that ended early (no service, a second instance) is a failure.
    return wxEntry(argc, argv) == 0 ? 0 : 1;
}
