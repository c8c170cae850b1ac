#include "service/ServiceHost.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "platform/base/AtomicFile.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/certstore/CertificateStore.h"
#include "platform/registry/Registry.h"
#include "platform/service/ServiceNotifier.h"
#include "platform/service/StopSignal.h"
#include "service/CaptureEngine.h"
#include "service/DriverInstances.h"
#include "service/LogDiagnostic.h"
#include "service/RootCertificate.h"
#include "service/StartFailureText.h"

namespace corvane {

ServiceHost::ServiceHost(ServiceHostParts parts) : parts_(std::move(parts)) {}

int ServiceHost::Main(const std::vector<std::string>& args) {
    if (args.empty()) {
        if (!parts_.openIpc()) return 1;
        // Started by hand without a switch: nothing to serve.
        if (!parts_.startedByServiceManager()) return 0;
        return ServiceMain();
    }
    if (args.size() == 3 && args[0] == "/run" && args[1] == "--port") return ConsoleRunOnPort(args[2]);
    if (args.size() > 1) return 0;
    // One argument may hold several switches; each runs, in this order.
    const std::string& arg = args[0];
    bool ok = true;
    if (arg.find("/install") != std::string::npos) ok = Install() && ok;
    if (arg.find("/remove") != std::string::npos) ok = Remove() && ok;
    if (arg.find("/run") != std::string::npos) ok = ConsoleRun() == 0 && ok;
    return ok ? 0 : 1;
}

bool ServiceHost::Install() {
    // Quiet when it works; a failure tells why on the console and in the
    // install log, whether the diagnostic log is on or not.
    startTrace_.Begin(InstalledDiagnosticSink());
    bool installed = false;
    {
        ScopedDiagnosticSink trace(startTrace_);
        installed = InstallSteps();
    }
    if (!installed)
        ReportFailedInstall();
    else if (!parts_.installLog.empty())
        ::unlink(parts_.installLog.c_str());  // an earlier failure's reason no longer holds
    CleanUpDriversAfterInstall();
    return installed;
}

bool ServiceHost::InstallSteps() {
    bool installed = false;
    ServiceDefinition definition{kServiceName, kServiceDescription, parts_.executablePath, {kServiceEnvironment},
                                 kStartWaitHintMs, kStopWaitHintMs, {}};
    // A crashed engine comes back by itself: until then capture stops, and
    // the after-stop commands below have withdrawn the redirection.
    definition.restartOnFailure = true;
    // A killed or crashed service never reaches its own stop: the service
    // manager withdraws the redirection for it, or the machine would send its
    // traffic to a port nobody listens on.
    if (auto current = parts_.drivers.GetCurrentDriverInstanceName()) {
        auto command = parts_.drivers.RemoveInstanceCommand(*current);
        if (!command.empty()) definition.afterStopCommands.push_back(std::move(command));
    }
    if (auto created = parts_.services.Create(definition); !created) {
        LogDiagnostic("Cannot create service %s. %s", kServiceName, created.error().c_str());
    } else if (auto enabled = parts_.services.Enable(kServiceName); !enabled) {
        LogDiagnostic("Cannot enable service %s. %s", kServiceName, enabled.error().c_str());
    } else if (auto started = parts_.services.Start(kServiceName); !started) {
        LogDiagnostic("Cannot start service %s. %s", kServiceName, started.error().c_str());
    } else {
        installed = true;
    }
    return installed;
}

void ServiceHost::ReportFailedInstall() {
    std::string text = "CorvaneSvc: the service was not installed";
    std::vector<std::string> lines = startTrace_.Lines();
    if (lines.empty()) text += " (no reason was recorded)";
    for (const std::string& line : lines) text += "\n  " + line;
    if (!parts_.installLog.empty()) {
        const std::string folder = parts_.installLog.substr(0, parts_.installLog.rfind('/'));
        AtomicWriteOptions options;
        options.mode = 0640;
        Status kept = EnsureFolder(folder, 0750);
        if (kept) kept = ReplaceFileAtomically(parts_.installLog, text + "\n", options);
        if (kept)
            text += "\n(kept in " + parts_.installLog + ")";
        else
            text += "\n(cannot keep this in " + parts_.installLog + ": " + kept.error() + ")";
    }
    Say(text);
}

void ServiceHost::CleanUpDriversAfterInstall() {
    auto current = parts_.drivers.GetCurrentDriverInstanceName();
    if (!current) {
        LogDiagnostic("Driver cleanup skipped: the current driver instance name is unknown.");
        return;
    }
    // The service just started registers its own instance; until it has, the
    // cleanup could not tell the current instance from an old one.
    if (!parts_.drivers.IsDriverServiceRegistered(*current)) {
        LogDiagnostic("Driver cleanup skipped: the current instance %s is not registered yet.", current->c_str());
        return;
    }
    parts_.drivers.CleanUpDriverInstances(*current);
}

bool ServiceHost::Remove() {
    bool removed = true;
    if (parts_.services.Exists(kServiceName)) {
        auto request = parts_.services.RequestStop(kServiceName);
        if (!request) LogDiagnostic("Cannot stop service %s. %s", kServiceName, request.error().c_str());
        if (!request || request.value() == StopRequest::Sent) {
            const uint32_t start = parts_.clock.TickCount();
            bool sentTwice = false;
            for (;;) {
                auto state = parts_.services.QueryState(kServiceName);
                if (!state) {
                    LogDiagnostic("Cannot read the status of service %s while stopping it. error=%s", kServiceName,
                                  state.error().c_str());
                    break;
                }
                if (state.value() == ServiceState::Stopped) break;
                if (parts_.clock.TickCount() - start >= kStopDeadlineMs) {
                    LogDiagnostic("Service %s did not reach the stopped state in time.", kServiceName);
                    break;
                }
                // A service still running may have missed the first request: ask once more.
                if (state.value() == ServiceState::Running && !sentTwice) {
                    sentTwice = true;
                    (void)parts_.services.RequestStop(kServiceName);
                    continue;
                }
                parts_.sleep(kStopPollMs);
            }
        }
        if (auto deleted = parts_.services.Delete(kServiceName); !deleted) {
            LogDiagnostic("Cannot delete service %s. %s", kServiceName, deleted.error().c_str());
            removed = false;
        }
    }
    parts_.drivers.CleanUpDriverInstances("");
    // Nothing of ours may stay trusted once the service is gone, and no key
    // that could sign for the machine's clients stays behind.
    if (parts_.rootStore) RemoveRootCertificates(*parts_.rootStore);
    DeleteRootCertificateFiles(parts_.certificateFolder);
    return removed;
}

void ServiceHost::StopEngineOnce() {
    if (!engineRunning_.exchange(false)) return;
    // New connections go straight to their servers from here on, not to a
    // listener about to close; the ones already redirected finish normally.
    ReleaseDrivers();
    parts_.engine.Stop();
}

void ServiceHost::ReleaseDrivers() {
    if (auto current = parts_.drivers.GetCurrentDriverInstanceName()) parts_.drivers.ReleaseDriverInstance(*current);
}

void ServiceHost::CleanUpDriversBeforeStart() {
    if (auto current = parts_.drivers.GetCurrentDriverInstanceName()) parts_.drivers.CleanUpBeforeStart(*current);
}

int ServiceHost::ConsoleRun(uint32_t durationMs) { return ConsoleRunThen(durationMs, nullptr); }

int ServiceHost::ConsoleRunThen(uint32_t durationMs, const std::function<bool()>& started) {
    // Only the IPC objects and the engine start can fail the run; the
    // driver cleanup between them is housekeeping and stays out of the trace.
    startTrace_.Begin(InstalledDiagnosticSink());
    auto traced = [&](const std::function<bool()>& step) {
        ScopedDiagnosticSink trace(startTrace_);
        return step();
    };
    bool up = traced(parts_.openIpc);
    if (up) {
        CleanUpDriversBeforeStart();
        up = traced([&] { return parts_.engine.Start(); });
        if (!up) ReleaseDrivers();
    }
    if (!up) {
        SayNotStarted();
        return 1;
    }
    engineRunning_ = true;
    if (started && !started()) {
        StopEngineOnce();
        return 1;
    }
    if (parts_.describeRun) Say(parts_.describeRun());
    parts_.stop.WaitForStop(durationMs);
    StopEngineOnce();
    return 0;
}

int ServiceHost::ConsoleRunOnPort(const std::string& text) {
    uint32_t port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        Say("CorvaneSvc: --port takes a port number from 1 to 65535, not \"" + text + "\".");
        return 1;
    }
    if (parts_.listenOn) parts_.listenOn(static_cast<uint16_t>(port));
    // Kept as the setting only once the proxy listens there, so the desktop
    // program, the trust hints and the next run all see the port that works:
    // a start that failed (the port taken, another service running) leaves
    // the port that was kept before.
    return ConsoleRunThen(kConsoleRunMs, [&] {
        const uint16_t listening = parts_.listeningPort ? parts_.listeningPort() : static_cast<uint16_t>(port);
        if (listening != port) {
            Say("CorvaneSvc: the capture service did not start: the proxy is not listening on port " +
                std::to_string(port) + ".");
            return false;
        }
        Status stored = Registry::ForHive(Hive::CurrentUser)
                            .Set(kit::kProxySettingsKey, kit::kProxyPortValue, RegistryValue::Dword(port));
        if (!stored) {
            Say("CorvaneSvc: the proxy port cannot be kept as the setting \"" + std::string(kit::kProxyPortValue) +
                "\", so the desktop program would not find it; the service stopped: " + stored.error());
            return false;
        }
        return true;
    });
}

