#pragma once
// The redirection driver's instances as the service sees them: which
// instance this build uses, its preparation at engine start, whether it is
// registered, and the cleanup of the others at install and remove.

#include <optional>
#include <string>
#include <vector>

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

    // What a service manager runs after the service ended in any way (a crash
    // included) to withdraw the instance, so no redirection outlives the
    // listener it points at. Empty: nothing to withdraw.
    virtual std::vector<std::string> RemoveInstanceCommand(const std::string& /*name*/) { return {}; }
    // Before the engine starts: removes what a run that ended without its
    // stop (killed, crashed) left behind; `keep` names the instance this run
    // is about to register.
    virtual void CleanUpBeforeStart(const std::string& /*keep*/) {}
    // After the engine stopped: withdraws the instance it used.
    virtual void ReleaseDriverInstance(const std::string& /*name*/) {}
};

}  // namespace corvane
