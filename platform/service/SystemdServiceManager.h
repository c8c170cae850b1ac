#pragma once
// ServiceManager over systemd: a unit file in the unit folder and systemctl
// run with a fixed argument vector (never a shell). Tests point both at a
// temporary root and a fake systemctl.

#include "platform/process/RunProgram.h"
#include "platform/service/ServiceManager.h"

namespace corvane {

struct SystemdSettings {
    std::string unitFolder = "/etc/systemd/system";
    std::string systemctl = "/usr/bin/systemctl";
    uint32_t commandTimeoutMs = 90000;
    // "systemctl start" of a notify unit returns once the service reports
    // running, which may take the whole start allowance of the unit.
    uint32_t startTimeoutMs = 200000;
    // Present only while systemd runs the machine (sd_booted's test); a unit
    // is not written where nobody would run it. Empty: not checked.
    std::string bootedMarker = "/run/systemd/system";
};

// Defaults, overridden by CORVANE_SYSTEMD_UNIT_DIR and CORVANE_SYSTEMCTL (a
// stand-in systemctl: the machine's own systemd is then not asked for).
SystemdSettings SystemdSettingsFromEnvironment();

// "Corvane" -> "corvane.service".
std::string UnitNameFor(const std::string& serviceName);

// The unit file text for a definition; an executable path that a unit file
// cannot carry (control characters, not absolute) is an error.
Result<std::string> RenderUnitFile(const ServiceDefinition& definition);

class SystemdServiceManager final : public ServiceManager {
public:
    explicit SystemdServiceManager(SystemdSettings settings);

    bool Exists(const std::string& name) override;
    Status Create(const ServiceDefinition& definition) override;
    Status Enable(const std::string& name) override;
    Status Start(const std::string& name) override;
    Result<StopRequest> RequestStop(const std::string& name) override;
    Result<ServiceState> QueryState(const std::string& name) override;
    Status Delete(const std::string& name) override;

private:
    std::string UnitPath(const std::string& name) const;
    Result<int> Systemctl(std::vector<std::string> args, std::string* output = nullptr, uint32_t timeoutMs = 0,
                          std::string* errors = nullptr);
    // A failure carries systemctl's exit code and what it said on standard error.
    Status SystemctlOk(std::vector<std::string> args, uint32_t timeoutMs = 0);

    SystemdSettings settings_;
};

}  // namespace corvane
