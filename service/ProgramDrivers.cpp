#include "service/ProgramDrivers.h"

#include "platform/capturekit/driver/DriverInstance.h"

namespace corvane {

std::optional<std::string> ExplicitProxyDriverInstances::GetCurrentDriverInstanceName() {
    return kit::GetCurrentDriverInstanceName(kit::DefaultDriverFiles());
}

}  // namespace corvane
