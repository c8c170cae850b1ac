#include "service/ServiceHost.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/base/AtomicFile.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/certstore/CertificateStore.h"
#include "platform/registry/Registry.h"
#include "platform/service/ServiceNotifier.h"
#include "platform/service/StopSignal.h"
#include "platform/service/SystemGroups.h"
#include "rules/SettingsStorage.h"
#include "service/CaptureEngine.h"
#include "service/DriverInstances.h"
#include "service/LogDiagnostic.h"
#include "service/RootCertificate.h"
#include "service/StartFailureText.h"

namespace corvane {

namespace {

// Gives every entry of the open folder `dir` (and the folder itself) that
// belongs to the group `gid` (to any group but root's when none is named) to
// group 0, walking down through folders opened without following links, so
// nothing outside the folder is touched. False when such an entry could not
// be changed.
bool GiveGroupBackToRootAt(int dir, std::optional<uint32_t> gid, int depth) {
    const auto given = [&](gid_t group) { return gid ? group == *gid : group != 0; };
    bool ok = true;
    struct stat self{};
    if (::fstat(dir, &self) == 0 && given(self.st_gid) && ::fchown(dir, static_cast<uid_t>(-1), 0) != 0) ok = false;
    if (depth > 16) return ok;
    const int listed = ::dup(dir);
    if (listed < 0) return false;
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return false;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st{};
        if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = false;
                continue;
            }
            ok = GiveGroupBackToRootAt(sub, gid, depth + 1) && ok;
            ::close(sub);
        } else if (given(st.st_gid) &&
                   ::fchownat(dir, entry->d_name, static_cast<uid_t>(-1), 0, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
        }
    }
    ::closedir(entries);
    return ok;
}

bool GiveGroupBackToRoot(const std::string& folder, std::optional<uint32_t> gid) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return errno == ENOENT;
    const bool ok = GiveGroupBackToRootAt(dir, gid, 0);
    ::close(dir);
    if (!ok)
        LogDiagnostic("Cannot give %s back to root's group from the group %s.", folder.c_str(),
                      gid ? "this install made" : "the removed service shared it with");
    return ok;
}

}  // namespace

ServiceHost::ServiceHost(ServiceHostParts parts) : parts_(std::move(parts)) {}

int ServiceHost::Main(const std::vector<std::string>& args) {
    if (args.empty()) {
        const bool underServiceManager = parts_.startedByServiceManager();
        // The installed service whose objects cannot be made says why, as a
        // failed engine start does: in the journal and where "/install"
        // reads it, whether the diagnostic log is on or not.
        startTrace_.Begin(InstalledDiagnosticSink());
        bool opened = false;
        {
            ScopedDiagnosticSink trace(startTrace_);
            opened = parts_.openIpc();
        }
        if (!opened) {
            SayNotStarted(false);
            if (underServiceManager) KeepServiceStartReasons(DescribeStartFailure(startTrace_.Lines(), false));
            return 1;
        }
        // Started by hand without a switch: nothing to serve.
        if (!underServiceManager) return 0;
        return ServiceMain();
    }
    if (args.size() == 3 && args[0] == "/run" && args[1] == "--port") return ConsoleRunOnPort(args[2]);
    if (args.size() > 1) {
        // A switch given words it does not take would otherwise end quietly,
        // and quiet is what a working "/install" looks like.
        const std::string& first = args[0];
        const bool named = first.find("/install") != std::string::npos ||
                           first.find("/remove") != std::string::npos || first.find("/run") != std::string::npos;
        if (!named) return 0;
        std::string rest;
        for (size_t i = 1; i < args.size(); ++i) rest += (i > 1 ? " " : "") + args[i];
        const char* takes = first == "/run" ? " takes only --port and a port number" : " takes no arguments";
        Say("CorvaneSvc: " + first + takes + ", not \"" + rest + "\"; nothing was done.\n" + kUsageText);
        return 2;
    }
    // One argument may hold several switches; each runs, in this order.
    const std::string& arg = args[0];
    bool ok = true;
    if (arg.find("/install") != std::string::npos) ok = Install() && ok;
    if (arg.find("/remove") != std::string::npos) ok = Remove() && ok;
    if (arg.find("/run") != std::string::npos) ok = ConsoleRun(parts_.consoleRunMs) == 0 && ok;
    return ok ? 0 : 1;
}

