#pragma once
// Runs a test body in a child process inside a network namespace of its own,
// so nothing it does reaches the machine's real nftables ruleset. The body
// returns "" on success, "SKIP: why" when the machine cannot run it, or what
// went wrong.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::kit::fakes {

struct ChildOutcome {
    bool skipped = false;
    std::string message;  // empty on success
};

inline bool WriteText(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Root gets a plain new network namespace; anyone else tries a user
// namespace that maps them to root inside it.
inline std::string EnterOwnNetworkNamespace() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) == 0) return {};
        return std::string("SKIP: unshare(CLONE_NEWNET) refused: ") + std::strerror(errno);
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("SKIP: not root and unshare(CLONE_NEWUSER|CLONE_NEWNET) refused: ") + std::strerror(errno);
    if (!WriteText("/proc/self/setgroups", "deny") || !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "SKIP: cannot map the user into the new user namespace";
    return {};
}

// Runs a program with a fixed argv; true when it exits 0.
inline bool RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline ChildOutcome RunInOwnNetworkNamespace(const std::function<std::string()>& body, int timeoutMs = 60000) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {false, "pipe failed"};
    pid_t pid = ::fork();
    if (pid < 0) return {false, "fork failed"};
    if (pid == 0) {
        ::close(fds[0]);
        std::string message = EnterOwnNetworkNamespace();
        if (message.empty()) message = body();
        (void)!::write(fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    bool finished = false;
    for (int waited = 0; waited < timeoutMs;) {
        pollfd p{fds[0], POLLIN, 0};
        int ready = ::poll(&p, 1, 100);
        waited += 100;
        if (ready > 0) {
            char buffer[4096];
            ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
            if (n > 0) {
                message.append(buffer, static_cast<size_t>(n));
                continue;
            }
            finished = true;
            break;
        }
    }
    ::close(fds[0]);
    if (!finished) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished) return {false, "the namespace child did not finish in time"};
    if (!WIFEXITED(status)) return {false, "the namespace child died: " + message};
    if (message.rfind("SKIP: ", 0) == 0) return {true, message.substr(6)};
    return {false, message};
}

}  // namespace corvane::kit::fakes
