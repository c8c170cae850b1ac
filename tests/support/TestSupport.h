#pragma once
// Helpers every test folder uses: a temporary folder that cleans up after
// itself and a scoped environment override (the product's folders all honour
// environment variables, so tests never touch a real home or /run).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

// How much longer than written a wait may take: CTest sets it to the factor
// its own time limits carry, so that a bound written for a quiet machine is
// one that a loaded one does not reach either. Never less than 1.
inline int WaitScale() {
    static const int scale = [] {
        const char* text = std::getenv("CORVANE_TEST_WAIT_SCALE");
        const int value = text ? std::atoi(text) : 1;
        return value < 1 ? 1 : value > 20 ? 20 : value;
    }();
    return scale;
}

// Polls `done` until it holds or `limit` (times the wait scale) has passed;
// tests wait on what another thread or process does this way instead of
// sleeping a fixed time.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit * WaitScale();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// True while thread `tid` of this process sits inside one of the system calls
// `numbers` (its /proc entry says "running" otherwise). A test waits on this
// to know another thread has really begun to block, e.g. before it wakes it.
inline bool ThreadIsInSyscall(pid_t tid, std::initializer_list<long> numbers) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(in >> number)) return false;
    for (long n : numbers)
        if (n == number) return true;
    return false;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) std::abort();
        path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A loopback TCP port nobody listens on right now (the kernel's choice), kept
// from the kernel's other choices for a minute: the port is left with one
// connection in TIME_WAIT that this side closed, so no bind to port 0 and no
// outgoing connection gets it, while a program that binds it by number with
// SO_REUSEADDR (the service, nghttpd) does. Without that a parallel test's own
// port-0 listener could take it between this call and the program's bind, or
// while a service restarts on it.
inline uint16_t FreePort() {
    auto closeFd = [](int fd) {
        if (fd >= 0) ::close(fd);
    };
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return 0;
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    uint16_t port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0 && ::listen(listener, 1) == 0)
        port = ntohs(a.sin_port);
    if (port != 0) {
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
            int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            closeFd(accepted);  // closed first: the TIME_WAIT lies on the port itself
        }
        closeFd(client);
    }
    closeFd(listener);
    return port;
}

// A TCP socket listening on a loopback port of the kernel's choice, told in
// `port`; -1 when none could be had. The caller closes it.
inline int ListenOnLoopback(uint16_t& port, int backlog = 64) {
    port = 0;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// A TCP connection to a loopback port; -1 when refused. The caller closes it.
inline int ConnectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace corvane::test
