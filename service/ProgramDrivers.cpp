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
    // an older version's table may be there too. The instance kept here is
    // made anew by its registration.
    (void)driver_.CleanUpDriverInstances(keep);
}

void CaptureDriverInstances::ReleaseDriverInstance(const std::string& name) {
    if (!driver_.redirection().Available()) return;  // this run never registered it
    int status = driver_.redirection().Unregister(name);
    if (status != kit::kDriverOk) LogDiagnostic("Cannot withdraw driver instance %s at stop. status=%d", name.c_str(), status);
}

}  // namespace corvane
