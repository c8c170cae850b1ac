// CorvaneSvc: the capture engine's program. "/install", "/remove", "/run" or,
// started by systemd, the service itself (see ServiceHost).

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ipc/IpcController.h"
#include "platform/base/Folders.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/capturekit/driver/CaptureDriver.h"
#include "platform/certstore/CertificateStore.h"
#include "platform/ipc/IpcPlace.h"
#include "platform/service/ServiceNotifier.h"
#include "platform/service/StopSignal.h"
#include "platform/service/SystemdServiceManager.h"
#include "rules/RuleSetSnapshot.h"
#include "service/ControllerEngineIpc.h"
#include "service/LogDiagnostic.h"
#include "service/NetFilterHelper.h"
#include "service/ProgramDrivers.h"
#include "service/RuntimeRuleSetPort.h"
#include "service/ServiceHost.h"
#include "service/transactions/HttpTransactionAssembly.h"

namespace {

std::string ExecutablePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    // Before any thread exists, so that every thread inherits the blocked set.
    ProcessStopSignal stop;
    signal(SIGPIPE, SIG_IGN);
    InstallDiagnosticLogFile();

    const RunMode mode = CurrentRunMode();
    std::vector<std::string> args(argv + 1, argv + argc);

    // Install, remove and the system mode work with the machine's driver
    // instances; the embedded mode is an explicit proxy and installs none.
    kit::CaptureDriver captureDriver;
    CaptureDriverInstances systemDrivers(captureDriver, kit::SpawnNftRunner::DefaultProgram());
    ExplicitProxyDriverInstances embeddedDrivers;
    DriverInstances& engineDrivers =
        mode == RunMode::System ? static_cast<DriverInstances&>(systemDrivers) : embeddedDrivers;

    IPCControllerServer& server = IPCControllerServer::Instance();
    IPCControllerClient& client = IPCControllerClient::Instance();
    const IpcPlace place = IpcPlace::ForMode(mode);
    auto openIpc = [&] { return server.Create(place) && client.Connect(place); };

    // System mode: the kit also takes the connections the redirection sends
    // it. Where nftables refuses, it stays an explicit proxy.
    kit::ProxyKitOptions kitOptions;
    if (mode == RunMode::System) kitOptions.driver = std::make_shared<kit::RedirectionKitDriver>(captureDriver.redirection());
    kit::ProxyKit kit(std::move(kitOptions));
    ControllerEngineIpc engineIpc(client);
    RuleSetRuntime runtime;
    RuntimeRuleSetPort rules(runtime);
    std::unique_ptr<CertificateStore> rootStore = OpenRootStore(mode);
    NetFilterHelper engine(EngineParts{kit, engineIpc, engineDrivers, rules, rootStore.get(), nullptr,
                                       SystemClock::Instance(), mode, nullptr});
    HttpTransactionAssembly assembly(engine);
    engine.SetTransactionAssembly(&assembly);

    // Install and remove act on the machine: its unit folder and its CA store.
    std::unique_ptr<CertificateStore> machineStore = OpenRootStore(RunMode::System);
    SystemdServiceManager services(SystemdSettingsFromEnvironment());
    SystemdNotifier notifier;
    ServiceHost host(ServiceHostParts{services, systemDrivers, machineStore.get(), engine, notifier, stop, openIpc,
                                      &StartedByServiceManager, ExecutablePath(), SystemClock::Instance(),
                                      [](uint32_t ms) { usleep(ms * 1000); }});
    int code = host.Main(args);
    engine.StopCaptureEngine();
    client.Disconnect();
    server.Close();
    return code;
}
