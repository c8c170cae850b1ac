#include "platform/process/RunProgram.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/UniqueFd.h"

extern char** environ;

namespace corvane {

namespace {

std::string Describe(const std::vector<std::string>& argv) { return argv.empty() ? std::string("(none)") : argv[0]; }

// Waits for the child until the deadline; true with its status when it ended.
bool WaitWithDeadline(pid_t pid, uint32_t timeoutMs, int& status) {
    const uint32_t start = GetTickCount();
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        uint32_t elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        if (pidfd.valid()) {
            pollfd p{pidfd.get(), POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(timeoutMs - elapsed));
        } else {
            timespec pause{0, 5 * 1000 * 1000};  // kernels without pidfd: a short poll step
            nanosleep(&pause, nullptr);
        }
    }
}

// Starts argv (args: argv's texts plus a null) with stdio on /dev/null when
// `quiet`, standard output on `outputFd` and standard error on `errorFd` when
// they are valid.
Result<pid_t> Spawn(const std::vector<std::string>& argv, std::vector<char*>& args, bool quiet, int outputFd,
                    int errorFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling even when we block or
    // ignore signals (the service host blocks SIGTERM for its waiter thread).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = argv[0].find('/') == std::string::npos
                 ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                 : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return Fail("cannot start " + Describe(argv) + ": " + std::strerror(rc));
    return pid;
}

std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// What the program wrote into `fd` (an anonymous file), at most `limit` bytes.
void ReadBack(int fd, std::string& text, size_t limit) {
    text.clear();
    char buf[4096];
    off_t offset = 0;
    while (text.size() < limit) {
        ssize_t n = ::pread(fd, buf, sizeof(buf), offset);
        if (n <= 0) break;
        offset += n;
        text.append(buf, std::min(static_cast<size_t>(n), limit - text.size()));
    }
}

}  // namespace

Result<int> RunProgram(const std::vector<std::string>& argv, const RunProgramOptions& options) {
    if (argv.empty() || argv[0].empty()) return Fail(std::string("no program to run"));
    std::vector<char*> args = ArgumentVector(argv);

    // Output goes to an anonymous file, read after the program ended: no pipe
    // that a chatty program could fill and stall on.
    UniqueFd outputFile, errorFile;
    if (options.output != nullptr) {
        outputFile.reset(::memfd_create("corvane-output", MFD_CLOEXEC));
        if (!outputFile.valid()) return Fail(std::string("cannot create an output buffer: ") + std::strerror(errno));
    }
    if (options.errors != nullptr) {
        errorFile.reset(::memfd_create("corvane-errors", MFD_CLOEXEC));
        if (!errorFile.valid()) return Fail(std::string("cannot create an output buffer: ") + std::strerror(errno));
    }
    Result<pid_t> started = Spawn(argv, args, options.quiet, outputFile.valid() ? outputFile.get() : -1,
                                  errorFile.valid() ? errorFile.get() : -1);
    if (!started) return Fail(started.error());
    const pid_t pid = started.value();

    int status = 0;
    if (!WaitWithDeadline(pid, options.timeoutMs, status)) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return Fail(Describe(argv) + " did not finish within " + std::to_string(options.timeoutMs) + " ms");
    }
    if (outputFile.valid()) ReadBack(outputFile.get(), *options.output, options.maxOutputBytes);
    if (errorFile.valid()) ReadBack(errorFile.get(), *options.errors, options.maxOutputBytes);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return Fail(Describe(argv) + " ended by signal " + std::to_string(WTERMSIG(status)));
    return Fail(Describe(argv) + " ended abnormally");
}

Result<std::optional<int>> StartProgram(const std::vector<std::string>& argv, uint32_t waitMs) {
    if (argv.empty() || argv[0].empty()) return Fail(std::string("no program to run"));
    std::vector<char*> args = ArgumentVector(argv);
    Result<pid_t> started = Spawn(argv, args, true, -1);
    if (!started) return Fail(started.error());
    const pid_t pid = started.value();
    int status = 0;
    if (!WaitWithDeadline(pid, waitMs, status)) {
        // Still running: it may be the program the user works in now. Only
        // its end is collected, so no zombie stays behind.
        std::thread([pid] {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return std::optional<int>();
    }
    if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
    return Fail(Describe(argv) + " ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

std::string ProgramWordsOnOneLine(const std::string& said, size_t maxChars) {
    std::string line;
    for (char c : said) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line.size() > maxChars ? line.substr(0, maxChars) + "..." : line;
}

void StartProgramThen(const std::vector<std::string>& argv, uint32_t settleMs, ProgramSettled settled) {
    if (argv.empty() || argv[0].empty()) return settled(Fail(std::string("no program to run")));
    std::vector<char*> args = ArgumentVector(argv);
    Result<pid_t> started = Spawn(argv, args, true, -1);
    if (!started) return settled(Fail(started.error()));
    const pid_t pid = started.value();
    std::thread([pid, settleMs, name = Describe(argv), settled = std::move(settled)] {
        int status = 0;
        if (!WaitWithDeadline(pid, settleMs, status)) {
            settled(std::optional<int>());
            // Only its end is collected, so no zombie stays behind.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        if (WIFEXITED(status)) return settled(std::optional<int>(WEXITSTATUS(status)));
        settled(Fail(name + " ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0)));
    }).detach();
}

}  // namespace corvane