bool ServiceHost::Install() {
    // Quiet when it works; a failure tells why on the console and in the
    // install log, whether the diagnostic log is on or not.
    startTrace_.Begin(InstalledDiagnosticSink());
    InstallDone done;
    InstallOutcome outcome = InstallOutcome::Failed;
    bool takenBack = true;
    {
        ScopedDiagnosticSink trace(startTrace_);
        outcome = InstallSteps(done);
        if (outcome == InstallOutcome::Failed && (done.group || done.service)) {
            // What the undoing logs is no reason of the failure, unless the
            // undoing itself fails.
            const size_t reasons = startTrace_.Lines().size();
            takenBack = TakeBackInstall(done);
            if (takenBack) startTrace_.KeepFirst(reasons);
        }
    }
    if (outcome == InstallOutcome::Failed || outcome == InstallOutcome::InstalledNotRunning) {
        ReportFailedInstall(done.group || done.service ? takenBack : true,
                            outcome == InstallOutcome::InstalledNotRunning);
    } else {
        if (outcome == InstallOutcome::AlreadyRunning)
            Say("CorvaneSvc: the service is already installed and running; nothing was changed "
                "(\"CorvaneSvc /remove\" takes it away).");
        // An earlier failure's reason no longer holds.
        if (!parts_.installLog.empty()) ::unlink(parts_.installLog.c_str());
    }
    CleanUpDriversAfterInstall();
    return outcome == InstallOutcome::Installed || outcome == InstallOutcome::AlreadyRunning;
}

ServiceHost::InstallOutcome ServiceHost::InstallSteps(InstallDone& done) {
    if (parts_.services.Exists(kServiceName)) {
        // A second install leaves a running service alone; one that does not
        // run is not ours to take away here.
        auto state = parts_.services.QueryState(kServiceName);
        if (state && state.value() == ServiceState::Running) return InstallOutcome::AlreadyRunning;
        LogDiagnostic("Service %s is already installed but does not run (%s); \"CorvaneSvc /remove\" takes it away, "
                      "then \"CorvaneSvc /install\" installs it again.",
                      kServiceName,
                      !state                                          ? state.error().c_str()
                      : state.value() == ServiceState::StartPending ? "starting"
                      : state.value() == ServiceState::StopPending  ? "stopping"
                                                                      : "stopped");
        return InstallOutcome::InstalledNotRunning;
    }
    // The service shares its settings and IPC objects with this group only:
    // without it no rule change could be saved, so none would be applied.
    if (parts_.groups) {
        auto made = parts_.groups->Ensure(kSettingsGroupName);
        if (!made) {
            LogDiagnostic("Cannot create the group %s, which the service shares its settings with. %s",
                          kSettingsGroupName, made.error().c_str());
            return InstallOutcome::Failed;
        }
        done.group = made.value();
    }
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
        return InstallOutcome::Failed;
    }
    done.service = true;
    if (auto enabled = parts_.services.Enable(kServiceName); !enabled) {
        LogDiagnostic("Cannot enable service %s. %s", kServiceName, enabled.error().c_str());
        return InstallOutcome::Failed;
    }
    // Only what this start says counts as its reason.
    if (!parts_.serviceStartLog.empty()) ::unlink(parts_.serviceStartLog.c_str());
    if (auto started = parts_.services.Start(kServiceName); !started) {
        LogDiagnostic("Cannot start service %s. %s", kServiceName, started.error().c_str());
        for (const std::string& line : ServiceStartReasons())
            LogDiagnostic("The service said why it did not start: %s", line.c_str());
        return InstallOutcome::Failed;
    }
    return InstallOutcome::Installed;
}

bool ServiceHost::TakeBackInstall(const InstallDone& done) {
    bool takenBack = true;
    if (done.service) takenBack = RemoveEverything(nullptr);
    if (done.group && parts_.groups) {
        if (const std::optional<uint32_t> gid = parts_.groups->IdOf(kSettingsGroupName))
            for (const std::string& folder : parts_.groupFolders)
                if (!GiveGroupBackToRoot(folder, *gid)) takenBack = false;
        if (auto deleted = parts_.groups->Delete(kSettingsGroupName); !deleted) {
            LogDiagnostic("Cannot delete the group %s this install made. %s", kSettingsGroupName,
                          deleted.error().c_str());
            takenBack = false;
        }
    }
    return takenBack;
}

