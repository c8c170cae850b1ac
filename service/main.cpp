// CorvaneSvc: the capture engine's program. "/install", "/remove", "/run" or,
// started by systemd, the service itself (see ServiceHost).

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/IpcController.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Folders.h"
#include "platform/base/ProcessHeap.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/capturekit/driver/CaptureDriver.h"
#include "platform/certstore/CertificateStore.h"
#include "platform/ipc/IpcPlace.h"
#include "platform/service/ServiceNotifier.h"
#include "platform/service/StopSignal.h"
#include "platform/service/SystemGroups.h"
#include "platform/service/SystemdServiceManager.h"
#include "platform/tls/RootCertificateAuthority.h"
#include "rules/RuleSetSnapshot.h"
#include "rules/SettingsStorage.h"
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

// A whole decimal number from the environment variable `name`, from 1 up to
// `most`; none when it is unset, not all digits, 0 or above `most`, so a
// stray value never stretches a bound.
template <typename Number>
std::optional<Number> BoundedNumberFromEnvironment(const char* name, Number most) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    const char* end = text + std::strlen(text);
    Number number = 0;
    auto [stop, error] = std::from_chars(text, end, number);
    if (error != std::errc() || stop != end || number == 0 || number > most) return std::nullopt;
    return number;
}

// CORVANE_IPC_WRITE_GIVE_UP_MS (1 to 120000) shortens how long a capture
// thread waits for a desktop program that stopped reading; tests use it.
std::optional<uint32_t> WriteGiveUpFromEnvironment() {
    return BoundedNumberFromEnvironment("CORVANE_IPC_WRITE_GIVE_UP_MS", corvane::kIpcHttpTransactionNoProgressMs);
}

// How long "/run" runs. CORVANE_RUN_UNTIL_STOPPED=1, which scripts/corvane-launch
// sets for the service it starts, lifts the hour: that service is the capture
// of a working day, and the launcher stops it when its window closes (Ctrl+C
// stops it alone). Otherwise CORVANE_RUN_MS (1 to 3600000) ends "/run" sooner
// than its hour, so a test can watch a console run end by itself.
uint32_t ConsoleRunFromEnvironment() {
    const char* untilStopped = std::getenv("CORVANE_RUN_UNTIL_STOPPED");
    if (untilStopped && std::strcmp(untilStopped, "1") == 0) return corvane::ServiceHost::kConsoleRunUntilStopped;
    return BoundedNumberFromEnvironment("CORVANE_RUN_MS", corvane::ServiceHost::kConsoleRunMs)
        .value_or(corvane::ServiceHost::kConsoleRunMs);
}

#ifdef CORVANE_TEST_HOOKS
// Test builds only: while the file CORVANE_HOLD_PORT_KEEPING names exists
// (at most two minutes), "/run --port N" holds its write of the port inside
// the settings key's lock, so a test can start the desktop program just then.
std::function<void()> PortKeepingHoldFromEnvironment() {
    const char* path = std::getenv("CORVANE_HOLD_PORT_KEEPING");
    if (!path || !*path) return nullptr;
    return [file = std::string(path)] {
        for (int step = 0; step < 6000 && ::access(file.c_str(), F_OK) == 0; ++step) usleep(20000);
    };
}
#else
std::function<void()> PortKeepingHoldFromEnvironment() { return nullptr; }
#endif

