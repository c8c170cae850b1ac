#pragma once
// The folders, settings and environment of one `CorvaneSvc /run` started by a
// test: every folder the service and a desktop side use lies under one
// temporary root, the run is in the embedded mode, not under systemd, with no
// proxy variables in the way, and the proxy listens on a free port.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/DiagnosticLogFile.h"
#include "platform/registry/Registry.h"
#include "support/TestSupport.h"

namespace corvane::test {

class ServiceRunFolders {
public:
    explicit ServiceRunFolders(const TempDir& root, bool diagnosticLog = true) {
        for (auto [name, value] : {std::pair{"CORVANE_IPC_DIR", "ipc"}, {"CORVANE_DATA_DIR", "data"},
                                   {"XDG_STATE_HOME", "state"}, {"XDG_CONFIG_HOME", "config"},
                                   {"CORVANE_LOG_DIR", "logs"}, {"CORVANE_REGISTRY_USER_DIR", "user"},
                                   {"CORVANE_REGISTRY_MACHINE_DIR", "machine"}})
            env_.push_back(std::make_unique<ScopedEnv>(name, root / value));
        for (const char* name : {"CORVANE_MODE", "NOTIFY_SOCKET", "http_proxy", "https_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY", "grpc_proxy"})
            env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        proxyPort = FreePort();
        Registry settings = Registry::ForHive(Hive::CurrentUser);
        settingsStored = settings.Set(kDiagnosticSettingsKey, "ProxyPort", RegistryValue::Dword(proxyPort)).ok();
        if (diagnosticLog)
            settingsStored =
                settings.Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1)).ok() &&
                settingsStored;
    }

    uint16_t proxyPort = 0;
    bool settingsStored = false;  // the port (and the log switch) reached the user's registry

private:
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace corvane::test
