#pragma once
// The redirection driver's instances as install and remove see them: which
// instance this build uses, whether it is registered, and the cleanup of the
// others.

#include <optional>
#include <string>

namespace corvane {

class DriverInstances {
public:
    virtual ~DriverInstances() = default;
    virtual std::optional<std::string> GetCurrentDriverInstanceName() = 0;
    virtual bool IsDriverServiceRegistered(const std::string& name) = 0;
    // Removes every instance but `keep`; an empty name keeps none.
    virtual void CleanUpDriverInstances(const std::string& keep) = 0;
};

}  // namespace corvane
