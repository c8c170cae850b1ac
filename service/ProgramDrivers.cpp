#include "service/ProgramDrivers.h"

#include "platform/capturekit/driver/DriverInstance.h"
#include "platform/capturekit/driver/RedirectionDriver.h"
#include "service/LogDiagnostic.h"

namespace corvane {

std::optional<std::string> ExplicitProxyDriverInstances::GetCurrentDriverInstanceName() {
    return kit::GetCurrentDriverInstanceName(kit::DefaultDriverFiles());
}

std::vector<std::string> CaptureDriverInstances::RemoveInstanceCommand(const std::string& name) {
    return kit::RemoveInstanceArgv(nftProgram_, name);
}

void CaptureDriverInstances::CleanUpBeforeStart(const std::string& keep) {
    // A killed run leaves its table redirecting to a port nobody listens on;
    // an older version's table may be there too. The kept instance's table
    // goes as well: its registration makes it anew, and a registration that
    // fails must not leave the old redirection in place.
    (void)driver_.CleanUpDriverInstances(keep);
    int status = driver_.driver().Unregister(keep);
    if (status != kit::kDriverOk)
        LogDiagnostic("Cannot remove driver instance %s left by an earlier run. status=%d", keep.c_str(), status);
}

void CaptureDriverInstances::ReleaseDriverInstance(const std::string& name) {
    if (!driver_.redirection().Available()) return;  // this run never registered it
    int status = driver_.redirection().Unregister(name);
    if (status != kit::kDriverOk) LogDiagnostic("Cannot withdraw driver instance %s at stop. status=%d", name.c_str(), status);
}

}  // namespace corvane
