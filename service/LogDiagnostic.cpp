#include "service/LogDiagnostic.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/base/Clock.h"
#include "platform/base/Folders.h"
#include "platform/base/UniqueFd.h"
#include "platform/registry/Registry.h"

namespace corvane {

bool IsDiagnosticLogEnabled() {
    // Either hive switches it on: a 0 for the user does not hide the machine's 1.
    for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
        auto value = Registry::ForHive(hive).Get(kDiagnosticSettingsKey, kDiagnosticSwitchValue);
        if (value) {
            auto dword = value->AsDword();
            if (dword && *dword != 0) return true;
        }
    }
    return false;
}

std::string DiagnosticLogPath() { return JoinPath(LogFolder(CurrentRunMode()), ExecutableName() + ".log"); }

void AppendDiagnosticLogLine(std::string_view text) {
    if (!IsDiagnosticLogEnabled()) return;
    const std::string folder = LogFolder(CurrentRunMode());
    (void)EnsureFolder(folder, 0700);
    UniqueFd fd(::open(JoinPath(folder, ExecutableName() + ".log").c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return;

    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char prefix[96];
    int n = std::snprintf(prefix, sizeof(prefix), "%02d:%02d:%02d, %d, Thread ID: %d, ", local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(GetTickCount()), static_cast<int>(::syscall(SYS_gettid)));
    if (n < 0) return;
    // One write per line so lines of concurrent threads never interleave inside a line.
    std::string line;
    line.reserve(static_cast<size_t>(n) + text.size() + 2);
    line.append(prefix, static_cast<size_t>(n));
    line.append(text.substr(0, kMaxDiagnosticMessage));
    line.append("\r\n");
    ssize_t ignored = ::write(fd.get(), line.data(), line.size());
    (void)ignored;
}

DiagnosticLogFile& DiagnosticLogFile::Instance() {
    static DiagnosticLogFile instance;
    return instance;
}

void InstallDiagnosticLogFile() { InstallDiagnosticSink(&DiagnosticLogFile::Instance()); }

}  // namespace corvane
