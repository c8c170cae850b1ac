#include "ProxyTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace corvane::kit::test {

std::string RecordingHandler::Describe(const char* what, KitObject& object) {
    std::string start = object.stream(kStreamStartLine) ? object.stream(kStreamStartLine)->readAll() : "";
    while (!start.empty() && (start.back() == '\n' || start.back() == '\r')) start.pop_back();
    uint64_t body = object.stream(kStreamBody) ? object.stream(kStreamBody)->size() : 0;
    return std::string(what) + " " + std::to_string(object.type()) + " " + start + " body=" + std::to_string(body);
}

void RecordingHandler::Record(EndpointId id, std::string event) {
    std::scoped_lock lock(mutex_);
    auto& list = events_[id];
    if (!list.empty() && list.back() == "closed") eventAfterClose_ = true;
    list.push_back(std::move(event));
}

void RecordingHandler::tcpConnected(EndpointId id, const ConnectionInfo&) {
    Record(id, "connected");
    kit_.AddFilter(id, kFilterProxy, 0);
    if (addTlsFilter) kit_.AddFilter(id, kFilterTls, 0x1102400);
    kit_.AddFilter(id, kFilterHttp, 0x700);
    if (addHttp2Filter) kit_.AddFilter(id, kFilterHttp2, 0x400);
    kit_.AddFilter(id, kFilterRaw, 8);
}

PartVerdict RecordingHandler::dataPartAvailable(EndpointId id, KitObject& object) {
    Record(id, Describe("part", object));
    return onPart ? onPart(id, object) : PartVerdict::FlowAndDeliver;
}

KitStatus RecordingHandler::dataAvailable(EndpointId id, KitObject& object) {
    Record(id, Describe("complete", object));
    return onComplete ? onComplete(id, object) : PFEventsDefault::dataAvailable(id, object);
}

std::map<EndpointId, std::vector<std::string>> RecordingHandler::Events() {
    std::scoped_lock lock(mutex_);
    return events_;
}

size_t RecordingHandler::ClosedCount() {
    std::scoped_lock lock(mutex_);
    size_t n = 0;
    for (auto& [id, list] : events_)
        if (!list.empty() && list.back() == "closed") ++n;
    return n;
}

bool RecordingHandler::EventAfterClose() {
    std::scoped_lock lock(mutex_);
    return eventAfterClose_;
}

bool RecordingHandler::WaitClosed(size_t count, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ClosedCount() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

ProgramResult RunProgram(const std::vector<std::string>& argv) {
    ProgramResult result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, int timeoutMs) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // A server's complaints about peers the test breaks on purpose are noise.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string line;
    while (pid_ > 0) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        char c;
        if (::read(pipeFds[0], &c, 1) != 1) break;
        if (c == '\n') {
            firstLine_ = line;
            break;
        }
        line.push_back(c);
    }
    ::close(pipeFds[0]);
}

BackgroundProgram::~BackgroundProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

ScriptedOrigin::ScriptedOrigin(std::string answer, bool closeAfter, std::string afterPause)
    : answer_(std::move(answer)), closeAfter_(closeAfter), afterPause_(std::move(afterPause)) {
    listen_ = corvane::test::ListenOnLoopback(port_);
    if (listen_ < 0 || ::pipe(stop_) != 0) return;
    thread_ = std::thread([this] { Serve(); });
}

ScriptedOrigin::~ScriptedOrigin() {
    if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listen_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
}

std::string ScriptedOrigin::lastHead() {
    std::scoped_lock lock(mutex_);
    return lastHead_;
}

void ScriptedOrigin::Serve() {
    // One thread: a connection at a time is all the tests need.
    std::vector<int> open;
    while (true) {
        pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) break;
        int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) continue;
        ++accepted_;
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 10000) <= 0 || ::recv(fd, &c, 1, 0) != 1) break;
            head.push_back(c);
        }
        {
            std::scoped_lock lock(mutex_);
            lastHead_ = head;
        }
        SendAllBytes(fd, answer_);
        if (!afterPause_.empty()) {
            // Only makes a separate read likely; what a test checks holds
            // whether or not the two arrive together.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            SendAllBytes(fd, afterPause_);
        }
        if (closeAfter_) {
            ::close(fd);
        } else {
            open.push_back(fd);
        }
    }
    for (int fd : open) ::close(fd);
}

SilentOrigin::SilentOrigin() {
    listen_ = corvane::test::ListenOnLoopback(port_, 1024);
    if (listen_ < 0 || ::pipe(stop_) != 0) return;
    thread_ = std::thread([this] { Serve(); });
}

SilentOrigin::~SilentOrigin() {
    if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listen_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
    for (auto& c : connections_) ::close(c.fd);
}

size_t SilentOrigin::accepted() {
    std::scoped_lock lock(mutex_);
    return connections_.size();
}

size_t SilentOrigin::heads() {
    std::scoped_lock lock(mutex_);
    return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(), [](const Connection& c) {
        return c.received.find("\r\n\r\n") != std::string::npos;
    }));
}

size_t SilentOrigin::closed() {
    std::scoped_lock lock(mutex_);
    return static_cast<size_t>(
        std::count_if(connections_.begin(), connections_.end(), [](const Connection& c) { return c.closed; }));
}

bool SilentOrigin::Send(size_t index, const std::string& bytes) {
    std::scoped_lock lock(mutex_);
    return index < connections_.size() && SendAllBytes(connections_[index].fd, bytes);
}

void SilentOrigin::Serve() {
    while (true) {
        std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
        {
            std::scoped_lock lock(mutex_);
            for (const auto& c : connections_) fds.push_back({c.closed ? -1 : c.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) break;
        std::scoped_lock lock(mutex_);
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Connection& c = connections_[i - 2];
            char buffer[4096];
            ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0 && c.received.size() < 65536) c.received.append(buffer, static_cast<size_t>(n));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) c.closed = true;
        }
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) connections_.push_back({fd, {}, false});
        }
    }
}

Trickle::Trickle(uint16_t port, size_t count, std::string bytes) : bytes_(std::move(bytes)) {
    for (size_t i = 0; i < count; ++i) {
        int fd = ConnectLoopback(port);
        if (fd >= 0) fds_.push_back(fd);
    }
    thread_ = std::thread([this] {
        for (size_t at = 0; !stop_; at = (at + 1) % bytes_.size()) {
            for (int fd : fds_) (void)!::send(fd, &bytes_[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

Trickle::~Trickle() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) ::close(fd);
}

size_t Trickle::closed() const {
    size_t n = 0;
    for (int fd : fds_) {
        char c;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) ++n;
    }
    return n;
}

bool SendAllBytes(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ExchangeUntilClose(uint16_t port, const std::string& bytes, bool* closed) {
    *closed = false;
    int fd = ConnectLoopback(port);
    if (fd < 0) return {};
    std::string answer = SendAllBytes(fd, bytes) ? ReadUntilClose(fd, 10000, closed) : std::string();
    ::close(fd);
    return answer;
}

std::string ReadUntilClose(int fd, int timeoutMs, bool* closed) {
    std::string out;
    *closed = false;
    char buffer[65536];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return out;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            *closed = true;
            return out;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace corvane::kit::test
