#pragma once
// Shared pieces of the IPC tests: a private IPC folder per test, forked
// helper processes that report through their exit code, and the log switch.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/ipc/IpcPlace.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"

namespace corvane::test {

class IpcFolderFixture {
public:
    IpcFolderFixture() : place(dir / "ipc", IpcAccessFor(RunMode::Embedded)) {}

    TempDir dir;
    ScopedEnv ipcDir{"CORVANE_IPC_DIR", dir / "ipc"};
    ScopedEnv userRegistry{"CORVANE_REGISTRY_USER_DIR", dir / "user"};
    ScopedEnv machineRegistry{"CORVANE_REGISTRY_MACHINE_DIR", dir / "machine"};
    ScopedEnv logs{"CORVANE_LOG_DIR", dir / "logs"};
    IpcPlace place;

    void EnableLog() {
        (void)Registry::ForHive(Hive::CurrentUser).Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue,
                                                        RegistryValue::Dword(1));
    }
    std::string LogText() const { return ReadFile(DiagnosticLogPath()); }
};

// Runs `body` in a child process; its return value is the exit code.
inline pid_t ForkChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// Exit code of the child, or -1 when it did not end within the limit (it is
// then killed) or died of a signal.
inline int WaitChild(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reads a word of the shared header or slot states while other threads change it.
inline uint32_t SharedWord(uint32_t& word) { return std::atomic_ref<uint32_t>(word).load(); }

}  // namespace corvane::test
