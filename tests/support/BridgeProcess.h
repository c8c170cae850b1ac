#pragma once
// Test code: the bridge program run as an MCP client runs it, with its input
// on a socket pair (or a regular file) and its output and error on pipes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::test {

struct BridgeRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

// Runs the bridge program in `ipcDir` with `input` on a socket pair (or a
// regular file), keeping its input open for `holdMs` before closing it.
class BridgeProcess {
public:
    BridgeProcess(const std::string& program, const std::string& ipcDir, const std::string& registryDir,
                  const std::string* inputFile = nullptr)
        : BridgeProcess({program},
                        {"CORVANE_IPC_DIR=" + ipcDir, "CORVANE_REGISTRY_USER_DIR=" + registryDir, "PATH=/usr/bin:/bin"},
                        inputFile) {}
    // `command` (the bridge, or a program that runs it) with exactly `env`
    // and the sanitizer settings of this build.
    BridgeProcess(std::vector<std::string> command, std::vector<std::string> env,
                  const std::string* inputFile = nullptr) {
        int inPipe[2];
        int outPipe[2];
        int errPipe[2];
        if (inputFile) {
            inPipe[0] = ::open(inputFile->c_str(), O_RDONLY | O_CLOEXEC);
            inPipe[1] = -1;
        } else {
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPipe);
        }
        ::pipe2(outPipe, O_CLOEXEC);
        ::pipe2(errPipe, O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ASAN_OPTIONS=", 0) == 0 || std::string(*e).rfind("UBSAN_OPTIONS=", 0) == 0)
                env.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& a : command) argv.push_back(a.data());
        argv.push_back(nullptr);
        started_ = std::chrono::steady_clock::now();
        if (posix_spawn(&pid_, command[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(inPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        in_ = inPipe[1];
        out_ = outPipe[0];
        err_ = errPipe[0];
    }
    ~BridgeProcess() {
        if (in_ >= 0) ::close(in_);
        ::close(out_);
        ::close(err_);
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void Write(const std::string& bytes) { ASSERT_EQ(::send(in_, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
    void CloseInput() {
        ::close(in_);
        in_ = -1;
    }
    // Reads standard output until `lines` line feeds arrived or the wait ends.
    std::string ReadLines(int lines, int waitMs = 10000) {
        while (std::count(out.begin(), out.end(), '\n') < lines) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0) break;
            char buf[4096];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    BridgeRun Finish() {
        BridgeRun run;
        for (int fd : {out_, err_}) {
            std::string& dest = fd == out_ ? out : run.err;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) dest.append(buf, static_cast<size_t>(n));
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = out;
        return run;
    }
    std::string out;

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    int in_ = -1, out_ = -1, err_ = -1;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace corvane::test
