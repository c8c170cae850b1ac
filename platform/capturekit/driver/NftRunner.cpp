#include "platform/capturekit/driver/NftRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Clock.h"
#include "platform/base/UniqueFd.h"

namespace corvane::kit {
namespace {

// Writing to a tool that already quit must be an EPIPE, not a process-wide
// SIGPIPE; blocked for this thread only and any pending one swallowed.
class ScopedSigpipeBlock {
public:
    ScopedSigpipeBlock() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly_, &old_);
    }
    ~ScopedSigpipeBlock() {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{};
                while (sigtimedwait(&pipeOnly_, nullptr, &zero) == -1 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    ScopedSigpipeBlock(const ScopedSigpipeBlock&) = delete;
    ScopedSigpipeBlock& operator=(const ScopedSigpipeBlock&) = delete;

private:
    sigset_t pipeOnly_{};
    sigset_t old_{};
    bool wasPending_ = false;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
    bool Open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

void SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Appends what is readable; false at end of file or on an error.
bool Drain(int fd, std::string& sink) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            size_t room = SpawnNftRunner::kMaxCapturedBytes - std::min(sink.size(), SpawnNftRunner::kMaxCapturedBytes);
            sink.append(buffer, std::min(static_cast<size_t>(n), room));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

}  // namespace

std::string NftOutcome::Describe() const {
    if (!started) return "nft could not be started: " + errors;
    if (timedOut) return "nft did not finish in time";
    std::string first = errors.substr(0, errors.find('\n'));
    if (first.empty()) first = output.substr(0, output.find('\n'));
    return "nft exit code " + std::to_string(exitCode) + (first.empty() ? "" : ": " + first);
}

SpawnNftRunner::SpawnNftRunner(std::string program) : program_(std::move(program)) {}

std::string SpawnNftRunner::DefaultProgram() {
    for (const char* candidate : {"/usr/sbin/nft", "/sbin/nft"}) {
        struct stat st {};
        if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    }
    return "/usr/sbin/nft";
}

NftOutcome SpawnNftRunner::Run(const std::vector<std::string>& args, std::string_view input, uint32_t timeoutMs) {
    NftOutcome outcome;
    Pipe in, out, err;
    if (!in.Open() || !out.Open() || !err.Open()) {
        outcome.errors = std::string("pipe: ") + std::strerror(errno);
        return outcome;
    }

    std::vector<std::string> argvStore;
    argvStore.push_back("nft");
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A fixed, small environment: nothing of the caller's reaches the tool.
    std::string envPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    std::string envLang = "LC_ALL=C";
    char* envp[] = {envPath.data(), envLang.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigmask(&attr, &noMask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program_.c_str(), &actions, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        outcome.errors = program_ + ": " + std::strerror(rc);
        return outcome;
    }
    outcome.started = true;
    in.read.reset();
    out.write.reset();
    err.write.reset();
    SetNonBlocking(in.write.get());
    SetNonBlocking(out.read.get());
    SetNonBlocking(err.read.get());

    const int64_t deadline = NowMs() + timeoutMs;
    size_t written = 0;
    if (input.empty()) in.write.reset();
    {
        ScopedSigpipeBlock noSigpipe;
        while ((out.read.valid() || err.read.valid()) && NowMs() < deadline) {
            pollfd fds[3];
            nfds_t count = 0;
            if (in.write.valid()) fds[count++] = {in.write.get(), POLLOUT, 0};
            if (out.read.valid()) fds[count++] = {out.read.get(), POLLIN, 0};
            if (err.read.valid()) fds[count++] = {err.read.get(), POLLIN, 0};
            int wait = static_cast<int>(std::max<int64_t>(deadline - NowMs(), 0));
            int ready = ::poll(fds, count, wait);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            for (nfds_t i = 0; i < count; ++i) {
                if (fds[i].revents == 0) continue;
                if (fds[i].fd == in.write.get()) {
                    ssize_t n = ::write(in.write.get(), input.data() + written, input.size() - written);
                    if (n > 0) written += static_cast<size_t>(n);
                    if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in.write.reset();
                } else if (fds[i].fd == out.read.get()) {
                    if (!Drain(out.read.get(), outcome.output)) out.read.reset();
                } else if (fds[i].fd == err.read.get()) {
                    if (!Drain(err.read.get(), outcome.errors)) err.read.reset();
                }
            }
        }
    }
    in.write.reset();

    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return outcome;
        if (NowMs() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            outcome.timedOut = true;
            return outcome;
        }
        ::poll(nullptr, 0, 2);
    }
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

}  // namespace corvane::kit
