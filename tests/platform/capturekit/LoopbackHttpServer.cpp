#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/capturekit/Http1Parser.h"
#include "support/Compress.h"

namespace corvane::test {
namespace {

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

uint64_t NumberAfter(std::string_view path, std::string_view prefix) {
    uint64_t n = 0;
    for (char c : path.substr(prefix.size())) {
        if (c < '0' || c > '9') break;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

}  // namespace

std::string LoopbackHttpServer::PatternBytes(uint64_t offset, size_t length) {
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>('A' + (offset + i) % 53 % 26);
    return s;
}

std::string LoopbackHttpServer::CodedText() {
    std::string s;
    for (int i = 0; s.size() < 20000; ++i) s += "line " + std::to_string(i) + " of a compressible body\n";
    return s;
}

std::string LoopbackHttpServer::Encode(const std::string& plain, const std::string& coding) {
    if (coding == "gzip" || coding == "deflate") return Deflate(plain, coding == "gzip" ? 31 : 15);
    if (coding == "br") return Brotli(plain);
    if (coding == "zstd") return Zstd(plain);
    return plain;
}

LoopbackHttpServer::LoopbackHttpServer() {
    listen_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_.get(), 1024) != 0)
        std::abort();
    socklen_t len = sizeof a;
    ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    stop_.reset(::eventfd(0, EFD_CLOEXEC));
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
    acceptThread_.join();
    {
        std::scoped_lock lock(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
}

void LoopbackHttpServer::AcceptLoop() {
    while (true) {
        pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & POLLIN) return;
        int fd = ::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::scoped_lock lock(mutex_);
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

void LoopbackHttpServer::Serve(int fd) {
    kit::Http1Parser parser(kit::Http1Role::Request);
    std::string in, body;
    uint64_t received = 0;
    std::vector<char> buffer(1 << 16);
    bool open = true;
    while (open) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        in.append(buffer.data(), static_cast<size_t>(n));
        size_t pos = 0;
        while (open) {
            kit::Http1Step step = parser.Next(std::string_view(in).substr(pos));
            if (step.kind == kit::Http1StepKind::NeedMore) break;
            if (step.kind == kit::Http1StepKind::Error) {
                open = false;
                break;
            }
            pos += step.consumed;
            if (step.kind == kit::Http1StepKind::Head) {
                body.clear();
                received = 0;
            }
            if (step.kind == kit::Http1StepKind::Body) {
                received += step.body.size();
                // A large upload is counted, not kept.
                if (parser.head().target != "/sink") body.append(step.body);
            }
            if (step.kind != kit::Http1StepKind::End) continue;
            ++requests_;
            const auto& head = parser.head();
            std::string path = head.target;
            std::string out;
            if (path.rfind("/bytes/", 0) == 0) {
                uint64_t size = NumberAfter(path, "/bytes/");
                out = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      std::to_string(size) + "\r\n\r\n";
                if (head.method != "HEAD") out += PatternBytes(0, size);
            } else if (path.rfind("/chunked/", 0) == 0) {
                uint64_t size = NumberAfter(path, "/chunked/");
                std::string all = PatternBytes(0, size);
                out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
                for (size_t off = 0; off < all.size(); off += 7000) {
                    std::string piece = all.substr(off, 7000);
                    char prefix[32];
                    std::snprintf(prefix, sizeof prefix, "%zx\r\n", piece.size());
                    out += prefix + piece + "\r\n";
                }
                out += "0\r\n\r\n";
            } else if (path.rfind("/coded/", 0) == 0) {
                std::string coding = path.substr(7);
                std::string encoded = Encode(CodedText(), coding);
                out = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: " + coding +
                      "\r\nContent-Length: " + std::to_string(encoded.size()) + "\r\n\r\n" + encoded;
            } else if (path.rfind("/close/", 0) == 0) {
                out = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + PatternBytes(0, NumberAfter(path, "/close/"));
                open = false;
            } else if (path == "/sink") {
                std::string count = std::to_string(received);
                out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(count.size()) + "\r\n\r\n" + count;
            } else if (path == "/echo") {
                out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            } else if (path.rfind("/big/", 0) == 0) {
                uint64_t size = NumberAfter(path, "/big/");
                if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n")) break;
                std::string block = PatternBytes(0, 1 << 20);
                for (uint64_t off = 0; off < size && open; off += block.size())
                    open = SendAll(fd, std::string_view(block).substr(0, std::min<uint64_t>(block.size(), size - off)));
                continue;
            } else {
                out = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
            }
            if (!SendAll(fd, out)) open = false;
        }
        in.erase(0, pos);
    }
    ::shutdown(fd, SHUT_RDWR);
    std::scoped_lock lock(mutex_);
    openFds_.remove(fd);
    ::close(fd);
}

}  // namespace corvane::test