void ServiceHost::ReportFailedInstall(bool takenBack, bool installedNotRunning) {
    std::vector<std::string> lines = startTrace_.Lines();
    std::string text;
    if (installedNotRunning && !lines.empty()) {
        // The unit is there: "not installed" would contradict the reason.
        text = "CorvaneSvc: " + lines.front();
        lines.erase(lines.begin());
    } else {
        text = "CorvaneSvc: the service was not installed";
        if (lines.empty()) text += " (no reason was recorded)";
    }
    for (const std::string& line : lines) text += "\n  " + line;
    if (!takenBack)
        text += "\nNot all of what this install did could be taken back: \"CorvaneSvc /remove\" takes away the rest.";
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

std::vector<std::string> ServiceHost::ServiceStartReasons() {
    std::vector<std::string> lines;
    if (parts_.serviceStartLog.empty()) return lines;
    ReadFileOptions options;
    options.maxBytes = 64 * 1024;
    options.noFollow = true;
    auto text = ReadWholeFile(parts_.serviceStartLog, options);
    if (!text) return lines;
    size_t at = 0;
    const std::string& all = text.value();
    while (at < all.size() && lines.size() < StartTrace::kMaxLines) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        if (!line.empty()) lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

void ServiceHost::KeepServiceStartReasons(const std::vector<std::string>& lines) {
    if (parts_.serviceStartLog.empty()) return;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (text.empty()) text = "(no reason was recorded)\n";
    const std::string folder = parts_.serviceStartLog.substr(0, parts_.serviceStartLog.rfind('/'));
    AtomicWriteOptions options;
    options.mode = 0640;
    // Best effort: standard error (the journal) has the reason all the same.
    if (Status kept = EnsureFolder(folder, 0750); kept)
        kept = ReplaceFileAtomically(parts_.serviceStartLog, text, options);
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
    std::string trustLeft;
    bool removed = RemoveEverything(&trustLeft);
    // What stays (the rules, the folders) is root's alone until the next
    // install gives it to the group that install runs with: a group deleted
    // after the removal leaves its number free, and a group made later with
    // that number would get into the rules and the IPC objects.
    bool regrouped = true;
    for (const std::string& folder : parts_.groupFolders)
        regrouped = GiveGroupBackToRoot(folder, std::nullopt) && regrouped;
    if (!regrouped) {
        Say(std::string("CorvaneSvc: not everything the service shared with the group ") + kSettingsGroupName +
            " could be given back to root's group (the diagnostic log names the folder).");
        removed = false;
    }
    // Quiet when it works; a store that still trusts our root is said, with
    // what finishes the job.
    if (!trustLeft.empty())
        Say("CorvaneSvc: the root certificate is out of the machine's CA folder, but not every store took that: " +
            trustLeft + "\nSuch a store still trusts the root certificate until the update runs again: run \"sudo " +
            "update-ca-certificates\" once the package manager (apt, dpkg) is done.");
    return removed && trustLeft.empty();
}

bool ServiceHost::RemoveEverything(std::string* trustLeft) {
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
    std::string notTaken;
    if (parts_.rootStore) RemoveRootCertificates(*parts_.rootStore, &notTaken);
    if (trustLeft) *trustLeft = notTaken;
    DeleteRootCertificateFiles(parts_.certificateFolder);
    return removed && notTaken.empty();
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
    if (!traced([&] { return MarkListening(); })) {
        StopEngineOnce();
        SayNotStarted();
        return 1;
    }
    if (parts_.describeRun) Say(parts_.describeRun());
    if (durationMs == kConsoleRunUntilStopped) {
        while (!parts_.stop.WaitForStop(kConsoleRunMs)) {
        }
    } else {
        parts_.stop.WaitForStop(durationMs);
    }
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
    return ConsoleRunThen(parts_.consoleRunMs, [&] {
        const uint16_t listening = parts_.listeningPort ? parts_.listeningPort() : static_cast<uint16_t>(port);
        if (listening != port) {
            SayStartFailure("CorvaneSvc: the capture service did not start: the proxy is not listening on port " +
                            std::to_string(port) + ".");
            return false;
        }
        Registry user = Registry::ForHive(Hive::CurrentUser);
        if (parts_.whileKeepingPort) {
            Registry::Options options;
            options.beforeReplace = [&](const std::string&) { parts_.whileKeepingPort(); };
            user = Registry(user.root(), options);
        }
        Status stored = user.Set(kit::kProxySettingsKey, kit::kProxyPortValue, RegistryValue::Dword(port));
        if (!stored) {
            SayStartFailure("CorvaneSvc: the proxy port cannot be kept as the setting \"" +
                            std::string(kit::kProxyPortValue) +
                            "\", so the desktop program would not find it; the service stopped: " + stored.error());
            return false;
        }
        return true;
    });
}

void ServiceHost::Say(const std::string& text) {
    if (parts_.console) parts_.console(text);
}

void ServiceHost::SayStartFailure(const std::string& text) {
    Say(text);
    if (parts_.leaveStartFailure) parts_.leaveStartFailure(text);
}

void ServiceHost::SayNotStarted(bool consoleRun) {
    std::string text = "CorvaneSvc: the capture service did not start";
    std::vector<std::string> lines = DescribeStartFailure(startTrace_.Lines(), consoleRun);
    if (lines.empty()) text += " (no reason was recorded)";
    for (const std::string& line : lines) text += "\n  " + line;
    SayStartFailure(text);
}

bool ServiceHost::MarkListening() { return !parts_.markListening || parts_.markListening(); }

void ServiceHost::StartTrace::KeepFirst(size_t count) {
    std::scoped_lock lock(mutex_);
    if (lines_.size() > count) lines_.resize(count);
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
    startTrace_.Begin(InstalledDiagnosticSink());
    bool started = false;
    {
        ScopedDiagnosticSink trace(startTrace_);
        started = parts_.engine.Start();
        if (started && !MarkListening()) {
            parts_.engine.Stop();
            started = false;
        }
    }
    if (!started) {
        ReleaseDrivers();
        // Standard error is what the journal keeps of the service
        // ("journalctl -u corvane"); the file is where "/install" reads it.
        SayNotStarted(false);
        KeepServiceStartReasons(DescribeStartFailure(startTrace_.Lines(), false));
        parts_.notifier.Stopped(1);
        return 1;
    }
    if (!parts_.serviceStartLog.empty()) ::unlink(parts_.serviceStartLog.c_str());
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