// A path as one word of a POSIX shell command line.
std::string Quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What a console run tells its terminal once the engine is up: where the
// proxy listens, where the data and the files shared with the window are,
// and which file to trust.
std::string DescribeRun(const corvane::kit::ProxyKit& kit, corvane::RunMode mode, const std::string& ipcFolder,
                        uint32_t runMs) {
    using namespace corvane;
    const std::string dataFolder = GetSettingsFolder(mode);
    const std::string certificate = GetRootCertificateFilePath(mode);
    const std::string pem = certificate.empty()
                                ? std::string()
                                : JoinPath(certificate.substr(0, certificate.rfind('/')), tls::kRootCertificatePemFileName);
    std::string text = "CorvaneSvc: HTTP/HTTPS proxy on 127.0.0.1:" + std::to_string(kit.boundPort());
    if (mode == RunMode::System) text += " (outgoing connections are redirected to it where nftables allows)";
    const std::string runs = runMs == corvane::ServiceHost::kConsoleRunMs ? "runs for one hour"
                             : runMs == corvane::ServiceHost::kConsoleRunUntilStopped
                                 ? "runs until stopped"
                                 : "runs for " + std::to_string((runMs + 999) / 1000) + " s";
    text += ", data in " + dataFolder + ", files shared with the window in " + ipcFolder + "; " + runs +
            ", Ctrl+C stops it.\n";
    if (!pem.empty() && access(pem.c_str(), R_OK) == 0)
        text += "CorvaneSvc: root certificate " + Quoted(pem) + "; trust it, e.g. curl --cacert " + Quoted(pem) +
                " (README: \"Trusting the root certificate\").";
    else
        text += "CorvaneSvc: no root certificate, HTTPS passes through uncaptured (the diagnostic log says why).";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    // Bodies pass through buffers of up to a stream's window (1 MiB) and a
    // kept copy's memory limit: those stay in the heap for the next body.
    KeepFreedHeapForReuse(kServiceKeptHeapBytes, kServiceOwnMappingFrom, kServiceHeaps);
    // Before any thread exists, so that every thread inherits the blocked set.
    ProcessStopSignal stop;
    signal(SIGPIPE, SIG_IGN);
    // Its settings, certificates and logs past the file-size limit fail as
    // on a full disk, with the error said, and capture goes on.
    IgnoreFileSizeLimitSignal();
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
    if (auto giveUp = WriteGiveUpFromEnvironment()) client.SetWriteGiveUpMs(*giveUp);
    const IpcPlace place = IpcPlace::ForMode(mode);
    auto openIpc = [&] { return server.Create(place) && client.Connect(place); };

    // System mode: the kit also takes the connections the redirection sends
    // it. Where nftables refuses, it stays an explicit proxy.
    kit::ProxyKitOptions kitOptions;
    // Decoded bodies and inflated WebSocket messages share one allowance.
    auto decodedBudget = std::make_shared<DecodedContentBudget>(ConfiguredDecodedContentBudget());
    kitOptions.decodedBudget = decodedBudget;
    // What the connections freed is kept for the next ones while they keep
    // coming, and given back when they stop (a second without a connection
    // beginning or ending) or every ten seconds under steady traffic.
    kitOptions.heapReturn = std::make_shared<QuietHeapReturn>(std::chrono::seconds(1), std::chrono::seconds(10));
    kit::SpoolBudget().SetLimit(ConfiguredSpoolBudget());
    if (mode == RunMode::System) kitOptions.driver = std::make_shared<kit::RedirectionKitDriver>(captureDriver.redirection());
    kit::ProxyKit kit(std::move(kitOptions));
    ControllerEngineIpc engineIpc(client);
    RuleSetRuntime runtime;
    RuntimeRuleSetPort rules(runtime);
    std::unique_ptr<CertificateStore> rootStore = OpenRootStore(mode);
    NetFilterHelper engine(EngineParts{kit, engineIpc, engineDrivers, rules, rootStore.get(), nullptr,
                                       SystemClock::Instance(), mode, nullptr});
    HttpAssemblyOptions assemblyOptions;
    assemblyOptions.sharedDecodedBudget = decodedBudget;
    HttpTransactionAssembly assembly(engine, std::move(assemblyOptions));
    engine.SetTransactionAssembly(&assembly);

    // Install and remove act on the machine: its unit folder and its CA store.
    std::unique_ptr<CertificateStore> machineStore = OpenRootStore(RunMode::System);
    SystemdServiceManager services(SystemdSettingsFromEnvironment());
    SystemdNotifier notifier;
    const uint32_t consoleRunMs = ConsoleRunFromEnvironment();
    ShadowSystemGroups groups;
    ServiceHost host(ServiceHostParts{services, systemDrivers, machineStore.get(), engine, notifier, stop, openIpc,
                                      &StartedByServiceManager, ExecutablePath(), SystemClock::Instance(),
                                      [](uint32_t ms) { usleep(ms * 1000); },
                                      [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); },
                                      [&] { return DescribeRun(kit, mode, place.folder(), consoleRunMs); },
                                      JoinPath(DataFolder(RunMode::System), "Cert/SSL"),
                                      JoinPath(LogFolder(RunMode::System), kInstallLogFileName), &groups,
                                      JoinPath(LogFolder(RunMode::System), kServiceStartLogFileName),
                                      consoleRunMs, [&](uint16_t port) { kit.ListenOn(port); },
                                      [&] { return kit.boundPort(); },
                                      {DataFolder(RunMode::System), RuntimeFolder(RunMode::System),
                                       LogFolder(RunMode::System)},
                                      PortKeepingHoldFromEnvironment(), [&] { return server.MarkListening(); },
                                      [&](const std::string& text) { server.LeaveStartFailure(text); }});
    int code = host.Main(args);
    engine.StopCaptureEngine();
    client.Disconnect();
    server.Close();
    return code;
}
