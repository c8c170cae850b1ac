#include "ConnectShim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::kit::test {
namespace {

constexpr int kRelayIdleMs = 30000;

bool SendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ConnectShim::ConnectShim(uint16_t proxyPort, std::string target)
    : proxyPort_(proxyPort), target_(std::move(target)), stop_(::eventfd(0, EFD_CLOEXEC)) {
    listen_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (!listen_.valid() || ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_.get(), 512) != 0 || ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return;
    port_ = ntohs(a.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

ConnectShim::~ConnectShim() {
    uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> relays;
    {
        std::scoped_lock lock(mutex_);
        relays.swap(relays_);
    }
    for (auto& r : relays) r.join();
}

void ConnectShim::AcceptLoop() {
    while (true) {
        pollfd p[2] = {{listen_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        UniqueFd client(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid()) continue;
        std::scoped_lock lock(mutex_);
        relays_.emplace_back([this, c = std::move(client)]() mutable { Relay(std::move(c)); });
    }
}

void ConnectShim::Relay(UniqueFd client) {
    UniqueFd proxy(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(proxyPort_);
    if (::connect(proxy.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    int one = 1;
    ::setsockopt(proxy.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string connect = "CONNECT " + target_ + " HTTP/1.1\r\nHost: " + target_ + "\r\n\r\n";
    if (!SendAll(proxy.get(), connect.data(), connect.size())) return;
    // The proxy's answer, byte by byte so nothing of the tunnel is read with it.
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos && answer.size() < 4096) {
        pollfd p{proxy.get(), POLLIN, 0};
        if (::poll(&p, 1, kRelayIdleMs) <= 0) return;
        char c;
        if (::recv(proxy.get(), &c, 1, 0) != 1) return;
        answer.push_back(c);
    }
    if (answer.compare(0, 12, "HTTP/1.1 200") != 0) return;
    int fds[2] = {client.get(), proxy.get()};
    bool open[2] = {true, true};
    std::vector<char> buffer(256 * 1024);
    while (open[0] || open[1]) {
        pollfd p[3] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        int n = ::poll(p, 3, kRelayIdleMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || p[2].revents) return;
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::recv(fds[i], buffer.data(), buffer.size(), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // Half-close: pass the end on, keep relaying the other way.
                open[i] = false;
                ::shutdown(fds[1 - i], SHUT_WR);
                if (got < 0) return;
                continue;
            }
            if (!SendAll(fds[1 - i], buffer.data(), static_cast<size_t>(got))) return;
        }
    }
}

}  // namespace corvane::kit::test
