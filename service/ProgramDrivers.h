#pragma once
// The driver instances the program works with. System mode: the nftables
// driver of the capture kit. Embedded mode: no redirection at all (the kit is
// an explicit proxy), so there is nothing to install, register or clean up.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Folders.h"
#include "platform/capturekit/driver/CaptureDriver.h"
#include "service/DriverInstances.h"

namespace corvane {

class CaptureDriverInstances final : public DriverInstances {
public:
    // `nftProgram`: the nft tool a service manager runs to withdraw an instance.
    explicit CaptureDriverInstances(kit::CaptureDriver& driver, std::string nftProgram = {})
        : driver_(driver), nftProgram_(std::move(nftProgram)) {}
    std::optional<std::string> GetCurrentDriverInstanceName() override { return driver_.GetCurrentDriverInstanceName(); }
    bool PrepareDriverInstance(const std::string& name) override { return driver_.PrepareDriverInstance(name); }
    bool IsDriverServiceRegistered(const std::string& name) override { return driver_.IsDriverServiceRegistered(name); }
    void CleanUpDriverInstances(const std::string& keep) override { (void)driver_.CleanUpDriverInstances(keep); }
    std::vector<std::string> RemoveInstanceCommand(const std::string& name) override;
    void CleanUpBeforeStart(const std::string& keep) override;
    void ReleaseDriverInstance(const std::string& name) override;

private:
    kit::CaptureDriver& driver_;
    std::string nftProgram_;
};

class ExplicitProxyDriverInstances final : public DriverInstances {
public:
    // The instance name still follows the packaged template's version.
    std::optional<std::string> GetCurrentDriverInstanceName() override;
    bool PrepareDriverInstance(const std::string&) override { return true; }
    bool IsDriverServiceRegistered(const std::string&) override { return false; }
    void CleanUpDriverInstances(const std::string&) override {}
};

}  // namespace corvane
