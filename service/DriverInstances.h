#pragma once
// The redirection driver's instances as the service sees them: which
// instance this build uses, its preparation at engine start, whether it is
// registered, and the cleanup of the others at install and remove.

#include <optional>
#include <string>

namespace corvane {

class DriverInstances {
public:
    virtual ~DriverInstances() = default;
    virtual std::optional<std::string> GetCurrentDriverInstanceName() = 0;
    // Installs and registers the instance; false when the engine cannot go on.
    virtual bool PrepareDriverInstance(const std::string& name) = 0;
    virtual bool IsDriverServiceRegistered(const std::string& name) = 0;
    // Removes every instance but `keep`; an empty name keeps none.
    virtual void CleanUpDriverInstances(const std::string& keep) = 0;
};

}  // namespace corvane
