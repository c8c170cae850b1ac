#pragma once
// The machine's service manager as the service host needs it: register a
// service that starts at boot, start it, ask it to stop, read its state,
// unregister it.

#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace corvane {

struct ServiceDefinition {
    std::string name;          // "Corvane"; the unit is its lower-case form + ".service"
    std::string description;
    std::string executable;    // absolute path, started without arguments
    std::vector<std::string> environment;  // NAME=value
    uint32_t startTimeoutMs = 180000;
    uint32_t stopTimeoutMs = 30000;
    // Commands (program path + arguments) the service manager runs once the
    // service has ended in any way, a crash included; their failure is ignored.
    std::vector<std::vector<std::string>> afterStopCommands;
    // Started again after a crash or a failed exit (not after a stop that
    // was asked for), this long after the end. A service that keeps failing
    // is given up after restartBurst starts within restartWindowMs.
    bool restartOnFailure = false;
    uint32_t restartDelayMs = 5000;
    uint32_t restartBurst = 5;
    uint32_t restartWindowMs = 120000;
};

enum class ServiceState { Stopped, Running, StartPending, StopPending };

enum class StopRequest { Sent, NotActive };

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    virtual bool Exists(const std::string& name) = 0;
    // Fails when a service of that name is already registered.
    virtual Status Create(const ServiceDefinition& definition) = 0;
    // Starts it at every boot from now on.
    virtual Status Enable(const std::string& name) = 0;
    virtual Status Start(const std::string& name) = 0;
    // Asks the service to stop and returns without waiting for it.
    virtual Result<StopRequest> RequestStop(const std::string& name) = 0;
    virtual Result<ServiceState> QueryState(const std::string& name) = 0;
    // Unregisters it (not started at boot, unit gone, no failed state kept).
    virtual Status Delete(const std::string& name) = 0;
};

}  // namespace corvane
