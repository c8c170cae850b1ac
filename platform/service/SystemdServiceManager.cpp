#include "platform/service/SystemdServiceManager.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/AtomicFile.h"
#include "platform/base/Folders.h"

namespace corvane {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// A value in a unit file: '%' starts a specifier and must be doubled.
std::string EscapeSpecifiers(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

bool HasControlCharacters(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// One word of a command line or assignment list, in double quotes, so that
// spaces, quotes, backslashes, '$' and '%' in a path reach the program as they are.
std::string QuoteWord(const std::string& word) {
    std::string out = "\"";
    for (char c : word) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '%': out += "%%"; break;
            case '$': out += "$$"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

std::string Seconds(uint32_t ms) { return std::to_string((ms + 999) / 1000); }

bool ValidServiceName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace

SystemdSettings SystemdSettingsFromEnvironment() {
    SystemdSettings settings;
    if (auto folder = Env("CORVANE_SYSTEMD_UNIT_DIR"); !folder.empty()) settings.unitFolder = folder;
    if (auto program = Env("CORVANE_SYSTEMCTL"); !program.empty()) {
        settings.systemctl = program;
        settings.bootedMarker.clear();
    }
    return settings;
}

std::string UnitNameFor(const std::string& serviceName) {
    std::string unit;
    for (char c : serviceName) unit += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return unit + ".service";
}

Result<std::string> RenderUnitFile(const ServiceDefinition& d) {
    if (!ValidServiceName(d.name)) return Fail("invalid service name: " + d.name);
    if (d.executable.empty() || d.executable[0] != '/' || HasControlCharacters(d.executable))
        return Fail("the executable path cannot go into a unit file: " + d.executable);
    if (HasControlCharacters(d.description)) return Fail(std::string("the description holds control characters"));
    std::string text;
    text += "[Unit]\n";
    text += "Description=" + EscapeSpecifiers(d.description) + "\n";
    text += "After=network.target\n";
    if (d.restartOnFailure) {
        text += "StartLimitIntervalSec=" + Seconds(d.restartWindowMs) + "\n";
        text += "StartLimitBurst=" + std::to_string(d.restartBurst) + "\n";
    }
    text += "\n";
    text += "[Service]\n";
    // The program tells systemd when its engine runs and when it stops.
    text += "Type=notify\n";
    text += "NotifyAccess=main\n";
    text += "ExecStart=" + QuoteWord(d.executable) + "\n";
    for (const auto& assignment : d.environment) {
        if (HasControlCharacters(assignment) || assignment.find('=') == std::string::npos)
            return Fail("invalid environment assignment: " + assignment);
        text += "Environment=" + QuoteWord(assignment) + "\n";
    }
    for (const auto& command : d.afterStopCommands) {
        if (command.empty() || command[0].empty() || command[0][0] != '/')
            return Fail(std::string("an after-stop command needs an absolute program path"));
        // '-': a command that fails (nothing left to remove) does not mark the unit failed.
        std::string line = "ExecStopPost=-";
        for (size_t i = 0; i < command.size(); ++i) {
            if (HasControlCharacters(command[i])) return Fail("invalid after-stop argument: " + command[i]);
            line += (i ? " " : "") + QuoteWord(command[i]);
        }
        text += line + "\n";
    }
    if (d.restartOnFailure) {
        // The after-stop commands run before each restart as after any end.
        text += "Restart=on-failure\n";
        text += "RestartSec=" + Seconds(d.restartDelayMs) + "\n";
    }
    text += "TimeoutStartSec=" + Seconds(d.startTimeoutMs) + "\n";
    text += "TimeoutStopSec=" + Seconds(d.stopTimeoutMs) + "\n";
    text += "KillMode=mixed\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

SystemdServiceManager::SystemdServiceManager(SystemdSettings settings) : settings_(std::move(settings)) {}

std::string SystemdServiceManager::UnitPath(const std::string& name) const {
    return JoinPath(settings_.unitFolder, UnitNameFor(name));
}

Result<int> SystemdServiceManager::Systemctl(std::vector<std::string> args, std::string* output, uint32_t timeoutMs,
                                             std::string* errors) {
    args.insert(args.begin(), settings_.systemctl);
    RunProgramOptions options;
    options.timeoutMs = timeoutMs != 0 ? timeoutMs : settings_.commandTimeoutMs;
    options.output = output;
    options.errors = errors;
    return RunProgram(args, options);
}

Status SystemdServiceManager::SystemctlOk(std::vector<std::string> args, uint32_t timeoutMs) {
    std::string what = args.empty() ? std::string() : args[0];
    std::string errors;
    auto rc = Systemctl(std::move(args), nullptr, timeoutMs, &errors);
    if (!rc) return Fail(rc.error());
    if (rc.value() != 0) {
        std::string reason = "systemctl " + what + " exited with " + std::to_string(rc.value());
        // systemctl's own words ("Job for ... failed because ...") stay with the failure.
        if (std::string words = ProgramWordsOnOneLine(errors, 1000); !words.empty()) reason += ": " + words;
        return Fail(reason);
    }
    return {};
}

bool SystemdServiceManager::Exists(const std::string& name) {
    struct stat st{};
    return ValidServiceName(name) && ::lstat(UnitPath(name).c_str(), &st) == 0;
}

Status SystemdServiceManager::Create(const ServiceDefinition& definition) {
    auto text = RenderUnitFile(definition);
    if (!text) return Fail(text.error());
    if (Exists(definition.name)) return Fail("service " + definition.name + " already exists");
    if (struct stat st{}; !settings_.bootedMarker.empty() && (::lstat(settings_.bootedMarker.c_str(), &st) != 0 ||
                                                              !S_ISDIR(st.st_mode)))
        return Fail("systemd does not run this machine (no " + settings_.bootedMarker +
                    "); the system mode needs it. Without it, run \"CorvaneSvc /run\" as an explicit proxy");
    if (auto made = EnsureFolder(settings_.unitFolder, 0755); !made) return made;
    AtomicWriteOptions options;
    options.mode = 0644;
    const std::string path = UnitPath(definition.name);
    if (auto written = ReplaceFileAtomically(path, text.value(), options); !written) return written;
    if (auto reloaded = SystemctlOk({"daemon-reload"}); !reloaded) {
        ::unlink(path.c_str());
        return reloaded;
    }
    return {};
}

Status SystemdServiceManager::Enable(const std::string& name) {
    if (!ValidServiceName(name)) return Fail("invalid service name: " + name);
    return SystemctlOk({"enable", UnitNameFor(name)});
}

Status SystemdServiceManager::Start(const std::string& name) {
    if (!ValidServiceName(name)) return Fail("invalid service name: " + name);
    return SystemctlOk({"start", UnitNameFor(name)}, settings_.startTimeoutMs);
}

Result<ServiceState> SystemdServiceManager::QueryState(const std::string& name) {
    if (!ValidServiceName(name)) return Fail("invalid service name: " + name);
    std::string output;
    auto rc = Systemctl({"is-active", UnitNameFor(name)}, &output);
    if (!rc) return Fail(rc.error());
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    if (output == "active" || output == "reloading" || output == "refreshing") return ServiceState::Running;
    if (output == "activating") return ServiceState::StartPending;
    if (output == "deactivating") return ServiceState::StopPending;
    if (output == "inactive" || output == "failed" || output == "unknown" || output == "maintenance")
        return ServiceState::Stopped;
    return Fail("systemctl is-active answered \"" + output + "\" with " + std::to_string(rc.value()));
}

Result<StopRequest> SystemdServiceManager::RequestStop(const std::string& name) {
    auto state = QueryState(name);
    if (!state) return Fail(state.error());
    if (state.value() == ServiceState::Stopped) return StopRequest::NotActive;
    // --no-block: the caller polls the state itself, with its own deadline.
    if (auto sent = SystemctlOk({"stop", "--no-block", UnitNameFor(name)}); !sent) return Fail(sent.error());
    return StopRequest::Sent;
}

Status SystemdServiceManager::Delete(const std::string& name) {
    if (!ValidServiceName(name)) return Fail("invalid service name: " + name);
    Status first;
    if (auto disabled = SystemctlOk({"disable", UnitNameFor(name)}); !disabled) first = disabled;
    if (::unlink(UnitPath(name).c_str()) != 0 && errno != ENOENT && first.ok())
        first = Fail("cannot delete " + UnitPath(name) + ": " + std::strerror(errno));
    if (auto reloaded = SystemctlOk({"daemon-reload"}); !reloaded && first.ok()) first = reloaded;
    // A unit that failed stays listed ("not-found failed") until its failure
    // is forgotten; one that did not fail has nothing to forget, so the
    // answer does not count.
    (void)Systemctl({"reset-failed", UnitNameFor(name)});
    return first;
}

}  // namespace corvane