void ServiceHost::Say(const std::string& text) {
    if (parts_.console) parts_.console(text);
}

void ServiceHost::SayNotStarted() {
    std::string text = "CorvaneSvc: the capture service did not start";
    std::vector<std::string> lines = DescribeStartFailure(startTrace_.Lines());
    if (lines.empty()) text += " (no reason was recorded)";
    for (const std::string& line : lines) text += "\n  " + line;
    Say(text);
}

void ServiceHost::StartTrace::Begin(DiagnosticSink* next) {
    std::scoped_lock lock(mutex_);
    next_ = next == this ? nullptr : next;
    lines_.clear();
}

void ServiceHost::StartTrace::Append(std::string_view text) {
    DiagnosticSink* next = nullptr;
    {
        std::scoped_lock lock(mutex_);
        next = next_;
        // The engine's progress is no reason, and the kit retries a failed
        // step: a repeated reason is told once.
        if (lines_.size() < kMaxLines && text.substr(0, kProgressPrefix.size()) != kProgressPrefix &&
            std::find(lines_.begin(), lines_.end(), text) == lines_.end())
            lines_.emplace_back(text);
    }
    if (next && next->IsEnabled()) next->Append(text);
}

std::vector<std::string> ServiceHost::StartTrace::Lines() {
    std::scoped_lock lock(mutex_);
    return lines_;
}

int ServiceHost::ServiceMain() {
    parts_.notifier.StartPending(kStartWaitHintMs);
    CleanUpDriversBeforeStart();
    if (!parts_.engine.Start()) {
        ReleaseDrivers();
        parts_.notifier.Stopped(1);
        return 1;
    }
    engineRunning_ = true;
    parts_.notifier.Running();
    while (!parts_.stop.WaitForStop(kIdleStepMs)) {
    }
    parts_.notifier.StopPending(kStopWaitHintMs);
    StopEngineOnce();
    parts_.notifier.Stopped(0);
    return 0;
}

}  // namespace corvane
