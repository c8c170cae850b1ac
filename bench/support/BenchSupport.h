#pragma once
// What the benchmarks share: starting peer programs with pipes, running a
// command to its end, waiting for a listener, the wrk and curl loads, and
// formatting the figures.

#include <filesystem>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace corvane::bench {

struct Child {
    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
};

// argv with its standard input and output on pipes and standard error
// dropped when `quiet`; `extraEnv` ("NAME=value") replaces inherited
// variables of the same name.
inline Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, bool quiet) {
    Child child;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return child;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extraEnv) replaced = replaced || x.rfind(name, 0) == 0;
        if (!replaced) envStrings.push_back(std::move(entry));
    }
    for (const auto& e : extraEnv) envStrings.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    child.stdinFd = in[1];
    child.stdoutFd = out[0];
    return child;
}

inline std::string ReadAll(int fd) {
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
}

// Runs argv to its end with nothing on its standard input; its output.
inline std::string Run(const std::vector<std::string>& args) {
    Child c = Spawn(args, {}, true);
    if (c.pid <= 0) return {};
    ::close(c.stdinFd);
    std::string out = ReadAll(c.stdoutFd);
    ::close(c.stdoutFd);
    ::waitpid(c.pid, nullptr, 0);
    return out;
}

// A loopback connection with Nagle off; -1 when refused.
inline int ConnectTo(uint16_t port) {
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline bool WaitListening(uint16_t port, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int fd = ConnectTo(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct WrkResult {
    double rps = 0;
    double p50us = 0;
    double p99us = 0;
};

// wrk's "1.23ms" and the like in microseconds.
inline double ToMicros(const std::string& value) {
    double v = std::atof(value.c_str());
    if (value.find("us") != std::string::npos) return v;
    if (value.find("ms") != std::string::npos) return v * 1000;
    if (value.find('s') != std::string::npos) return v * 1e6;
    return v;
}

inline WrkResult Wrk(const std::string& url, const std::string& scriptPath, int connections, int threads,
                     int seconds) {
    std::vector<std::string> args = {"wrk", "-t" + std::to_string(threads), "-c" + std::to_string(connections),
                                     "-d" + std::to_string(seconds) + "s", "--latency"};
    if (!scriptPath.empty()) args.insert(args.end(), {"-s", scriptPath});
    args.push_back(url);
    WrkResult r;
    std::istringstream in(Run(args));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "Requests/sec:") r.rps = std::atof(second.c_str());
        if (first == "50%") r.p50us = ToMicros(second);
        if (first == "99%") r.p99us = ToMicros(second);
    }
    return r;
}

// curl (quiet, ten minutes at most) with `args` on `url`, directly or
// through `proxy`; what it printed.
inline std::string CurlTransfer(const std::vector<std::string>& args, const std::string& proxy, const std::string& url) {
    std::vector<std::string> argv = {"curl", "-s", "--max-time", "600"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (proxy.empty())
        argv.insert(argv.end(), {"--noproxy", "*"});
    else
        argv.insert(argv.end(), {"-x", proxy});
    argv.push_back(url);
    return Run(argv);
}

// MiB/s of `size` bytes moved in `seconds`; 0 when not all of them moved.
inline double MibPerSecond(double bytes, double seconds, uint64_t size) {
    if (bytes != static_cast<double>(size) || seconds <= 0) return 0;
    return bytes / seconds / (1024 * 1024);
}

// MiB/s of one large body, directly or through `proxy`; 0 when it failed.
inline double BigDownload(const std::string& url, const std::string& proxy, uint64_t size) {
    std::istringstream in(CurlTransfer({"-o", "/dev/null", "-w", "%{size_download} %{time_total}"}, proxy, url));
    double bytes = 0, seconds = 0;
    in >> bytes >> seconds;
    return MibPerSecond(bytes, seconds, size);
}

// MiB/s of one large upload of `file` (POST, Content-Length, no 100-continue
// wait) to `url`, directly or through `proxy`; 0 when it failed or the origin
// did not count every byte.
inline double BigUpload(const std::string& url, const std::string& proxy, const std::string& file, uint64_t size) {
    std::istringstream in(CurlTransfer(
        {"-H", "Expect:", "-X", "POST", "-T", file, "-w", " %{size_upload} %{time_total}"}, proxy, url));
    double counted = 0, bytes = 0, seconds = 0;
    in >> counted >> bytes >> seconds;
    return counted == static_cast<double>(size) ? MibPerSecond(bytes, seconds, size) : 0;
}

// A single large download moves by a third from run to run on a shared
// machine; the middle of a few moves less.
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline std::string Fmt(double v, int decimals = 1) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

// One line of the child's output (without its LF), waiting at most `limit`.
inline std::string ReadLine(int fd, std::chrono::seconds limit) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        char c;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

// A fresh folder under /tmp named after the benchmark, with every folder the
// programs use (IPC objects, data, logs, registry, state, configuration)
// pointed below it, as the service and the desktop side find them.
inline std::string UseRunFoldersUnderTemp(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    for (auto [variable, sub] : {std::pair{"CORVANE_IPC_DIR", "ipc"}, {"CORVANE_DATA_DIR", "data"},
                                 {"CORVANE_LOG_DIR", "logs"}, {"CORVANE_REGISTRY_USER_DIR", "user"},
                                 {"CORVANE_REGISTRY_MACHINE_DIR", "machine"}, {"XDG_STATE_HOME", "state"},
                                 {"XDG_CONFIG_HOME", "config"}})
        ::setenv(variable, (pattern + "/" + sub).c_str(), 1);
    ::unsetenv("CORVANE_MODE");
    ::unsetenv("NOTIFY_SOCKET");
    return pattern;
}

// The run's folders under /tmp (as above), removed with all they hold when
// the benchmark is done with them, so repeated runs leave nothing behind.
class RunFolders {
public:
    explicit RunFolders(const std::string& name) : path_(UseRunFoldersUnderTemp(name)) {}
    ~RunFolders() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    RunFolders(const RunFolders&) = delete;
    RunFolders& operator=(const RunFolders&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// SIGTERM, then everything the child still prints before it ends.
inline std::string TerminateAndRead(Child& c) {
    if (c.pid <= 0) return {};
    ::kill(c.pid, SIGTERM);
    ::close(c.stdinFd);
    std::string out = ReadAll(c.stdoutFd);
    ::close(c.stdoutFd);
    ::waitpid(c.pid, nullptr, 0);
    c.pid = -1;
    return out;
}

// A benchmark that needs a display runs itself once more on one of its own
// (tests/support/run-under-xvfb); `marker` names the variable that says it
// already does. Returns only when this run is the one on the display.
inline void RunOnOwnDisplay(const char* program, const char* marker, const std::string& sourceDir) {
    if (std::getenv(marker)) return;
    ::setenv(marker, "1", 1);
    const std::string wrapper = sourceDir + "/tests/support/run-under-xvfb";
    ::execl(wrapper.c_str(), wrapper.c_str(), program, static_cast<char*>(nullptr));
    std::perror("run-under-xvfb");
    std::exit(1);
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace corvane::bench
