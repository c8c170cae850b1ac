#include "platform/process/McpBridgeProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <thread>

#include "platform/base/Clock.h"

extern char** environ;

namespace corvane {

namespace {

constexpr size_t kMaxLineBytes = size_t{1} << 20;
constexpr size_t kOutputCap = kMaxLineBytes + 4096;
constexpr size_t kErrorCap = 65536;
constexpr size_t kReadPiece = 4096;

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

// No live member: killed members that wait for a reaper other than us
// (zombies) no longer count.
bool ProcessGroupEmpty(pid_t group) {
    if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    bool empty = true;
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
        if (pgrp == group && state != 'Z') {
            empty = false;
            break;
        }
    }
    ::closedir(proc);
    return empty;
}

// Polls every millisecond until `done` or `waitMs` passed.
template <class F>
bool PollFor(uint32_t waitMs, F done) {
    const int64_t deadline = PerformanceCounterMs() + waitMs;
    for (;;) {
        if (done()) return true;
        if (PerformanceCounterMs() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

std::vector<std::string> BuildBridgeEnvironment(const std::string& endpoint, char** parent) {
    const std::string prefix = std::string(kMcpTestEndpointVariable) + "=";
    std::vector<std::string> env;
    for (char** e = parent; e && *e; ++e)
        if (!StartsWithIgnoreCase(*e, prefix)) env.emplace_back(*e);
    if (!endpoint.empty()) env.push_back(prefix + endpoint);
    return env;
}

McpBridgeProcess::~McpBridgeProcess() { Stop(250); }

bool McpBridgeProcess::Launch(const std::string& path, const std::string& endpoint, uint32_t& error) {
    error = 0;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    UniqueFd inRead(in[0]), inWrite(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    UniqueFd outRead(out[0]), outWrite(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    UniqueFd errRead(err[0]), errWrite(err[1]);

    std::vector<std::string> env = BuildBridgeEnvironment(endpoint, environ);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Exactly the three ends become the child's standard streams; every other
    // descriptor of ours is close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    auto slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : (slash == 0 ? "/" : path.substr(0, slash));
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // A group of its own stands in for the job: stopping kills the group.
    // Signals we ignore (SIGPIPE, SIGXFSZ) are set back to their defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = static_cast<uint32_t>(rc);
        return false;
    }
    for (int fd : {outRead.get(), errRead.get()}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    reaped_ = false;
    exitCode_ = kBridgeStillActive;
    outputBuffer_.clear();
    errorBuffer_.clear();
    input_ = std::move(inWrite);
    output_ = std::move(outRead);
    errors_ = std::move(errRead);
    return true;
}

bool McpBridgeProcess::WriteInput(std::string_view text, size_t chunk, uint32_t& error) {
    error = 0;
    size_t done = 0;
    while (done < text.size()) {
        size_t piece = text.size() - done;
        if (chunk != 0 && chunk < piece) piece = chunk;
        ssize_t n = input_.valid() ? ::write(input_.get(), text.data() + done, piece) : -1;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = input_.valid() ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EBADF);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool McpBridgeProcess::Drain(bool& readSomething, uint32_t& error) {
    for (auto [fd, buffer, cap] : {std::tuple{output_.get(), &outputBuffer_, kOutputCap},
                                   std::tuple{errors_.get(), &errorBuffer_, kErrorCap}}) {
        if (fd < 0) continue;
        int available = 0;
        if (::ioctl(fd, FIONREAD, &available) != 0) {
            error = static_cast<uint32_t>(errno);
            return false;
        }
        if (available <= 0) continue;
        char piece[kReadPiece];
        ssize_t n = ::read(fd, piece, std::min<size_t>(sizeof piece, static_cast<size_t>(available)));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error = static_cast<uint32_t>(errno);
            return false;
        }
        if (n > 0) {
            readSomething = true;
            size_t room = cap > buffer->size() ? cap - buffer->size() : 0;
            buffer->append(piece, std::min<size_t>(room, static_cast<size_t>(n)));  // the rest is dropped
        }
    }
    return true;
}

bool McpBridgeProcess::Reaped() {
    if (pid_ < 0 || reaped_) return reaped_;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        waitStatus_ = status;
    }
    return reaped_;
}

BridgeReadResult McpBridgeProcess::ReadLine(uint32_t waitMs, const std::atomic<bool>* cancel, std::string& line,
                                            uint32_t& error) {
    error = 0;
    const int64_t start = PerformanceCounterMs();
    for (;;) {
        size_t feed = outputBuffer_.find('\n');
        if (feed != std::string::npos) {
            if (feed > kMaxLineBytes) return BridgeReadResult::TooLong;
            line = outputBuffer_.substr(0, feed);
            outputBuffer_.erase(0, feed + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return BridgeReadResult::Line;
        }
        if (outputBuffer_.size() > kMaxLineBytes) return BridgeReadResult::TooLong;
        if (cancel && cancel->load()) return BridgeReadResult::Cancelled;
        if (PerformanceCounterMs() - start >= waitMs) return BridgeReadResult::TimedOut;
        bool readSomething = false;
        if (!Drain(readSomething, error)) return BridgeReadResult::ReadFailed;
        if (Reaped()) {
            bool last = false;
            if (!Drain(last, error)) return BridgeReadResult::ReadFailed;
            readSomething = readSomething || last;
            if (!last && outputBuffer_.find('\n') == std::string::npos) return BridgeReadResult::Ended;
        }
        if (!readSomething) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

McpBridgeStopResult McpBridgeProcess::Stop(uint32_t waitMs) {
    McpBridgeStopResult result;
    input_.reset();  // the bridge sees the end of its input
    if (pid_ < 0) {
        result.exitCode = exitCode_;
    } else {
        bool killed = false;
        if (!PollFor(waitMs, [&] { return Reaped(); })) {
            ::kill(pid_, SIGKILL);
            killed = true;
            if (PollFor(waitMs, [&] { return Reaped(); })) {
                result.status = 2;
                result.error = kBridgeKilledCode;
            } else {
                result.status = 3;
                result.error = ETIMEDOUT;
            }
        }
        if (reaped_) {
            if (killed || !WIFEXITED(waitStatus_))
                result.exitCode = kBridgeKilledCode;
            else
                result.exitCode = static_cast<uint32_t>(WEXITSTATUS(waitStatus_));
            if (result.status == 0 && result.exitCode != 0) result.status = 1;
            // Anything the bridge left in its group goes with it.
            if (!PollFor(waitMs, [&] { return ProcessGroupEmpty(pid_); })) {
                if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) {
                    result.status = 4;
                    result.error = static_cast<uint32_t>(errno);
                } else {
                    result.status = 2;
                    result.error = kBridgeKilledCode;
                    if (!PollFor(waitMs, [&] { return ProcessGroupEmpty(pid_); })) {
                        result.status = 3;
                        result.error = ETIMEDOUT;
                    }
                }
            }
            pid_ = -1;
        } else {
            // Never reaped: make sure it cannot outlive the record.
            ::kill(-pid_, SIGKILL);
        }
    }
    exitCode_ = result.exitCode;
    output_.reset();
    errors_.reset();
    return result;
}

}  // namespace corvane
