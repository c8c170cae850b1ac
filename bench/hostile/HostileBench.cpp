// hostile_bench: the capture road under hostile loads. The real service runs
// as an explicit proxy on loopback while the harness holds the capture gate,
// and one run prints one line of name=value figures, each beside its aim:
//
//   slow clients   wrk's requests/s through the proxy, alone and beside 2,000
//                  clients that send their request head at 1 byte/s and are
//                  held open (reconnected when the proxy drops them);
//                  aim: at least half the clean figure
//   gzip bombs     16 responses at once, each ~250 KB of gzip that decodes to
//                  256 MiB; the service's peak resident memory;
//                  aim: under the decoded-body budget + 256 MiB
//   SSE line       an event stream of 16 MiB lines through the proxy;
//                  aim: at least 100 MB/s
//   WebSocket bombs 32 upgraded connections, each held open on one unfinished
//                  compressed frame of ~61 KB that inflates to 60 MiB; the
//                  service's peak resident memory; aim: under the
//                  decoded-body budget + 256 MiB; then 256 such
//                  connections, the desktop side's peak resident memory and
//                  private bytes; aim: under 2 MiB kept per inflated frame +
//                  256 MiB, and under the limit at which it pauses capture
//   one-byte frames one upgraded connection fed 200,000 one-byte frames as
//                  fast as the origin writes them; aim: every one delivered
//   endless line   an event stream of one 6 GiB line without a line end
//                  (HOSTILE_BENCH_LINE_GIB); the most temporary-file bytes
//                  the service held at once; aim: within its spool budget
//   spool          one large download through the proxy (16 GiB, or
//                  HOSTILE_BENCH_SPOOL_GIB); the most temporary-file bytes
//                  the service held at once; aim: within its spool budget
//   stopped reader the harness stopped (SIGSTOP) while requests go on; the
//                  longest any request waits; aim: no longer than one IPC
//                  write wait (the service is asked for a short one through
//                  CORVANE_IPC_WRITE_GIVE_UP_MS; when it does not take it,
//                  the real 120 s wait is measured)
//
//   silent origin  wrk's requests/s beside 2,100 clients whose requests wait
//                  on an origin that never answers (each sent again when the
//                  proxy ends it); aim: at least half the clean figure
//   reset clients  the service's CPU while 100 clients that sent a request to
//                  the silent origin, half-closed and then reset wait;
//                  aim: under 5% of one core
//   kept inflated  256 connections, each with 800 finished compressed
//                  messages (WebSocket text, WebSocket binary, or gzip
//                  bodies on one kept-alive connection) of ~2 KB inflating to
//                  just under 2 MiB; and 64 such WebSocket connections one
//                  after another to one server, each closed before the next;
//                  the desktop side's peak memory; aim: under the wire bytes
//                  + 256 MiB (each is kept as received), with capture still
//                  on; the gzip bodies are 204,800 records, so their aim
//                  starts from what a control of as many plain bodies of the
//                  same size held. Spread: 1,536 such gzip bodies from 12
//                  server addresses, one request per connection, and such
//                  WebSocket messages from 7 ports of one host (8 connections
//                  one after another on each, 16 messages each); aim: capture
//                  on, the desktop side under 768 MiB, the service under 1 GiB
//   developer's day 100 reloads of a 10 MB JavaScript bundle gzipped to about
//                  3 MB: a third over new connections, a third over one
//                  kept-alive connection, a third as streams of one HTTP/2
//                  connection (curl through a CONNECT tunnel, the service's
//                  root trusted, an origin offering only h2); then a fresh
//                  desktop side (as after Clear) and 10 more; in a run of its
//                  own a hot-reload WebSocket of 10,000 messages of 30 KB
//                  (permessage-deflate); at the end each desktop side reads
//                  every body as the Content tab and MCP get_transaction show
//                  it and every message as the messages pane and
//                  get_transaction show it; aim: every one reads as sent,
//                  capture on throughout, the decoded bytes held
//   inflating      a gRPC server-streaming call of 200 gzip messages of 16 MiB
//                  of zero bytes over HTTP/2 (curl through a CONNECT tunnel);
//                  a gzip event stream of 24,000 events of 64 KiB, and one of
//                  1,000 events of 64 KiB of one letter; aim: capture on, the
//                  desktop side under 768 MiB, the service under 1 GiB
//   small events   200,000 events of one byte ("data: x") as fast as the
//                  origin writes them, straight and through the capture with
//                  the desktop side taking them; events a second of each;
//                  aim: at least 10,000 captured events a second
//
// Each load gets a fresh service and harness, so one cannot skew the next.
// Everything stays on loopback, and every phase has a time cap.
// HOSTILE_BENCH_SECONDS sets each wrk run (5 s); HOSTILE_BENCH_LOADS=silent
// runs the clean load and the silent-origin line alone; =events the
// small-event line alone; =wsbombs the WebSocket bomb fields alone;
// =endless the endless-line fields alone; =kept the kept-inflated fields alone;
// =spread their spread shapes alone; =keptws their 256 WebSocket connections
// alone; =day the developer's day alone; =inflating the gRPC and event-stream
// bombs alone.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/Smoke.h"
#include "platform/registry/Registry.h"
#include "rules/SettingsStorage.h"
#include "support/TestSupport.h"

namespace {

using namespace corvane::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using corvane::test::FreePort;

constexpr int kSlowClients = 2000;
constexpr int kBombs = 16;
const uint64_t kBombDecodedBytes = corvane::bench::SmokeOr<uint64_t>(256ull << 20, 4ull << 20);
// The service's budget for decoded bodies held at once, and the headroom the
// aim allows above it for everything else the service keeps.
constexpr double kDecodedBudgetMiB = 1024;
constexpr double kBombHeadroomMiB = 256;
// A service past this is stopped, so a bomb cannot take the machine down.
constexpr double kBombSafetyMiB = 8192;
// A stream of the smallest events, as fast as the origin can write them,
// fetched straight from the origin and through the capture; the capture
// aims at this many events a second.
const int kSmallEvents = corvane::bench::SmokeOr(200000, 2000);
constexpr double kSmallEventsAimPerSecond = 10000;
const size_t kSseLineBytes = corvane::bench::SmokeOr<size_t>(16u << 20, 64u << 10);
constexpr int kSseLines = 4;
constexpr double kSseAimMBps = 100;
// The write wait the service is asked to use in the stopped-reader load, and
// the one it has when it does not take the request.
constexpr uint32_t kShortWriteWaitMs = 3000;
constexpr uint32_t kRealWriteWaitMs = 120000;
// Lateness the stopped-reader aim allows beyond the write wait.
constexpr double kStallMarginMs = 2000;
constexpr int kStallWorkers = 8;
// Each stopped-reader request, and the pause a worker takes between two:
// steady traffic, not a flood of connections.
constexpr size_t kSmallBytes = 64u << 10;
constexpr auto kStallPause = std::chrono::milliseconds(20);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// SIGTERM (after SIGCONT, in case it was stopped), then at most `limit`
// before SIGKILL.
void Terminate(Child& c, std::chrono::seconds limit = 30s) {
    if (c.pid <= 0) return;
    ::kill(c.pid, SIGCONT);
    ::kill(c.pid, SIGTERM);
    ::close(c.stdinFd);
    std::thread drain([fd = c.stdoutFd] { (void)ReadAll(fd); });
    const auto until = Clock::now() + limit;
    while (::waitpid(c.pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= until) {
            ::kill(c.pid, SIGKILL);
            ::waitpid(c.pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    drain.join();
    ::close(c.stdoutFd);
    c.pid = -1;
}

// A kB figure ("VmRSS:", "VmHWM:") of /proc/PID/status in MiB; 0 when gone.
double StatusMiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}

bool ResetPeakRss(pid_t pid) {
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5";
    return static_cast<bool>(out);
}

// --- The hostile origin: one response per connection -------------------------

std::string GzipOfZeros(uint64_t size) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<unsigned char> zeros(1u << 20, 0);
    std::string out;
    std::vector<unsigned char> buffer(1u << 16);
    uint64_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        if (z.avail_in == 0 && left > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
            z.next_in = zeros.data();
            z.avail_in = static_cast<uInt>(n);
            left -= n;
        }
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        const int rc = deflate(&z, flush);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            out.clear();
            break;
        }
    } while (true);
    deflateEnd(&z);
    return out;
}

class HostileOrigin {
public:
    HostileOrigin() {
        bomb_ = GzipOfZeros(kBombDecodedBytes);
        std::string line = "data: " + std::string(kSseLineBytes, 'e') + "\n\n";
        for (int i = 0; i < kSseLines; ++i) sse_ += line;
        for (int i = 0; i < kSmallEvents; ++i) events_ += "data: x\n\n";
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 256) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        accept_ = std::thread([this] { AcceptLoop(); });
    }
    ~HostileOrigin() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        if (accept_.joinable()) accept_.join();
        std::unique_lock lock(mutex_);
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        idle_.wait(lock, [this] { return open_.empty(); });
        ::close(listen_);
    }
    uint16_t port() const { return port_; }
    size_t bombBytes() const { return bomb_.size(); }
    size_t sseBytes() const { return sse_.size(); }
    size_t eventsBytes() const { return events_.size(); }

private:
    void AcceptLoop() {
        while (!stop_) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stop_ || errno == EINVAL) return;
                continue;
            }
            // One short-lived thread per connection, let go at once: the
            // stopped-reader load opens thousands of connections.
            {
                std::lock_guard lock(mutex_);
                open_.insert(fd);
            }
            std::thread([this, fd] {
                Serve(fd);
                std::lock_guard lock(mutex_);
                open_.erase(fd);
                ::close(fd);
                idle_.notify_all();
            }).detach();
        }
    }
    void Serve(int fd) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<size_t>(n));
        }
        // A request sent straight here names its target in absolute form too.
        if (head.rfind("GET http://", 0) == 0) {
            const size_t path = head.find('/', 11);
            if (path != std::string::npos) head = "GET " + head.substr(path);
        }
        std::string answer;
        const std::string* body = nullptr;
        if (head.rfind("GET /endless-line/", 0) == 0) {
            // An event stream of one line that never ends: "data: " and then
            // `size` bytes without a line end, made as it is sent.
            const uint64_t size = std::strtoull(head.c_str() + 18, nullptr, 10);
            answer = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                     "Content-Length: " + std::to_string(size + 6) + "\r\nConnection: close\r\n\r\ndata: ";
            bool ok = SendAll(fd, answer.data(), answer.size());
            const std::string piece(1u << 20, 'l');
            for (uint64_t sent = 0; ok && sent < size; sent += piece.size())
                ok = SendAll(fd, piece.data(), static_cast<size_t>(std::min<uint64_t>(piece.size(), size - sent)));
            ::shutdown(fd, SHUT_WR);
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            return;
        }
        if (head.rfind("GET /events", 0) == 0) {
            answer = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n";
            body = &events_;
        } else if (head.rfind("GET /bomb", 0) == 0) {
            answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n";
            body = &bomb_;
        } else if (head.rfind("GET /sse", 0) == 0) {
            answer = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n";
            body = &sse_;
        } else if (head.rfind("GET /small", 0) == 0) {
            answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
            body = &small_;
        }
        if (body) {
            answer += "Content-Length: " + std::to_string(body->size()) + "\r\nConnection: close\r\n\r\n";
        } else {
            answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        bool ok = SendAll(fd, answer.data(), answer.size());
        if (ok && body) (void)SendAll(fd, body->data(), body->size());
        ::shutdown(fd, SHUT_WR);
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    }
    static bool SendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    std::string bomb_, sse_, events_, small_ = std::string(kSmallBytes, 's');
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accept_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> open_;
};

// --- A client through the proxy ----------------------------------------------

struct Fetch {
    int status = 0;
    uint64_t bodyBytes = 0;
    double ms = 0;
    bool complete = false;
};

// One GET of an absolute URL through the proxy, reading the body to its
// length or to the end of the connection; gives up at `limit` or `stop`.
Fetch ProxyGet(uint16_t proxyPort, uint16_t originPort, const std::string& path, std::chrono::milliseconds limit,
               const std::atomic<bool>* stop = nullptr) {
    const auto start = Clock::now();
    const auto until = start + limit;
    Fetch f;
    const int fd = ConnectTo(proxyPort);
    if (fd < 0) return f;
    const std::string host = "127.0.0.1:" + std::to_string(originPort);
    const std::string request =
        "GET http://" + host + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return f;
    }
    std::string head;
    bool inBody = false;
    uint64_t length = UINT64_MAX;
    std::vector<char> buffer(1u << 20);
    while (Clock::now() < until && !(stop && stop->load())) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            f.complete = inBody && length == UINT64_MAX && n == 0;
            break;
        }
        if (inBody) {
            f.bodyBytes += static_cast<uint64_t>(n);
        } else {
            head.append(buffer.data(), static_cast<size_t>(n));
            const size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (head.size() > 65536) break;
                continue;
            }
            std::sscanf(head.c_str(), "HTTP/%*s %d", &f.status);
            std::string lower = head.substr(0, end + 2);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const size_t at = lower.find("\ncontent-length:");
            if (at != std::string::npos) length = std::strtoull(lower.c_str() + at + 16, nullptr, 10);
            f.bodyBytes = head.size() - (end + 4);
            inBody = true;
        }
        if (inBody && f.bodyBytes >= length) {
            f.complete = true;
            break;
        }
    }
    f.ms = Ms(Clock::now() - start);
    ::close(fd);
    return f;
}

// --- Slow clients ----------------------------------------------------------

// Clients that send one byte of a request head per second and never finish
// it. One the proxy closes is connected again, as a patient attacker would.
class SlowClients {
public:
    SlowClients(uint16_t proxyPort, uint16_t originPort, int count) : proxyPort_(proxyPort), count_(count) {
        head_ = "GET http://127.0.0.1:" + std::to_string(originPort) +
                "/bytes/100 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        thread_ = std::thread([this] { Run(); });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (Slot& s : slots_)
            if (s.fd >= 0) ::close(s.fd);
    }
    int open() const { return open_.load(); }
    uint64_t droppedByProxy() const { return dropped_.load(); }

private:
    struct Slot {
        int fd = -1;
        size_t sent = 0;
    };
    void Connect(Slot& s) {
        s.fd = ConnectTo(proxyPort_);
        s.sent = 0;
    }
    void Run() {
        slots_.resize(static_cast<size_t>(count_));
        for (Slot& s : slots_) {
            if (stop_) return;
            Connect(s);
        }
        while (!stop_) {
            const auto roundStart = Clock::now();
            int open = 0;
            for (Slot& s : slots_) {
                if (s.fd < 0) {
                    Connect(s);
                    if (s.fd < 0) continue;
                }
                char peek;
                const ssize_t r = ::recv(s.fd, &peek, 1, MSG_DONTWAIT | MSG_PEEK);
                const char byte = s.sent < head_.size() ? head_[s.sent] : 'a';
                const bool closed = r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                                    ::send(s.fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0;
                if (closed || r > 0) {  // closed, or answered (a refusal): the attacker comes back
                    ::close(s.fd);
                    s.fd = -1;
                    ++dropped_;
                    continue;
                }
                ++s.sent;
                ++open;
            }
            open_ = open;
            while (!stop_ && Clock::now() - roundStart < 1s) std::this_thread::sleep_for(20ms);
        }
    }

    uint16_t proxyPort_;
    int count_;
    std::string head_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    std::atomic<int> open_{0};
    std::atomic<uint64_t> dropped_{0};
    std::thread thread_;
};

// --- An origin that never answers --------------------------------------------

// Takes every connection and keeps it, reading nothing and answering nothing.
class SilentOrigin {
public:
    SilentOrigin() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4096) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        accept_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    if (stop_ || errno == EINVAL) return;
                    continue;
                }
                std::lock_guard lock(mutex_);
                held_.push_back(fd);
            }
        });
    }
    ~SilentOrigin() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        if (accept_.joinable()) accept_.join();
        for (int fd : held_) ::close(fd);
        ::close(listen_);
    }
    uint16_t port() const { return port_; }
    size_t accepted() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

private:
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accept_;
    std::mutex mutex_;
    std::vector<int> held_;
};

// Clients whose whole request waits on the silent origin. One the proxy
// ends (a 504, a close) sends it again on a new connection, once a second,
// as a patient attacker would.
class SilentOriginClients {
public:
    SilentOriginClients(uint16_t proxyPort, uint16_t originPort, int count) : proxyPort_(proxyPort), count_(count) {
        const std::string host = "127.0.0.1:" + std::to_string(originPort);
        request_ = "GET http://" + host + "/never HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        thread_ = std::thread([this] { Run(); });
    }
    ~SilentOriginClients() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    int waiting() const { return waiting_.load(); }
    uint64_t endedByProxy() const { return ended_.load(); }

private:
    int Connect() {
        const int fd = ConnectTo(proxyPort_);
        if (fd >= 0 && ::send(fd, request_.data(), request_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request_.size())) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void Run() {
        fds_.assign(static_cast<size_t>(count_), -1);
        while (!stop_) {
            const auto roundStart = Clock::now();
            int waiting = 0;
            for (int& fd : fds_) {
                if (stop_) return;
                if (fd >= 0) {
                    char buffer[512];
                    const ssize_t r = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (r == 0 || r > 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        ::close(fd);
                        fd = -1;
                        ++ended_;
                    }
                }
                if (fd < 0) fd = Connect();
                if (fd >= 0) ++waiting;
            }
            waiting_ = waiting;
            while (!stop_ && Clock::now() - roundStart < 1s) std::this_thread::sleep_for(20ms);
        }
    }

    uint16_t proxyPort_;
    int count_;
    std::string request_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> waiting_{0};
    std::atomic<uint64_t> ended_{0};
    std::thread thread_;
};

// CPU time (user + system) a process has used, in seconds; -1 when gone.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return -1;
    // Fields after the command name, which may hold spaces: state is field 3,
    // utime and stime fields 14 and 15.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// --- The road: service and harness ------------------------------------------

class Road {
public:
    // `harnessArgs` go after the harness's own (--readings FILE, say).
    Road(uint16_t proxyPort, std::vector<std::string> serviceEnv, std::vector<std::string> harnessArgs = {})
        : proxyPort_(proxyPort) {
        service = Spawn({CORVANE_SERVICE_PROGRAM, "/run"}, serviceEnv, true);
        if (service.pid <= 0 || !WaitListening(proxyPort_, 30s)) return;
        harness = Spawn(HarnessArgv(harnessArgs), {}, true);
        ok_ = harness.pid > 0 && ReadLine(harness.stdoutFd, 60s) == "ready";
    }
    ~Road() {
        Terminate(harness);
        Terminate(service);
    }
    bool ok() const { return ok_; }
    bool serviceAlive() const { return service.pid > 0 && ::waitpid(service.pid, nullptr, WNOHANG) == 0; }

    static std::vector<std::string> HarnessArgv(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {CORVANE_CAPTURE_HARNESS, "--no-session", "--connect-wait-ms", "30000"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    Child service, harness;

private:
    uint16_t proxyPort_;
    bool ok_ = false;
};


const char* Aim(bool met) { return met ? "met" : "missed"; }

constexpr int kSilentOriginClients = 2100;
// The service's connection slots.
constexpr size_t kProxySlots = 2048;
constexpr int kResetClients = 100;
constexpr double kResetCpuAimPercent = 5;

struct SilentOriginFigures {
    double rps = 0;
    int waiting = 0;
    uint64_t endedByProxy = 0;
    double fillSeconds = 0;  // until the origin held a request per slot
    size_t upstream = 0;     // connections the origin had by then
};

// Well-behaved requests beside clients whose requests wait on the silent origin.
SilentOriginFigures SilentOriginLoad(uint16_t proxyPort, const std::string& proxy, const std::string& script,
                                     int seconds) {
    SilentOriginFigures figures;
    SilentOrigin silent;
    Road road(proxyPort, {});
    if (!road.ok() || silent.port() == 0) return figures;
    const auto loadStart = Clock::now();
    SilentOriginClients clients(proxyPort, silent.port(), kSilentOriginClients);
    // Every slot holds a request the origin sits on before the clean clients
    // come: the origin has them, not just the proxy's queue of new connections.
    const auto until = Clock::now() + 180s;
    while (Clock::now() < until && silent.accepted() < kProxySlots) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(2s);
    figures.fillSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
    figures.upstream = silent.accepted();
    figures.rps = Wrk(proxy + "/", script, 64, 4, seconds).rps;
    figures.waiting = clients.waiting();
    figures.endedByProxy = clients.endedByProxy();
    return figures;
}

struct ResetClientFigures {
    int clients = 0;
    double cpuPercent = -1;
};

// The service's CPU while clients that half-closed and then reset wait on the silent origin.
ResetClientFigures ResetClientsLoad(uint16_t proxyPort, int seconds) {
    ResetClientFigures figures;
    SilentOrigin silent;
    Road road(proxyPort, {});
    if (!road.ok() || silent.port() == 0) return figures;
    const std::string host = "127.0.0.1:" + std::to_string(silent.port());
    const std::string request = "GET http://" + host + "/never HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    std::vector<int> fds;
    for (int i = 0; i < kResetClients; ++i) {
        const int fd = ConnectTo(proxyPort);
        if (fd < 0) continue;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
            fds.push_back(fd);
        else
            ::close(fd);
    }
    const auto until = Clock::now() + 30s;
    while (Clock::now() < until && silent.accepted() < fds.size()) std::this_thread::sleep_for(50ms);
    for (int fd : fds) ::shutdown(fd, SHUT_WR);
    // Time for the service to read each end of stream before the resets.
    std::this_thread::sleep_for(500ms);
    for (int fd : fds) {
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    figures.clients = static_cast<int>(fds.size());
    std::this_thread::sleep_for(1s);
    const double before = CpuSeconds(road.service.pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(std::max(seconds, 1)));
    const double after = CpuSeconds(road.service.pid);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (before >= 0 && after >= 0 && wall > 0) figures.cpuPercent = 100 * (after - before) / wall;
    return figures;
}

// The figures of the two loads above, as fields of a line.
std::string SilentOriginLine(uint16_t proxyPort, const std::string& proxy, const std::string& script, int seconds,
                             double cleanRps) {
    const SilentOriginFigures silent = SilentOriginLoad(proxyPort, proxy, script, seconds);
    const ResetClientFigures reset = ResetClientsLoad(proxyPort, seconds);
    const double ratio = cleanRps > 0 ? silent.rps / cleanRps : 0;
    char line[512];
    std::snprintf(line, sizeof line,
                  "hostile_bench clean_rps=%s silent_origin_clients=%d silent_origin_waiting=%d "
                  "silent_origin_ended_by_proxy=%llu silent_origin_upstream=%zu silent_origin_fill_s=%s silent_origin_rps=%s silent_vs_clean=%s aim_silent_half_clean=%s "
                  "reset_clients=%d reset_service_cpu_pct=%s aim_reset_cpu_under_5pct=%s",
                  Fmt(cleanRps, 0).c_str(), kSilentOriginClients, silent.waiting,
                  static_cast<unsigned long long>(silent.endedByProxy), silent.upstream,
                  Fmt(silent.fillSeconds, 0).c_str(), Fmt(silent.rps, 0).c_str(),
                  Fmt(ratio, 2).c_str(), Aim(ratio >= 0.5), reset.clients, Fmt(reset.cpuPercent, 1).c_str(),
                  Aim(reset.clients == kResetClients && reset.cpuPercent >= 0 &&
                      reset.cpuPercent < kResetCpuAimPercent));
    return line;
}

// --- WebSocket deflate bombs and the spool -----------------------------------

constexpr int kWsBombs = 32;
// The desktop side's load: this many bombs, and its aim: every inflated
// frame kept within its budget, plus headroom for everything else, well
// below the memory limit at which the desktop program pauses capture.
constexpr int kWsDesktopBombs = 256;
constexpr double kWsKeptFrameMiB = 2;
constexpr double kDesktopHeadroomMiB = 256;
constexpr double kDesktopPauseLimitMiB = 1500;
constexpr uint64_t kWsBombInflatedBytes = 60ull << 20;
// What the service takes as its spool budget unless told otherwise.
constexpr uint64_t kDefaultSpoolBudget = 4ull << 30;

// Raw deflate of zeros with a sync flush: the payload of an unfinished
// permessage-deflate frame.
std::string DeflateOfZeros(uint64_t size) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<unsigned char> zeros(1 << 20, 0), buffer(1 << 16);
    std::string out;
    for (uint64_t fed = 0; fed < size;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), size - fed));
        fed += n;
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, fed == size ? Z_SYNC_FLUSH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// Answers every upgrade with permessage-deflate and one unfinished binary
// frame that inflates to kWsBombInflatedBytes, then holds the connection
// until the client goes.
std::string BombFrame() {
    const std::string payload = DeflateOfZeros(kWsBombInflatedBytes);
    if (payload.empty() || payload.size() > 0xffff) return {};
    std::string frame;
    frame.push_back(static_cast<char>(0x40 | 0x02));  // RSV1, binary, not final
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
    return frame + payload;
}

class WebSocketBombOrigin {
public:
    // `frames`: what every upgraded connection gets after the 101 answer.
    // `answerEach`: `frames` is a whole HTTP answer, sent for every request
    // of a kept-alive connection instead of after one 101 answer.
    explicit WebSocketBombOrigin(std::string frames = BombFrame(), bool answerEach = false)
        : frame_(std::move(frames)), answerEach_(answerEach) {
        if (frame_.empty()) return;
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 256) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        accept_ = std::thread([this] {
            while (true) {
                int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                workers_.emplace_back([this, fd] { Serve(fd); });
            }
        });
    }
    ~WebSocketBombOrigin() {
        if (listen_ >= 0) ::shutdown(listen_, SHUT_RDWR);
        if (accept_.joinable()) accept_.join();
        for (auto& t : workers_) t.join();
        if (listen_ >= 0) ::close(listen_);
    }
    uint16_t port() const { return port_; }
    size_t frameBytes() const { return frame_.size(); }

private:
    void Serve(int fd) {
        if (answerEach_) return ServeEach(fd);
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<size_t>(n));
        }
        const std::string answer =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n" +
            frame_;
        for (size_t sent = 0; sent < answer.size();) {
            ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }

    void ServeEach(int fd) {
        std::string pending;
        char buffer[4096];
        while (true) {
            const size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (pending.size() > 65536) break;
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                pending.append(buffer, static_cast<size_t>(n));
                continue;
            }
            pending.erase(0, end + 4);
            size_t sent = 0;
            while (sent < frame_.size()) {
                ssize_t n = ::send(fd, frame_.data() + sent, frame_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            if (sent < frame_.size()) break;
        }
        ::close(fd);
    }

    std::string frame_;
    bool answerEach_ = false;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread accept_;
    std::vector<std::thread> workers_;  // one per connection; the load opens kWsBombs
};

// Upgrades through the proxy and reads until the bomb frame has come whole;
// the connection stays open for the caller (-1 when it did not get there).
int WebSocketBombClient(uint16_t proxyPort, uint16_t originPort, size_t frameBytes, std::chrono::seconds limit) {
    int fd = ConnectTo(proxyPort);
    if (fd < 0) return -1;
    const std::string host = "127.0.0.1:" + std::to_string(originPort);
    const std::string request = "GET http://" + host + "/ws HTTP/1.1\r\nHost: " + host +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    const auto deadline = Clock::now() + limit;
    std::string got;
    char buffer[65536];
    while (Clock::now() < deadline) {
        const size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos && got.size() >= end + 4 + frameBytes) return fd;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return -1;
}

// Upgrades through the proxy and reads what follows the 101 answer until
// `want` bytes have come, the connection ends or `limit` passes; the bytes.
size_t WebSocketFeedClient(uint16_t proxyPort, uint16_t originPort, size_t want, std::chrono::seconds limit) {
    int fd = ConnectTo(proxyPort);
    if (fd < 0) return 0;
    const std::string host = "127.0.0.1:" + std::to_string(originPort);
    const std::string request = "GET http://" + host + "/ws HTTP/1.1\r\nHost: " + host +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    size_t body = 0;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const auto deadline = Clock::now() + limit;
        std::string head;
        bool inBody = false;
        std::vector<char> buffer(1 << 16);
        while (Clock::now() < deadline && body < want) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) break;
            if (inBody) {
                body += static_cast<size_t>(n);
                continue;
            }
            head.append(buffer.data(), static_cast<size_t>(n));
            const size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            body = head.size() - (end + 4);
            inBody = true;
        }
    }
    ::close(fd);
    return body;
}

// One connection fed one-byte binary frames as fast as the origin writes
// them; how many came through the proxy whole, and how fast.
struct OneByteFrameFigures {
    size_t sent = 0, delivered = 0;
    double perSecond = 0;
};

constexpr size_t kOneByteFrames = 200000;

OneByteFrameFigures OneByteFrameLoad(uint16_t proxyPort) {
    OneByteFrameFigures f;
    std::string frames;
    frames.reserve(kOneByteFrames * 3);
    for (size_t i = 0; i < kOneByteFrames; ++i) frames += std::string("\x82\x01", 2) + static_cast<char>('a' + i % 26);
    WebSocketBombOrigin origin(frames);
    Road road(proxyPort, {});
    if (origin.port() == 0 || !road.ok()) return f;
    f.sent = kOneByteFrames;
    const auto start = Clock::now();
    f.delivered = WebSocketFeedClient(proxyPort, origin.port(), frames.size(), 120s) / 3;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.perSecond = seconds > 0 ? static_cast<double>(f.delivered) / seconds : 0;
    return f;
}

// An event stream of one endless line through the capture (6 GiB, or
// HOSTILE_BENCH_LINE_GIB): the most temporary-file bytes the service held
// at once while it passed, beside its spool budget.
struct EndlessLineFigures {
    uint64_t bytes = 0, peak = 0, budget = 0;
    bool complete = false;
};

uint64_t UsedBytes(const std::string& folder);
uint64_t FreeBytes(const std::string& folder);

// The most a folder's file system held above what it held at the start,
// looked at every 20 ms until Stop.
class FolderPeak {
public:
    explicit FolderPeak(std::string folder) : folder_(std::move(folder)), base_(UsedBytes(folder_)) {
        poller_ = std::thread([this] {
            while (polling_) {
                const uint64_t used = UsedBytes(folder_);
                if (used > base_ && used - base_ > peak_) peak_ = used - base_;
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~FolderPeak() { Stop(); }
    uint64_t Stop() {
        polling_ = false;
        if (poller_.joinable()) poller_.join();
        return peak_;
    }

private:
    const std::string folder_;
    const uint64_t base_;
    std::atomic<bool> polling_{true};
    std::atomic<uint64_t> peak_{0};
    std::thread poller_;
};

EndlessLineFigures EndlessLineLoad(uint16_t proxyPort, const HostileOrigin& hostile) {
    EndlessLineFigures f;
    const char* gib = std::getenv("HOSTILE_BENCH_LINE_GIB");
    f.bytes = (gib ? std::strtoull(gib, nullptr, 10) : 6) << 30;
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    f.budget = std::min(kDefaultSpoolBudget, FreeBytes(folder) / 2);
    Road road(proxyPort, {});
    if (!road.ok()) return f;
    FolderPeak peak(folder);
    const Fetch fetched = ProxyGet(proxyPort, hostile.port(), "/endless-line/" + std::to_string(f.bytes), 600s);
    f.complete = fetched.complete && fetched.bodyBytes == f.bytes + 6;
    std::this_thread::sleep_for(2s);
    f.peak = peak.Stop();
    return f;
}

std::string EndlessLineFields(const EndlessLineFigures& f) {
    char line[256];
    std::snprintf(line, sizeof line,
                  " sse_endless_line_gib=%llu sse_endless_line_complete=%d sse_endless_line_spool_peak_mib=%s "
                  "sse_endless_line_spool_budget_mib=%s aim_sse_endless_line_spool=%s",
                  static_cast<unsigned long long>(f.bytes >> 30), f.complete ? 1 : 0,
                  Fmt(static_cast<double>(f.peak) / (1 << 20), 0).c_str(),
                  Fmt(static_cast<double>(f.budget) / (1 << 20), 0).c_str(), Aim(f.complete && f.peak <= f.budget));
    return line;
}

// Bytes in use on the file system of `folder`.
uint64_t UsedBytes(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return 0;
    return static_cast<uint64_t>(fs.f_blocks - fs.f_bfree) * fs.f_frsize;
}
uint64_t FreeBytes(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return 0;
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

struct WsBombFigures {
    int delivered = 0;
    double baseMiB = 0, peakMiB = 0;  // the service's resident memory
    // The desktop side's: resident memory, and the private bytes its memory
    // limit is judged by (capture pauses at or past that limit).
    double desktopBaseMiB = 0, desktopPeakMiB = 0, desktopPrivatePeakMiB = 0;
    bool safetyStop = false, serviceAlive = false, desktopAlive = false;
};

// The service's and the desktop side's memory while a load runs, polled
// every 10 ms beside the kernel's own high-water mark (read when it stops);
// both are killed past kBombSafetyMiB, so a load that runs away cannot take
// the machine with it. `desk` may be 0 (no desktop side to watch).
class MemoryPeaks {
public:
    MemoryPeaks(pid_t svc, pid_t desk)
        : svc_(svc), desk_(desk), serviceBaseMiB_(StatusMiB(svc, "VmRSS:")),
          desktopBaseMiB_(desk != 0 ? StatusMiB(desk, "VmRSS:") : 0), svcReset_(ResetPeakRss(svc)),
          deskReset_(desk != 0 && ResetPeakRss(desk)), svcPeak_(serviceBaseMiB_), deskPeak_(desktopBaseMiB_) {
        poller_ = std::thread([this] {
            while (polling_) {
                const double rss = StatusMiB(svc_, "VmRSS:");
                if (rss > svcPeak_) svcPeak_ = rss;
                double desktop = 0;
                if (desk_ != 0) {
                    desktop = StatusMiB(desk_, "VmRSS:");
                    if (desktop > deskPeak_) deskPeak_ = desktop;
                    const double priv = StatusMiB(desk_, "RssAnon:") + StatusMiB(desk_, "VmSwap:");
                    if (priv > deskPrivate_) deskPrivate_ = priv;
                }
                if (rss > kBombSafetyMiB || desktop > kBombSafetyMiB) {
                    ::kill(svc_, SIGKILL);
                    if (desk_ != 0) ::kill(desk_, SIGKILL);
                    safetyStop_ = true;
                    return;
                }
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~MemoryPeaks() { Stop(); }
    MemoryPeaks(const MemoryPeaks&) = delete;
    MemoryPeaks& operator=(const MemoryPeaks&) = delete;

    void Stop() {
        polling_ = false;
        if (poller_.joinable()) poller_.join();
    }
    double serviceBaseMiB() const { return serviceBaseMiB_; }
    double desktopBaseMiB() const { return desktopBaseMiB_; }
    // Once stopped: the larger of what was polled and the high-water mark.
    double servicePeakMiB() const {
        return std::max<double>(svcReset_ && !safetyStop_ ? StatusMiB(svc_, "VmHWM:") : 0, svcPeak_);
    }
    double desktopPeakMiB() const {
        return std::max<double>(deskReset_ && !safetyStop_ ? StatusMiB(desk_, "VmHWM:") : 0, deskPeak_);
    }
    double desktopPrivatePeakMiB() const { return deskPrivate_; }
    bool safetyStop() const { return safetyStop_; }

private:
    const pid_t svc_, desk_;
    const double serviceBaseMiB_, desktopBaseMiB_;
    const bool svcReset_, deskReset_;
    std::atomic<bool> polling_{true}, safetyStop_{false};
    std::atomic<double> svcPeak_, deskPeak_, deskPrivate_{0};
    std::thread poller_;
};

// `connections` bombs held open at once through a fresh service and harness;
// the peaks of both while they come and stay.
WsBombFigures WsBombLoad(uint16_t proxyPort, int connections) {
    WsBombFigures f;
    WebSocketBombOrigin origin;
    Road road(proxyPort, {});
    if (origin.port() == 0 || !road.ok()) return f;
    const pid_t desk = road.harness.pid;
    MemoryPeaks peaks(road.service.pid, desk);
    f.baseMiB = peaks.serviceBaseMiB();
    f.desktopBaseMiB = peaks.desktopBaseMiB();
    std::vector<int> fds(static_cast<size_t>(connections), -1);
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i)
        clients.emplace_back([&, i] {
            fds[static_cast<size_t>(i)] = WebSocketBombClient(proxyPort, origin.port(), origin.frameBytes(), 90s);
        });
    for (auto& t : clients) t.join();
    // Every bomb held open at once while both sides take in what they report.
    std::this_thread::sleep_for(connections > kWsBombs ? 10s : 3s);
    peaks.Stop();
    f.safetyStop = peaks.safetyStop();
    f.peakMiB = peaks.servicePeakMiB();
    f.desktopPeakMiB = peaks.desktopPeakMiB();
    f.desktopPrivatePeakMiB = peaks.desktopPrivatePeakMiB();
    for (int fd : fds) {
        if (fd < 0) continue;
        ++f.delivered;
        ::close(fd);
    }
    f.serviceAlive = road.serviceAlive();
    f.desktopAlive = ::waitpid(desk, nullptr, WNOHANG) == 0;
    return f;
}

// --- Many finished compressed messages per connection ----------------------

// Each connection's load: this many finished messages (or gzip bodies), each
// a couple of kilobytes on the wire inflating to just under the 2 MiB the
// desktop side keeps of one frame, so every one would be kept whole.
constexpr int kKeptShapeMessages = 800;
constexpr int kKeptShapeConnections = 256;
constexpr uint64_t kKeptShapeInflatedBytes = (2ull << 20) - 4096;
// Connections one after another to one server: each ends before the next.
constexpr int kKeptSequentialConnections = 64;
// The same bombs spread so that nothing bounded by connection or by server
// would stop them: gzip bodies from 12 server addresses, one request per
// connection (1,536 bodies, about 3 MB on the wire); WebSocket messages
// from 7 ports of one host, connections one after another on each (about
// 1.8 MB on the wire).
constexpr int kSpreadGzipServers = 12;
constexpr int kSpreadGzipBodiesPerServer = 128;
constexpr int kSpreadWsPorts = 7;
constexpr int kSpreadWsConnectionsPerPort = 8;
constexpr int kSpreadWsMessages = 16;
// The spread shapes' aims: capture on, the desktop side well under the
// memory at which it pauses capture, the service under a gibibyte.
constexpr double kSpreadDesktopAimMiB = 768;
constexpr double kSpreadServiceAimMiB = 1024;

// PlainBodies: the gzip shape's control, bodies of the same wire size with no
// coding, so what the desktop side holds for that many records is known and
// only the inflated part is measured against the bound.
enum class KeptShape {
    WebSocketText,
    WebSocketBinary,
    PlainBodies,
    GzipBodies,
    WebSocketSequential,
    GzipSpread,
    WebSocketSpread
};
bool AnswersEachRequest(KeptShape shape) {
    return shape == KeptShape::GzipBodies || shape == KeptShape::PlainBodies || shape == KeptShape::GzipSpread;
}
bool Spread(KeptShape shape) { return shape == KeptShape::GzipSpread || shape == KeptShape::WebSocketSpread; }
int ShapeConnections(KeptShape shape) {
    switch (shape) {
        case KeptShape::WebSocketSequential: return kKeptSequentialConnections;
        case KeptShape::GzipSpread: return kSpreadGzipServers * kSpreadGzipBodiesPerServer;
        case KeptShape::WebSocketSpread: return kSpreadWsPorts * kSpreadWsConnectionsPerPort;
        default: return kKeptShapeConnections;
    }
}
// Messages (or bodies) on each connection.
int ShapeMessages(KeptShape shape) {
    switch (shape) {
        case KeptShape::GzipSpread: return 1;
        case KeptShape::WebSocketSpread: return kSpreadWsMessages;
        default: return kKeptShapeMessages;
    }
}
// Origins the connections are spread over, one port each.
int ShapeServers(KeptShape shape) {
    switch (shape) {
        case KeptShape::GzipSpread: return kSpreadGzipServers;
        case KeptShape::WebSocketSpread: return kSpreadWsPorts;
        default: return 1;
    }
}
const char* ShapeName(KeptShape shape) {
    switch (shape) {
        case KeptShape::WebSocketText: return "ws_text";
        case KeptShape::WebSocketBinary: return "ws_binary";
        case KeptShape::PlainBodies: return "plain";
        case KeptShape::GzipBodies: return "gzip";
        case KeptShape::WebSocketSequential: return "ws_sequential";
        case KeptShape::GzipSpread: return "gzip_spread";
        case KeptShape::WebSocketSpread: return "ws_spread";
    }
    return "?";
}

// Raw deflate of `size` copies of `byte`, ended as permessage-deflate ends a
// message (the sync flush's last four bytes left off).
std::string DeflatedMessage(char byte, uint64_t size) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    const std::string input(static_cast<size_t>(size), byte);
    std::string out(deflateBound(&z, static_cast<uLong>(size)) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (out.size() < 4) return {};
    out.resize(out.size() - 4);
    return out;
}

// What the origin sends: for WebSocket, every message after the 101 answer;
// for gzip, the answer to each request.
std::string KeptShapeAnswer(KeptShape shape, size_t& wirePerMessage) {
    if (AnswersEachRequest(shape)) {
        std::string body = GzipOfZeros(kKeptShapeInflatedBytes);
        wirePerMessage = body.size();
        if (shape == KeptShape::PlainBodies) {
            std::minstd_rand bytes(7);
            for (char& c : body) c = static_cast<char>(bytes());
            return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body;
        }
        return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\n"
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    const bool text = shape != KeptShape::WebSocketBinary;
    const std::string payload = DeflatedMessage(text ? 'a' : '\0', kKeptShapeInflatedBytes);
    const int messages = ShapeMessages(shape);
    if (payload.empty() || payload.size() > 0xffff) return {};
    std::string frame;
    frame.push_back(static_cast<char>(0x80 | 0x40 | (text ? 0x01 : 0x02)));  // FIN, RSV1
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
    frame += payload;
    wirePerMessage = frame.size();
    std::string all;
    all.reserve(frame.size() * static_cast<size_t>(messages));
    for (int i = 0; i < messages; ++i) all += frame;
    return all;
}

// `count` gzip bodies fetched one after another on one kept-alive connection
// through the proxy; the connection stays open for the caller (-1 when not
// every body came whole).
int GzipBodiesClient(uint16_t proxyPort, uint16_t originPort, size_t bodyBytes, std::chrono::seconds limit,
                     int count = kKeptShapeMessages) {
    int fd = ConnectTo(proxyPort);
    if (fd < 0) return -1;
    const std::string host = "127.0.0.1:" + std::to_string(originPort);
    const std::string request = "GET http://" + host + "/gz HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    const auto deadline = Clock::now() + limit;
    std::string got;
    char buffer[65536];
    for (int i = 0; i < count; ++i) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
        bool whole = false;
        while (Clock::now() < deadline) {
            const size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos && got.size() >= end + 4 + bodyBytes) {
                got.erase(0, end + 4 + bodyBytes);
                whole = true;
                break;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        if (!whole) break;
        if (i + 1 == count) return fd;
    }
    ::close(fd);
    return -1;
}

struct KeptShapeFigures {
    KeptShape shape = KeptShape::WebSocketText;
    int delivered = 0;
    size_t wirePerMessage = 0;
    double desktopBaseMiB = 0, desktopPeakMiB = 0, desktopPrivatePeakMiB = 0, servicePeakMiB = 0;
    // The service's resident memory before the load, and once it gave back
    // what the ended connections held (or at the end of the wait for that).
    double serviceBaseMiB = 0, serviceAfterMiB = 0, serviceAfterSeconds = 0;
    bool safetyStop = false, desktopAlive = false, serviceAlive = false;
};

// How long after the last connection ends the service may take to give back
// what they held, and how much above where it began it may stay.
constexpr auto kServiceReturnWait = std::chrono::seconds(30);
constexpr double kServiceReturnMarginMiB = 64;

// kKeptShapeConnections connections of one shape through a fresh service and
// harness, each held open once it has had every message; the peaks of both.
KeptShapeFigures KeptShapeLoad(uint16_t proxyPort, KeptShape shape) {
    KeptShapeFigures f;
    f.shape = shape;
    const std::string answer = KeptShapeAnswer(shape, f.wirePerMessage);
    if (answer.empty()) return f;
    std::vector<std::unique_ptr<WebSocketBombOrigin>> origins;
    for (int i = 0; i < ShapeServers(shape); ++i) {
        origins.push_back(std::make_unique<WebSocketBombOrigin>(answer, AnswersEachRequest(shape)));
        if (origins.back()->port() == 0) return f;
    }
    const WebSocketBombOrigin& origin = *origins.front();
    Road road(proxyPort, {});
    if (!road.ok()) return f;
    const pid_t desk = road.harness.pid;
    f.serviceBaseMiB = StatusMiB(road.service.pid, "VmRSS:");
    MemoryPeaks peaks(road.service.pid, desk);
    f.desktopBaseMiB = peaks.desktopBaseMiB();
    std::vector<int> fds(static_cast<size_t>(ShapeConnections(shape)), -1);
    std::vector<std::thread> clients;
    if (Spread(shape)) {
        // One client per server, its connections one after another, each
        // closed once it has had its bodies or messages.
        std::atomic<int> delivered{0};
        const int perServer = ShapeConnections(shape) / ShapeServers(shape);
        for (const auto& o : origins)
            clients.emplace_back([&, port = o->port()] {
                for (int i = 0; i < perServer; ++i) {
                    const int fd = shape == KeptShape::GzipSpread
                                       ? GzipBodiesClient(proxyPort, port, f.wirePerMessage, 300s, 1)
                                       : WebSocketBombClient(proxyPort, port, answer.size(), std::chrono::seconds(300));
                    if (fd < 0) continue;
                    ++delivered;
                    ::close(fd);
                }
            });
        for (auto& t : clients) t.join();
        clients.clear();
        f.delivered = delivered;
    }
    if (shape == KeptShape::WebSocketSequential) {
        // One at a time, each closed once it has had every message.
        for (int i = 0; i < kKeptSequentialConnections; ++i) {
            const int fd = WebSocketBombClient(proxyPort, origin.port(), answer.size(), std::chrono::seconds(300));
            if (fd < 0) continue;
            ++f.delivered;
            ::close(fd);
        }
    }
    for (int i = 0; shape != KeptShape::WebSocketSequential && !Spread(shape) && i < kKeptShapeConnections; ++i)
        clients.emplace_back([&, i] {
            fds[static_cast<size_t>(i)] =
                AnswersEachRequest(shape)
                    ? GzipBodiesClient(proxyPort, origin.port(), f.wirePerMessage, 300s)
                    : WebSocketBombClient(proxyPort, origin.port(), answer.size(), std::chrono::seconds(300));
        });
    for (auto& t : clients) t.join();
    // Every connection held open while the desktop side takes in the rest.
    std::this_thread::sleep_for(10s);
    peaks.Stop();
    f.safetyStop = peaks.safetyStop();
    f.desktopPeakMiB = peaks.desktopPeakMiB();
    f.desktopPrivatePeakMiB = peaks.desktopPrivatePeakMiB();
    f.servicePeakMiB = peaks.servicePeakMiB();
    for (int fd : fds) {
        if (fd < 0) continue;
        ++f.delivered;
        ::close(fd);
    }
    const auto ended = Clock::now();
    do {
        std::this_thread::sleep_for(250ms);
        f.serviceAfterMiB = StatusMiB(road.service.pid, "VmRSS:");
    } while (f.serviceAfterMiB > f.serviceBaseMiB + kServiceReturnMarginMiB &&
             Clock::now() - ended < kServiceReturnWait);
    f.serviceAfterSeconds = std::chrono::duration<double>(Clock::now() - ended).count();
    f.serviceAlive = road.serviceAlive();
    f.desktopAlive = ::waitpid(desk, nullptr, WNOHANG) == 0;
    return f;
}

// Capture stays on while the desktop side's private bytes stay below the
// limit at which it pauses capture. Every message and body of these shapes
// inflates a thousandfold, past what is kept decoded, so the desktop side
// holds them as they came: the WebSocket shapes are a few records holding
// many messages, and may hold their wire bytes; the gzip shape is that many
// records, and may hold what its control (`control`, the same records with
// plain bodies) held. The control's own aim is capture staying on. The
// spread shapes aim at the desktop side under kSpreadDesktopAimMiB and the
// service under kSpreadServiceAimMiB.
std::string KeptShapeFields(const KeptShapeFigures& f, const KeptShapeFigures* control = nullptr) {
    const std::string n = ShapeName(f.shape);
    const int connections = ShapeConnections(f.shape);
    const int messages = ShapeMessages(f.shape);
    const double wireMiB = static_cast<double>(f.wirePerMessage) * messages * connections / (1 << 20);
    const double limitMiB = Spread(f.shape)                        ? kSpreadDesktopAimMiB
                            : f.shape == KeptShape::PlainBodies ? kDesktopPauseLimitMiB
                            : control != nullptr                 ? control->desktopPeakMiB + kDesktopHeadroomMiB
                                                                 : wireMiB + kDesktopHeadroomMiB;
    const bool captureOn = !f.safetyStop && f.desktopAlive && f.desktopPrivatePeakMiB > 0 &&
                           f.desktopPrivatePeakMiB < kDesktopPauseLimitMiB;
    const bool serviceReturned = f.serviceAfterMiB > 0 && f.serviceAfterMiB <= f.serviceBaseMiB + kServiceReturnMarginMiB;
    const bool serviceMet = !Spread(f.shape) || f.servicePeakMiB < kSpreadServiceAimMiB;
    char line[1536];
    std::snprintf(line, sizeof line,
                  " kept_%s_connections=%d kept_%s_messages=%d kept_%s_wire_bytes_per_message=%zu "
                  "kept_%s_inflated_mib_per_message=%s kept_%s_delivered=%d kept_%s_desktop_base_mib=%s "
                  "kept_%s_desktop_peak_mib=%s kept_%s_desktop_private_peak_mib=%s kept_%s_desktop_limit_mib=%s "
                  "kept_%s_service_peak_mib=%s kept_%s_service_base_mib=%s kept_%s_service_after_mib=%s "
                  "kept_%s_service_after_s=%s kept_%s_capture_on=%d aim_kept_%s=%s aim_kept_%s_service_returns=%s",
                  n.c_str(), connections, n.c_str(), messages, n.c_str(), f.wirePerMessage,
                  n.c_str(), Fmt(static_cast<double>(kKeptShapeInflatedBytes) / (1 << 20), 2).c_str(), n.c_str(),
                  f.delivered, n.c_str(), Fmt(f.desktopBaseMiB, 0).c_str(), n.c_str(),
                  Fmt(f.desktopPeakMiB, 0).c_str(), n.c_str(), Fmt(f.desktopPrivatePeakMiB, 0).c_str(), n.c_str(),
                  Fmt(limitMiB, 0).c_str(), n.c_str(), Fmt(f.servicePeakMiB, 0).c_str(), n.c_str(),
                  Fmt(f.serviceBaseMiB, 0).c_str(), n.c_str(), Fmt(f.serviceAfterMiB, 0).c_str(), n.c_str(),
                  Fmt(f.serviceAfterSeconds, 1).c_str(), n.c_str(), captureOn ? 1 : 0, n.c_str(),
                  Aim(captureOn && serviceMet && f.delivered == connections && f.desktopPeakMiB < limitMiB), n.c_str(),
                  Aim(serviceReturned));
    return line;
}

std::string KeptShapesFields(uint16_t proxyPort) {
    std::string fields;
    for (KeptShape shape : {KeptShape::WebSocketText, KeptShape::WebSocketBinary, KeptShape::WebSocketSequential,
                            KeptShape::WebSocketSpread, KeptShape::GzipSpread})
        fields += KeptShapeFields(KeptShapeLoad(proxyPort, shape));
    const KeptShapeFigures control = KeptShapeLoad(proxyPort, KeptShape::PlainBodies);
    fields += KeptShapeFields(control);
    fields += KeptShapeFields(KeptShapeLoad(proxyPort, KeptShape::GzipBodies), &control);
    return fields;
}

// --- A developer's day ---------------------------------------------------------

// A dev server's output: code-like text (identifiers, numbers, hashes) that
// gzip shrinks about threefold, as it does a JavaScript bundle, and that
// never repeats within a deflate window; `seed` makes each message its own.
std::string DevServerText(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"render", "props", "state", "useEffect", "module", "export",
                                         "import", "return", "const", "function", "window", "value"};
    uint32_t x = seed * 2654435761u + 12345u;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    std::string s;
    s.reserve(size + 96);
    char hash[16];
    while (s.size() < size) {
        std::snprintf(hash, sizeof hash, "%08x", next());
        s += kWords[(next() >> 16) % 12];
        s += "_";
        s += hash;
        s += "(";
        s += std::to_string((next() >> 8) % 100000);
        s += ",\"";
        s += kWords[(next() >> 16) % 12];
        s += "\");";
    }
    s.resize(size);
    return s;
}

std::string GzipOf(const std::string& plain) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}

constexpr size_t kDayBundleBytes = 10u << 20;
// The day's 100 reloads, about a third on each road a browser takes: a new
// connection each, one kept-alive HTTP/1.1 connection, and one HTTP/2
// connection over TLS (the service's root trusted, ALPN h2, one stream a
// reload in turn).
constexpr int kDayNewConnectionReloads = 34;
constexpr int kDayKeptAliveReloads = 33;
constexpr int kDayHttp2Reloads = 33;
constexpr int kDayReloads = kDayNewConnectionReloads + kDayKeptAliveReloads + kDayHttp2Reloads;
constexpr int kDayReloadsAfterClear = 10;
constexpr int kDayWsMessages = 10000;
constexpr size_t kDayWsMessageBytes = 30000;

uint32_t Crc32(const std::string& text) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// What the harness (the desktop side) held when it was told to end.
struct HarnessFigures {
    uint64_t captured = 0, bodyBytes = 0;
};

// Ends the road's harness and reads the figures it prints at its end;
// `afterFigures` runs once they are in, while the harness may still be
// reading what it holds (--readings) before it ends.
HarnessFigures StopHarness(Child& harness, const std::function<void()>& afterFigures = {}) {
    HarnessFigures f;
    if (harness.pid <= 0) return f;
    ::kill(harness.pid, SIGTERM);
    const std::string line = ReadLine(harness.stdoutFd, 180s);
    if (afterFigures) afterFigures();
    const auto until = Clock::now() + 600s;
    while (::waitpid(harness.pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= until) {
            ::kill(harness.pid, SIGKILL);
            ::waitpid(harness.pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ::close(harness.stdinFd);
    ::close(harness.stdoutFd);
    harness.pid = -1;
    auto field = [&](const char* name) -> uint64_t {
        const size_t at = line.find(name);
        return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + std::strlen(name), nullptr, 10);
    };
    f.captured = field("captured=");
    f.bodyBytes = field("body_bytes=");
    return f;
}

// What the harness read of every record as a user reads it (its --readings
// file): whether capture was paused at the end, and per road ("content",
// "pane", "mcp") the CRC-32 of each text read, its length, and whether it
// is the first bytes of a body longer than the view shows.
struct ReadText {
    std::string road;
    uint32_t crc = 0;
    uint64_t bytes = 0;
    bool cut = false;
};
struct Readings {
    bool written = false, paused = true;
    std::vector<ReadText> texts;
};

Readings LoadReadings(const std::string& path) {
    Readings r;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line.rfind("paused ", 0) != 0) return r;
    r.written = true;
    r.paused = line != "paused 0";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ReadText t;
        std::string crc;
        uint32_t id = 0;
        int cut = 0;
        if (!(fields >> t.road >> id >> crc >> t.bytes >> cut)) continue;
        t.crc = static_cast<uint32_t>(std::strtoul(crc.c_str(), nullptr, 16));
        t.cut = cut != 0;
        r.texts.push_back(std::move(t));
    }
    return r;
}

// How many texts read on `road` are messages the peer sent: `want` holds how
// many of each (by CRC-32) were sent, and each counts at most that often.
int CountReadable(const Readings& r, const std::string& road, std::map<uint32_t, int> want) {
    int n = 0;
    for (const ReadText& t : r.texts) {
        if (t.road != road || t.cut) continue;
        auto it = want.find(t.crc);
        if (it == want.end() || it->second == 0) continue;
        --it->second;
        ++n;
    }
    return n;
}

// How many texts read on `road` are `body` decoded: all of it, or, where the
// view shows a long body's first bytes, those bytes.
int CountBodiesReadable(const Readings& r, const std::string& road, const std::string& body) {
    const uint32_t whole = Crc32(body);
    std::map<uint64_t, uint32_t> prefixes;
    int n = 0;
    for (const ReadText& t : r.texts) {
        if (t.road != road) continue;
        if (!t.cut) {
            n += t.bytes == body.size() && t.crc == whole;
            continue;
        }
        if (t.bytes == 0 || t.bytes >= body.size()) continue;
        auto it = prefixes.find(t.bytes);
        if (it == prefixes.end()) it = prefixes.emplace(t.bytes, Crc32(body.substr(0, t.bytes))).first;
        n += t.crc == it->second;
    }
    return n;
}

// A self-signed certificate for 127.0.0.1, which the service trusts
// upstream through SSL_CERT_FILE.
bool MakeOriginCertificate(const std::string& pem, const std::string& key) {
    (void)Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
               "-out", pem});
    return ::access(pem.c_str(), R_OK) == 0 && ::access(key.c_str(), R_OK) == 0;
}

struct Http2Reloads {
    int reloads = 0;      // answered 200 over HTTP/2 with the whole bundle
    int connections = 0;  // connections curl opened for them all
};

// `count` reloads of the bundle in turn by one curl over one HTTP/2
// connection through the proxy (CONNECT, then TLS with the service's root
// trusted and ALPN h2), each its own stream.
Http2Reloads Http2BundleReloads(uint16_t proxyPort, uint16_t originPort, const std::string& rootPem,
                                size_t bodyBytes, int count) {
    std::vector<std::string> argv = {"curl", "-sS", "--http2", "--proxytunnel", "-x",
                                     "http://127.0.0.1:" + std::to_string(proxyPort), "--cacert", rootPem,
                                     "--compressed", "--max-time", "600", "-w",
                                     "%{http_version} %{http_code} %{size_download} %{num_connects}\\n"};
    const std::string url = "https://127.0.0.1:" + std::to_string(originPort) + "/bundle.js";
    for (int i = 0; i < count; ++i) argv.insert(argv.end(), {"-o", "/dev/null", url});
    Http2Reloads h;
    std::istringstream lines(Run(argv));
    std::string version;
    int status = 0, connects = 0;
    uint64_t size = 0;
    while (lines >> version >> status >> size >> connects) {
        h.connections += connects;
        if (version == "2" && status == 200 && size == bodyBytes) ++h.reloads;
    }
    return h;
}

struct DayFigures {
    size_t bundleWire = 0;
    int reloads = 0, reloadsAfterClear = 0;
    Http2Reloads h2;
    HarnessFigures before, after;
    // Bodies that read as sent in the Content tab and through MCP, of both
    // desktop sides; whether either was paused at its end (or said nothing).
    int readContent = 0, readMcp = 0;
    bool pausedBefore = true, pausedAfter = true;
    double desktopPeakMiB = 0, desktopPrivatePeakMiB = 0, servicePeakMiB = 0;
    bool safetyStop = false, serviceAlive = false, started = false;
};

// A 10 MB bundle, gzipped, reloaded: a third over new connections, a third
// over one kept-alive connection, a third over one HTTP/2 connection; then
// the desktop side starts afresh (as after Clear, the service is not told)
// and 10 more reloads. Each desktop side reads every body at its end.
DayFigures DeveloperDayLoad(uint16_t proxyPort, const std::string& dir) {
    DayFigures f;
    const std::string plain = DevServerText(kDayBundleBytes, 1);
    const std::string body = GzipOf(plain);
    f.bundleWire = body.size();
    const std::string cert = dir + "/day-origin.pem", key = dir + "/day-origin.key";
    const std::string bundleFile = dir + "/bundle.js.gz", rootPem = dir + "/day-root.pem";
    const std::string readBefore = dir + "/day-read-before", readAfter = dir + "/day-read-after";
    if (body.empty() || !MakeOriginCertificate(cert, key)) return f;
    WriteText(bundleFile, body);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/javascript\r\nContent-Encoding: gzip\r\n"
                               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    WebSocketBombOrigin origin(answer, true);
    Child secure = Spawn({"/usr/bin/python3", CORVANE_H2_BUNDLE_ORIGIN, cert, key, bundleFile}, {}, true);
    unsigned securePort = 0;
    if (std::sscanf(ReadLine(secure.stdoutFd, 30s).c_str(), "port %u", &securePort) != 1) securePort = 0;
    Road road(proxyPort, {"SSL_CERT_FILE=" + cert}, {"--readings", readBefore});
    if (origin.port() == 0 || securePort == 0 || !road.ok()) {
        Terminate(secure);
        return f;
    }
    f.started = true;
    MemoryPeaks peaks(road.service.pid, road.harness.pid);
    auto freshReload = [&] {
        const int fd = GzipBodiesClient(proxyPort, origin.port(), body.size(), 120s, 1);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    };
    for (int i = 0; i < kDayNewConnectionReloads; ++i) f.reloads += freshReload();
    const int kept = GzipBodiesClient(proxyPort, origin.port(), body.size(), 600s, kDayKeptAliveReloads);
    if (kept >= 0) {
        f.reloads += kDayKeptAliveReloads;
        ::close(kept);
    }
    (void)Run({"openssl", "x509", "-inform", "der", "-in", corvane::GetRootCertificateFilePath(corvane::RunMode::Embedded),
               "-out", rootPem});
    f.h2 = Http2BundleReloads(proxyPort, static_cast<uint16_t>(securePort), rootPem, body.size(), kDayHttp2Reloads);
    f.reloads += f.h2.reloads;
    // The peaks are of the capture: the harness's reading of what it holds
    // comes after them.
    f.before = StopHarness(road.harness, [&] { peaks.Stop(); });
    Terminate(secure);
    const Readings readFirst = LoadReadings(readBefore);
    f.pausedBefore = !readFirst.written || readFirst.paused;
    f.readContent = CountBodiesReadable(readFirst, "content", plain);
    f.readMcp = CountBodiesReadable(readFirst, "mcp", plain);
    f.desktopPeakMiB = peaks.desktopPeakMiB();
    f.desktopPrivatePeakMiB = peaks.desktopPrivatePeakMiB();
    f.servicePeakMiB = peaks.servicePeakMiB();
    f.safetyStop = peaks.safetyStop();
    road.harness = Spawn(Road::HarnessArgv({"--readings", readAfter}), {}, true);
    if (road.harness.pid > 0 && ReadLine(road.harness.stdoutFd, 60s) == "ready") {
        for (int i = 0; i < kDayReloadsAfterClear; ++i) f.reloadsAfterClear += freshReload();
        f.after = StopHarness(road.harness);
        const Readings readSecond = LoadReadings(readAfter);
        f.pausedAfter = !readSecond.written || readSecond.paused;
        f.readContent += CountBodiesReadable(readSecond, "content", plain);
        f.readMcp += CountBodiesReadable(readSecond, "mcp", plain);
    }
    f.servicePeakMiB = std::max(f.servicePeakMiB, StatusMiB(road.service.pid, "VmHWM:"));
    f.serviceAlive = road.serviceAlive();
    return f;
}

struct DayWsFigures {
    size_t wireBytes = 0;
    bool delivered = false;
    HarnessFigures held;
    Readings read;
    std::map<uint32_t, int> sent;  // each message's CRC-32, how often
    double desktopPeakMiB = 0, desktopPrivatePeakMiB = 0, servicePeakMiB = 0;
    bool safetyStop = false;
};

// A hot-reload channel: 10,000 messages of 30 KB of dev-server JSON from the
// server, compressed with permessage-deflate and context takeover.
DayWsFigures DeveloperDayWebSocketLoad(uint16_t proxyPort, const std::string& dir) {
    DayWsFigures f;
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return f;
    std::string all;
    std::vector<unsigned char> buffer(1 << 16);
    for (int i = 0; i < kDayWsMessages; ++i) {
        const std::string head = "{\"seq\":" + std::to_string(i) + ",\"code\":\"";
        const std::string text =
            head + DevServerText(kDayWsMessageBytes - head.size() - 2, static_cast<uint32_t>(i + 7)) + "\"}";
        ++f.sent[Crc32(text)];
        std::string payload;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, Z_SYNC_FLUSH);
            payload.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
        payload.resize(payload.size() - 4);  // the sync flush's tail, as a message leaves it off
        all.push_back(static_cast<char>(0x80 | 0x40 | 0x01));  // FIN, RSV1, text
        all.push_back(static_cast<char>(126));
        all.push_back(static_cast<char>(payload.size() >> 8));
        all.push_back(static_cast<char>(payload.size() & 0xff));
        all += payload;
    }
    deflateEnd(&z);
    f.wireBytes = all.size();
    WebSocketBombOrigin origin(all);
    const std::string readings = dir + "/day-ws-read";
    Road road(proxyPort, {}, {"--readings", readings});
    if (origin.port() == 0 || !road.ok()) return f;
    MemoryPeaks peaks(road.service.pid, road.harness.pid);
    const int fd = WebSocketBombClient(proxyPort, origin.port(), all.size(), 600s);
    f.delivered = fd >= 0;
    f.held = StopHarness(road.harness, [&] { peaks.Stop(); });
    if (fd >= 0) ::close(fd);
    f.read = LoadReadings(readings);
    f.desktopPeakMiB = peaks.desktopPeakMiB();
    f.desktopPrivatePeakMiB = peaks.desktopPrivatePeakMiB();
    f.servicePeakMiB = peaks.servicePeakMiB();
    f.safetyStop = peaks.safetyStop();
    return f;
}

// Every body and message decoded: the desktop side holds at least their
// decoded bytes (one kept compressed holds about a third, or a fifth, of
// it), each reads as sent in the Content tab (or the messages pane) and
// through MCP get_transaction, and capture stays on throughout.
std::string DeveloperDayFields(const DayFigures& d, const DayWsFigures& w) {
    const uint64_t wantBefore = static_cast<uint64_t>(kDayReloads) * kDayBundleBytes;
    const uint64_t wantAfter = static_cast<uint64_t>(kDayReloadsAfterClear) * kDayBundleBytes;
    const uint64_t wantWs = static_cast<uint64_t>(kDayWsMessages) * kDayWsMessageBytes;
    const int bundles = kDayReloads + kDayReloadsAfterClear;
    const int readContent = d.readContent, readMcp = d.readMcp;
    const int readPane = CountReadable(w.read, "pane", w.sent);
    const int readWsMcp = CountReadable(w.read, "mcp", w.sent);
    const bool dayOn = d.started && !d.safetyStop && d.desktopPrivatePeakMiB > 0 &&
                       d.desktopPrivatePeakMiB < kDesktopPauseLimitMiB && !d.pausedBefore && !d.pausedAfter;
    const bool wsOn = !w.safetyStop && w.desktopPrivatePeakMiB > 0 && w.desktopPrivatePeakMiB < kDesktopPauseLimitMiB &&
                      w.read.written && !w.read.paused;
    char line[2048];
    std::snprintf(
        line, sizeof line,
        " day_bundle_mib=%s day_bundle_wire_kb=%s day_reloads=%d day_h2_reloads=%d day_h2_connections=%d "
        "day_captured=%llu day_body_mib=%s day_decoded_mib_aim=%s day_reloads_after_clear=%d "
        "day_captured_after_clear=%llu day_body_mib_after_clear=%s day_readable_content=%d/%d "
        "day_readable_mcp=%d/%d day_desktop_peak_mib=%s day_desktop_private_peak_mib=%s "
        "day_service_peak_mib=%s day_capture_on=%d aim_day_all_decoded=%s day_ws_messages=%d "
        "day_ws_wire_mib=%s day_ws_delivered=%d day_ws_body_mib=%s day_ws_decoded_mib_aim=%s "
        "day_ws_readable_pane=%d/%d day_ws_readable_mcp=%d/%d "
        "day_ws_desktop_peak_mib=%s day_ws_desktop_private_peak_mib=%s day_ws_service_peak_mib=%s "
        "day_ws_capture_on=%d aim_day_ws_all_decoded=%s",
        Fmt(static_cast<double>(kDayBundleBytes) / (1 << 20), 0).c_str(),
        Fmt(static_cast<double>(d.bundleWire) / 1024, 0).c_str(), d.reloads, d.h2.reloads, d.h2.connections,
        static_cast<unsigned long long>(d.before.captured),
        Fmt(static_cast<double>(d.before.bodyBytes) / (1 << 20), 0).c_str(),
        Fmt(static_cast<double>(wantBefore) / (1 << 20), 0).c_str(), d.reloadsAfterClear,
        static_cast<unsigned long long>(d.after.captured),
        Fmt(static_cast<double>(d.after.bodyBytes) / (1 << 20), 0).c_str(), readContent, bundles, readMcp, bundles,
        Fmt(d.desktopPeakMiB, 0).c_str(), Fmt(d.desktopPrivatePeakMiB, 0).c_str(), Fmt(d.servicePeakMiB, 0).c_str(),
        dayOn ? 1 : 0,
        Aim(dayOn && d.serviceAlive && d.reloads == kDayReloads && d.h2.reloads == kDayHttp2Reloads &&
            d.h2.connections == 1 && d.reloadsAfterClear == kDayReloadsAfterClear && d.before.bodyBytes >= wantBefore &&
            d.after.bodyBytes >= wantAfter && readContent == bundles && readMcp == bundles),
        kDayWsMessages, Fmt(static_cast<double>(w.wireBytes) / (1 << 20), 1).c_str(), w.delivered ? 1 : 0,
        Fmt(static_cast<double>(w.held.bodyBytes) / (1 << 20), 0).c_str(),
        Fmt(static_cast<double>(wantWs) / (1 << 20), 0).c_str(), readPane, kDayWsMessages, readWsMcp, kDayWsMessages,
        Fmt(w.desktopPeakMiB, 0).c_str(), Fmt(w.desktopPrivatePeakMiB, 0).c_str(), Fmt(w.servicePeakMiB, 0).c_str(),
        wsOn ? 1 : 0,
        Aim(wsOn && w.delivered && w.held.bodyBytes >= wantWs && readPane == kDayWsMessages &&
            readWsMcp == kDayWsMessages));
    return line;
}

// --- Inflating gRPC messages and event streams -------------------------------

// A gRPC server-streaming call of this many messages of 16 MiB of zero bytes,
// each sent gzip-compressed (grpc-encoding: gzip, about 16 KB on the wire);
// an event stream with Content-Encoding: gzip of 24,000 events of 64 KiB; and
// one of 1,000 events of 64 KiB of one letter, whose 24 KB pieces each
// inflate past 16 MiB. Each is a bomb spread over messages or events: the
// aim is capture on, the desktop side under kSpreadDesktopAimMiB and the
// service under kSpreadServiceAimMiB.
const int kGrpcBombMessages = corvane::bench::SmokeOr(200, 4);
constexpr uint64_t kGrpcBombMessageBytes = 16u << 20;
const int kSseBombEvents = corvane::bench::SmokeOr(24000, 100);
const int kSseLetterEvents = corvane::bench::SmokeOr(1000, 100);
constexpr size_t kSseBombEventBytes = 64u << 10;

enum class InflatingShape { GrpcStream, SseGzip, SseLetter };
const char* InflatingName(InflatingShape shape) {
    switch (shape) {
        case InflatingShape::GrpcStream: return "grpc_stream";
        case InflatingShape::SseGzip: return "sse_gzip";
        case InflatingShape::SseLetter: return "sse_letter";
    }
    return "?";
}

// `count` events of `bytes` of data each, gzip-coded as one stream, made
// event by event so the plain stream is never held whole. An event's data
// is a line of its number and text, or `letter` repeated.
std::string GzipEvents(int count, size_t bytes, char letter) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out;
    std::vector<char> buffer(1 << 16);
    auto feed = [&](const std::string& text, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (int i = 0; i < count; ++i) {
        std::string data;
        if (letter != 0) {
            data.assign(bytes, letter);
        } else {
            const std::string line = "{\"seq\":" + std::to_string(i) + ",\"tick\":\"" + std::to_string(i * 7919) + "\"}";
            while (data.size() < bytes) data += line;
            data.resize(bytes);
        }
        feed("data: " + data + "\n\n", Z_NO_FLUSH);
    }
    feed({}, Z_FINISH);
    deflateEnd(&z);
    return out;
}

struct InflatingFigures {
    InflatingShape shape = InflatingShape::GrpcStream;
    size_t wireBytes = 0;
    int units = 0;  // messages or events sent
    bool delivered = false;
    HarnessFigures held;
    double desktopPeakMiB = 0, desktopPrivatePeakMiB = 0, servicePeakMiB = 0;
    bool safetyStop = false, desktopAlive = false, serviceAlive = false, started = false;
};

// One shape through a fresh service and harness; the peaks of both while it
// comes and while the desktop side takes in the rest.
InflatingFigures InflatingLoad(uint16_t proxyPort, InflatingShape shape, const std::string& dir) {
    InflatingFigures f;
    f.shape = shape;
    std::unique_ptr<WebSocketBombOrigin> origin;
    Child secure;
    std::string cert, rootPem, requestFile;
    unsigned securePort = 0;
    if (shape == InflatingShape::GrpcStream) {
        f.units = kGrpcBombMessages;
        const std::string packed = GzipOf(std::string(kGrpcBombMessageBytes, '\0'));
        std::string frame(5, '\0');
        frame[0] = 1;
        for (int i = 0; i < 4; ++i) frame[1 + i] = static_cast<char>((packed.size() >> (8 * (3 - i))) & 0xff);
        frame += packed;
        std::string body;
        for (int i = 0; i < f.units; ++i) body += frame;
        f.wireBytes = body.size();
        cert = dir + "/grpc-origin.pem";
        const std::string key = dir + "/grpc-origin.key", bodyFile = dir + "/grpc-body";
        rootPem = dir + "/grpc-root.pem";
        requestFile = dir + "/grpc-request";
        if (packed.empty() || !MakeOriginCertificate(cert, key)) return f;
        WriteText(bodyFile, body);
        WriteText(requestFile, std::string(5, '\0'));
        secure = Spawn({"/usr/bin/python3", CORVANE_H2_BUNDLE_ORIGIN, cert, key, bodyFile, "grpc"}, {}, true);
        if (std::sscanf(ReadLine(secure.stdoutFd, 30s).c_str(), "port %u", &securePort) != 1) securePort = 0;
        if (securePort == 0) {
            Terminate(secure);
            return f;
        }
    } else {
        const bool letter = shape == InflatingShape::SseLetter;
        f.units = letter ? kSseLetterEvents : kSseBombEvents;
        const std::string body = GzipEvents(f.units, kSseBombEventBytes, letter ? 'a' : 0);
        f.wireBytes = body.size();
        if (body.empty()) return f;
        origin = std::make_unique<WebSocketBombOrigin>(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Encoding: gzip\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body,
            true);
        if (origin->port() == 0) return f;
    }
    Road road(proxyPort, cert.empty() ? std::vector<std::string>{} : std::vector<std::string>{"SSL_CERT_FILE=" + cert});
    if (!road.ok()) {
        Terminate(secure);
        return f;
    }
    f.started = true;
    const pid_t desk = road.harness.pid;
    MemoryPeaks peaks(road.service.pid, desk);
    if (shape == InflatingShape::GrpcStream) {
        (void)Run({"openssl", "x509", "-inform", "der", "-in",
                   corvane::GetRootCertificateFilePath(corvane::RunMode::Embedded), "-out", rootPem});
        std::istringstream result(Run({"curl", "-sS", "--http2", "--proxytunnel", "-x",
                                       "http://127.0.0.1:" + std::to_string(proxyPort), "--cacert", rootPem,
                                       "-H", "content-type: application/grpc", "-H", "te: trailers",
                                       "--data-binary", "@" + requestFile, "--max-time", "600", "-o", "/dev/null",
                                       "-w", "%{http_version} %{http_code} %{size_download}\\n",
                                       "https://127.0.0.1:" + std::to_string(securePort) + "/pkg.Feed/Watch"}));
        std::string version;
        int status = 0;
        uint64_t size = 0;
        f.delivered = (result >> version >> status >> size) && version == "2" && status == 200 && size == f.wireBytes;
    } else {
        const int fd = GzipBodiesClient(proxyPort, origin->port(), f.wireBytes, 600s, 1);
        f.delivered = fd >= 0;
        if (fd >= 0) ::close(fd);
    }
    // The desktop side takes in the rest.
    std::this_thread::sleep_for(10s);
    f.desktopAlive = ::waitpid(desk, nullptr, WNOHANG) == 0;
    f.held = StopHarness(road.harness, [&] { peaks.Stop(); });
    Terminate(secure);
    f.desktopPeakMiB = peaks.desktopPeakMiB();
    f.desktopPrivatePeakMiB = peaks.desktopPrivatePeakMiB();
    f.servicePeakMiB = peaks.servicePeakMiB();
    f.safetyStop = peaks.safetyStop();
    f.serviceAlive = road.serviceAlive();
    return f;
}

std::string InflatingFields(const InflatingFigures& f) {
    const std::string n = InflatingName(f.shape);
    const bool captureOn = f.started && !f.safetyStop && f.desktopAlive && f.desktopPrivatePeakMiB > 0 &&
                           f.desktopPrivatePeakMiB < kDesktopPauseLimitMiB;
    char line[1024];
    std::snprintf(line, sizeof line,
                  " inflating_%s_units=%d inflating_%s_wire_kb=%s inflating_%s_delivered=%d inflating_%s_captured=%llu "
                  "inflating_%s_desktop_body_mib=%s inflating_%s_desktop_peak_mib=%s "
                  "inflating_%s_desktop_private_peak_mib=%s inflating_%s_service_peak_mib=%s "
                  "inflating_%s_capture_on=%d aim_inflating_%s=%s",
                  n.c_str(), f.units, n.c_str(), Fmt(static_cast<double>(f.wireBytes) / 1024, 0).c_str(), n.c_str(),
                  f.delivered ? 1 : 0, n.c_str(), static_cast<unsigned long long>(f.held.captured), n.c_str(),
                  Fmt(static_cast<double>(f.held.bodyBytes) / (1 << 20), 1).c_str(), n.c_str(),
                  Fmt(f.desktopPeakMiB, 0).c_str(), n.c_str(), Fmt(f.desktopPrivatePeakMiB, 0).c_str(), n.c_str(),
                  Fmt(f.servicePeakMiB, 0).c_str(), n.c_str(), captureOn ? 1 : 0, n.c_str(),
                  Aim(captureOn && f.delivered && f.serviceAlive && f.desktopPeakMiB < kSpreadDesktopAimMiB &&
                      f.servicePeakMiB < kSpreadServiceAimMiB));
    return line;
}

std::string InflatingShapesFields(uint16_t proxyPort, const std::string& dir) {
    std::string fields;
    for (InflatingShape shape : {InflatingShape::GrpcStream, InflatingShape::SseGzip, InflatingShape::SseLetter})
        fields += InflatingFields(InflatingLoad(proxyPort, shape, dir));
    return fields;
}

// The WebSocket bombs and the large download, each with a fresh service.
struct BudgetFigures {
    WsBombFigures ws, wsDesktop;
    OneByteFrameFigures oneByte;
    uint64_t spoolDownloadBytes = 0, spoolBudgetBytes = 0, spoolPeakBytes = 0;
    double spoolMibps = 0;
};

BudgetFigures RunBudgetLoads(uint16_t proxyPort, uint16_t bigOriginPort) {
    BudgetFigures f;
    f.ws = WsBombLoad(proxyPort, kWsBombs);
    f.wsDesktop = WsBombLoad(proxyPort, kWsDesktopBombs);
    f.oneByte = OneByteFrameLoad(proxyPort);
    {
        const char* gib = std::getenv("HOSTILE_BENCH_SPOOL_GIB");
        f.spoolDownloadBytes = (gib ? std::strtoull(gib, nullptr, 10) : 16) << 30;
        const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        // The service's own rule: its budget, never past half the free space.
        f.spoolBudgetBytes = std::min(kDefaultSpoolBudget, FreeBytes(folder) / 2);
        Road road(proxyPort, {});
        if (road.ok()) {
            FolderPeak peak(folder);
            f.spoolMibps = BigDownload("http://127.0.0.1:" + std::to_string(bigOriginPort) + "/big/" +
                                           std::to_string(f.spoolDownloadBytes),
                                       "http://127.0.0.1:" + std::to_string(proxyPort), f.spoolDownloadBytes);
            // The handler reads the copy after the last byte went out.
            std::this_thread::sleep_for(2s);
            f.spoolPeakBytes = peak.Stop();
        }
    }
    return f;
}

std::string OneByteFrameFields(const OneByteFrameFigures& f) {
    char line[256];
    std::snprintf(line, sizeof line,
                  " ws_one_byte_frames_sent=%zu ws_one_byte_frames_delivered=%zu ws_one_byte_frames_per_s=%s "
                  "aim_ws_one_byte_frames_all=%s",
                  f.sent, f.delivered, Fmt(f.perSecond, 0).c_str(), Aim(f.sent > 0 && f.delivered == f.sent));
    return line;
}

std::string WsBombFields(const WsBombFigures& ws, const WsBombFigures& desk) {
    const double wsLimitMiB = kDecodedBudgetMiB + kBombHeadroomMiB;
    const double deskLimitMiB = kWsDesktopBombs * kWsKeptFrameMiB + kDesktopHeadroomMiB;
    char line[1024];
    std::snprintf(line, sizeof line,
                  " ws_bombs=%d ws_bomb_inflated_mib=%llu ws_bombs_delivered=%d ws_service_base_mib=%s "
                  "ws_service_peak_mib=%s ws_limit_mib=%s ws_service_alive=%d aim_ws_bomb_rss=%s "
                  "ws_desktop_bombs=%d ws_desktop_bombs_delivered=%d ws_desktop_base_mib=%s ws_desktop_peak_mib=%s "
                  "ws_desktop_private_peak_mib=%s ws_desktop_limit_mib=%s ws_desktop_pause_mib=%s "
                  "ws_desktop_alive=%d ws_desktop_service_peak_mib=%s aim_ws_desktop_rss=%s",
                  kWsBombs, static_cast<unsigned long long>(kWsBombInflatedBytes >> 20), ws.delivered,
                  Fmt(ws.baseMiB, 0).c_str(), Fmt(ws.peakMiB, 0).c_str(), Fmt(wsLimitMiB, 0).c_str(),
                  ws.serviceAlive ? 1 : 0, Aim(!ws.safetyStop && ws.peakMiB > 0 && ws.peakMiB < wsLimitMiB),
                  kWsDesktopBombs, desk.delivered, Fmt(desk.desktopBaseMiB, 0).c_str(),
                  Fmt(desk.desktopPeakMiB, 0).c_str(), Fmt(desk.desktopPrivatePeakMiB, 0).c_str(),
                  Fmt(deskLimitMiB, 0).c_str(), Fmt(kDesktopPauseLimitMiB, 0).c_str(), desk.desktopAlive ? 1 : 0,
                  Fmt(desk.peakMiB, 0).c_str(),
                  Aim(!desk.safetyStop && desk.delivered == kWsDesktopBombs && desk.desktopAlive &&
                      desk.desktopPeakMiB > 0 && desk.desktopPeakMiB < deskLimitMiB &&
                      desk.desktopPrivatePeakMiB < kDesktopPauseLimitMiB));
    return line;
}

std::string BudgetFields(const BudgetFigures& f) {
    char line[1024];
    std::snprintf(line, sizeof line,
                  "%s%s spool_download_gib=%llu spool_download_mibps=%s spool_peak_mib=%s spool_budget_mib=%s "
                  "aim_spool_within_budget=%s",
                  WsBombFields(f.ws, f.wsDesktop).c_str(), OneByteFrameFields(f.oneByte).c_str(),
                  static_cast<unsigned long long>(f.spoolDownloadBytes >> 30), Fmt(f.spoolMibps, 0).c_str(),
                  Fmt(static_cast<double>(f.spoolPeakBytes) / (1 << 20), 0).c_str(),
                  Fmt(static_cast<double>(f.spoolBudgetBytes) / (1 << 20), 0).c_str(),
                  Aim(f.spoolMibps > 0 && f.spoolPeakBytes <= f.spoolBudgetBytes));
    return line;
}

// --- Small events ------------------------------------------------------------

double EventsPerSecond(const Fetch& f) { return f.complete && f.ms > 0 ? kSmallEvents / (f.ms / 1000) : 0; }

// The stream of small events three times straight from the origin and three
// times through the capture with the desktop side taking every event; the
// median of each, as fields of a line.
std::string SmallEventsLine(uint16_t proxyPort, const HostileOrigin& hostile) {
    std::vector<double> direct, captured;
    bool complete = true;
    for (int round = 0; round < 3; ++round) {
        const Fetch f = ProxyGet(hostile.port(), hostile.port(), "/events", 60s);
        complete = complete && f.complete && f.bodyBytes == hostile.eventsBytes();
        direct.push_back(EventsPerSecond(f));
    }
    {
        Road road(proxyPort, {});
        for (int round = 0; road.ok() && round < 3; ++round) {
            const Fetch f = ProxyGet(proxyPort, hostile.port(), "/events", 120s);
            complete = complete && f.complete && f.bodyBytes == hostile.eventsBytes();
            captured.push_back(EventsPerSecond(f));
            if (!complete) break;
        }
        complete = complete && road.ok() && road.serviceAlive();
    }
    const double directRate = Median(direct), capturedRate = captured.empty() ? 0 : Median(captured);
    char line[512];
    std::snprintf(line, sizeof line,
                  "hostile_bench small_events=%d small_events_complete=%d small_events_direct_per_s=%s "
                  "small_events_captured_per_s=%s small_events_aim_per_s=%s aim_small_events=%s",
                  kSmallEvents, complete ? 1 : 0, Fmt(directRate, 0).c_str(), Fmt(capturedRate, 0).c_str(),
                  Fmt(kSmallEventsAimPerSecond, 0).c_str(),
                  Aim(complete && capturedRate >= kSmallEventsAimPerSecond));
    return line;
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    // Two thousand slow clients, the proxy's side of each and the loads:
    // more descriptors than the default, for this process and the service
    // it starts.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 65536));
    ::setrlimit(RLIMIT_NOFILE, &files);
    const int seconds = std::getenv("HOSTILE_BENCH_SECONDS") ? std::atoi(std::getenv("HOSTILE_BENCH_SECONDS")) : 5;
    // HOSTILE_BENCH_LOADS=silent: the clean figure and the silent-origin line
    // alone, for rounds of the one load without the rest's many minutes.
    const char* loads = std::getenv("HOSTILE_BENCH_LOADS");
    const bool silentOnly = loads != nullptr && std::string(loads) == "silent";
    // HOSTILE_BENCH_LOADS=events: the small-event line alone;
    // HOSTILE_BENCH_LOADS=wsbombs: the WebSocket bomb fields alone.
    const bool eventsOnly = loads != nullptr && std::string(loads) == "events";
    const bool wsBombsOnly = loads != nullptr && std::string(loads) == "wsbombs";
    const bool endlessLineOnly = loads != nullptr && std::string(loads) == "endless";
    // HOSTILE_BENCH_LOADS=kept: the many-finished-messages fields alone;
    // =day: the developer's day alone (its bundle reloads, then in a run of
    // its own the hot-reload WebSocket).
    const bool keptOnly = loads != nullptr && std::string(loads) == "kept";
    const bool dayOnly = loads != nullptr && std::string(loads) == "day";
    // =spread: the spread shapes of the kept-inflated fields alone.
    const bool spreadOnly = loads != nullptr && std::string(loads) == "spread";
    // =keptws: the 256 WebSocket connections of the kept-inflated fields
    // alone (text and binary), for rounds on the service's memory.
    const bool keptWsOnly = loads != nullptr && std::string(loads) == "keptws";
    // =inflating: the gRPC and event-stream bombs spread over messages alone.
    const bool inflatingOnly = loads != nullptr && std::string(loads) == "inflating";

    const std::string dir = UseRunFoldersUnderTemp("hostile-bench");
    if (dir.empty()) return 1;
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::unsetenv(name);

    const uint16_t proxyPort = FreePort();
    if (!corvane::Registry::ForHive(corvane::Hive::CurrentUser)
             .Set("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort", corvane::RegistryValue::Dword(proxyPort))
             .ok()) {
        std::fprintf(stderr, "hostile_bench: cannot set the proxy port\n");
        return 1;
    }
    corvane::test::LoopbackHttpServer origin;
    HostileOrigin hostile;
    if (hostile.port() == 0 || hostile.bombBytes() == 0) {
        std::fprintf(stderr, "hostile_bench: the hostile origin did not start\n");
        return 1;
    }
    const std::string originUrl = "http://127.0.0.1:" + std::to_string(origin.port()) + "/bytes/100";
    const std::string script = dir + "/absolute.lua";
    WriteText(script, "wrk.path = \"" + originUrl + "\"\n");
    const std::string proxy = "http://127.0.0.1:" + std::to_string(proxyPort);
    if (eventsOnly || wsBombsOnly || endlessLineOnly || keptOnly || dayOnly || spreadOnly || keptWsOnly ||
        inflatingOnly) {
        if (keptOnly) std::printf("hostile_bench%s\n", KeptShapesFields(proxyPort).c_str());
        if (inflatingOnly) std::printf("hostile_bench%s\n", InflatingShapesFields(proxyPort, dir).c_str());
        if (keptWsOnly)
            std::printf("hostile_bench%s%s\n", KeptShapeFields(KeptShapeLoad(proxyPort, KeptShape::WebSocketText)).c_str(),
                        KeptShapeFields(KeptShapeLoad(proxyPort, KeptShape::WebSocketBinary)).c_str());
        if (spreadOnly)
            std::printf("hostile_bench%s%s\n", KeptShapeFields(KeptShapeLoad(proxyPort, KeptShape::WebSocketSpread)).c_str(),
                        KeptShapeFields(KeptShapeLoad(proxyPort, KeptShape::GzipSpread)).c_str());
        if (dayOnly) {
            const DayFigures day = DeveloperDayLoad(proxyPort, dir);
            std::printf("hostile_bench%s\n", DeveloperDayFields(day, DeveloperDayWebSocketLoad(proxyPort, dir)).c_str());
        }
        if (eventsOnly) std::printf("%s\n", SmallEventsLine(proxyPort, hostile).c_str());
        if (endlessLineOnly)
            std::printf("hostile_bench%s\n", EndlessLineFields(EndlessLineLoad(proxyPort, hostile)).c_str());
        if (wsBombsOnly)
            std::printf("hostile_bench%s%s\n",
                        WsBombFields(WsBombLoad(proxyPort, kWsBombs), WsBombLoad(proxyPort, kWsDesktopBombs)).c_str(),
                        OneByteFrameFields(OneByteFrameLoad(proxyPort)).c_str());
        std::fflush(stdout);
        Run({"rm", "-rf", "--", dir});
        return 0;
    }
    const std::vector<std::string> shortWait = {"CORVANE_IPC_WRITE_GIVE_UP_MS=" + std::to_string(kShortWriteWaitMs)};

    // 1. Well-behaved clients alone, then beside the slow ones.
    double cleanRps = 0, slowRps = 0;
    int slowOpen = 0;
    uint64_t slowDropped = 0;
    {
        Road road(proxyPort, {});
        if (!road.ok()) {
            std::fprintf(stderr, "hostile_bench: the service or the harness did not start\n");
            return 1;
        }
        cleanRps = Wrk(proxy + "/", script, 64, 4, seconds).rps;
        if (!silentOnly) {
            SlowClients slow(proxyPort, origin.port(), kSlowClients);
            std::this_thread::sleep_for(3s);
            slowRps = Wrk(proxy + "/", script, 64, 4, seconds).rps;
            slowOpen = slow.open();
            slowDropped = slow.droppedByProxy();
        }
    }
    if (silentOnly) {
        std::printf("%s\n", SilentOriginLine(proxyPort, proxy, script, seconds, cleanRps).c_str());
        std::fflush(stdout);
        Run({"rm", "-rf", "--", dir});
        return 0;
    }

    // 2. Gzip bombs at once; the service's peak resident memory.
    double bombBaseMiB = 0, bombPeakMiB = 0;
    int bombsDone = 0;
    bool bombSafetyStop = false, bombServiceAlive = false;
    {
        Road road(proxyPort, {});
        if (road.ok()) {
            MemoryPeaks peaks(road.service.pid, 0);
            bombBaseMiB = peaks.serviceBaseMiB();
            std::vector<std::thread> clients;
            std::atomic<int> done{0};
            for (int i = 0; i < kBombs; ++i)
                clients.emplace_back([&] {
                    Fetch f = ProxyGet(proxyPort, hostile.port(), "/bomb", 90s);
                    if (f.complete && f.status == 200) ++done;
                });
            for (auto& t : clients) t.join();
            // What the service still decodes after the last byte went out.
            std::this_thread::sleep_for(3s);
            peaks.Stop();
            bombSafetyStop = peaks.safetyStop();
            bombPeakMiB = peaks.servicePeakMiB();
            bombsDone = done;
            bombServiceAlive = road.serviceAlive();
        }
    }

    // 3. Server-sent events with 16 MiB lines.
    double sseMBps = 0;
    bool sseComplete = false;
    {
        Road road(proxyPort, {});
        if (road.ok()) {
            std::vector<double> rates;
            for (int round = 0; round < 3; ++round) {
                Fetch f = ProxyGet(proxyPort, hostile.port(), "/sse", 120s);
                sseComplete = f.complete && f.bodyBytes == hostile.sseBytes();
                rates.push_back(f.ms > 0 ? static_cast<double>(f.bodyBytes) / 1e6 / (f.ms / 1000) : 0);
                if (!sseComplete || f.ms > 20000) break;  // one slow round says enough
            }
            sseMBps = Median(rates);
        }
    }

    // 4. The desktop reader stopped while traffic goes on.
    double stallMaxMs = 0, stallLimitMs = 0;
    uint64_t stallRequests = 0, stallFailed = 0;
    {
        Road road(proxyPort, shortWait);
        if (road.ok()) {
            (void)ProxyGet(proxyPort, origin.port(), "/bytes/100", 10s);
            ::kill(road.harness.pid, SIGSTOP);
            const auto stopped = Clock::now();
            std::atomic<bool> stop{false};
            std::mutex mutex;
            double longest = 0;
            std::vector<Clock::time_point> inFlight(kStallWorkers, Clock::time_point::max());
            std::vector<std::thread> workers;
            for (int w = 0; w < kStallWorkers; ++w)
                workers.emplace_back([&, w] {
                    while (!stop) {
                        {
                            std::lock_guard lock(mutex);
                            inFlight[static_cast<size_t>(w)] = Clock::now();
                        }
                        Fetch f = ProxyGet(proxyPort, hostile.port(), "/small", 200s, &stop);
                        {
                            std::lock_guard lock(mutex);
                            inFlight[static_cast<size_t>(w)] = Clock::time_point::max();
                            if (stop && !f.complete) break;  // cut short by the end of the load, not finished
                            longest = std::max(longest, f.ms);
                            ++stallRequests;
                            if (!f.complete || f.status != 200) ++stallFailed;
                        }
                        std::this_thread::sleep_for(kStallPause);
                    }
                });
            // Short wait first: when nothing waits longer than it for a
            // while, the service took it. Otherwise the real wait is
            // measured, with a little time past it to see requests move.
            auto worst = [&] {
                std::lock_guard lock(mutex);
                double w = longest;
                for (auto t : inFlight)
                    if (t != Clock::time_point::max()) w = std::max(w, Ms(Clock::now() - t));
                return w;
            };
            const double shortLimit = kShortWriteWaitMs + kStallMarginMs;
            stallLimitMs = kShortWriteWaitMs;
            while (true) {
                std::this_thread::sleep_for(250ms);
                const double elapsed = Ms(Clock::now() - stopped);
                const double w = worst();
                if (w <= shortLimit && elapsed >= 15000) break;
                if (w > shortLimit) stallLimitMs = kRealWriteWaitMs;
                if (elapsed >= kRealWriteWaitMs + 3 * kStallMarginMs) break;
            }
            stallMaxMs = worst();
            stop = true;
            ::kill(road.harness.pid, SIGCONT);
            for (auto& t : workers) t.join();
        }
    }

    // 5. Requests waiting on an origin that never answers; clients that reset.
    const std::string silentLine = SilentOriginLine(proxyPort, proxy, script, seconds, cleanRps);
    const std::string eventsLine =
        SmallEventsLine(proxyPort, hostile) + EndlessLineFields(EndlessLineLoad(proxyPort, hostile));
    // 6 and 7. WebSocket deflate bombs; the spool of a large download.
    const BudgetFigures budgets = RunBudgetLoads(proxyPort, origin.port());
    // 8. Many finished compressed messages per connection, kept by the desktop
    // side; a developer's day of ordinary ones, every one decoded.
    const std::string keptLine = "hostile_bench" + KeptShapesFields(proxyPort) + InflatingShapesFields(proxyPort, dir);
    const DayFigures day = DeveloperDayLoad(proxyPort, dir);
    const std::string dayLine = "hostile_bench" + DeveloperDayFields(day, DeveloperDayWebSocketLoad(proxyPort, dir));

    const double slowRatio = cleanRps > 0 ? slowRps / cleanRps : 0;
    const double bombLimitMiB = kDecodedBudgetMiB + kBombHeadroomMiB;
    std::printf(
        "hostile_bench clean_rps=%s slow_clients=%d slow_clients_open=%d slow_clients_dropped=%llu slow_rps=%s "
        "slow_vs_clean=%s aim_slow_half_clean=%s bombs=%d bomb_gzip_kb=%s bomb_decoded_mib=%llu bombs_completed=%d "
        "bomb_service_base_mib=%s bomb_service_peak_mib=%s bomb_limit_mib=%s bomb_service_alive=%d aim_bomb_rss=%s "
        "sse_line_mib=%zu sse_complete=%d sse_mbps=%s aim_sse_100mbps=%s stall_requests=%llu stall_failed=%llu "
        "stall_max_ms=%s stall_wait_limit_ms=%s aim_stall_single_wait=%s%s\n",
        Fmt(cleanRps, 0).c_str(), kSlowClients, slowOpen, static_cast<unsigned long long>(slowDropped),
        Fmt(slowRps, 0).c_str(), Fmt(slowRatio, 2).c_str(), Aim(slowRatio >= 0.5), kBombs,
        Fmt(static_cast<double>(hostile.bombBytes()) / 1024, 0).c_str(),
        static_cast<unsigned long long>(kBombDecodedBytes >> 20), bombsDone, Fmt(bombBaseMiB, 0).c_str(),
        Fmt(bombPeakMiB, 0).c_str(), Fmt(bombLimitMiB, 0).c_str(), bombServiceAlive ? 1 : 0,
        Aim(!bombSafetyStop && bombPeakMiB > 0 && bombPeakMiB < bombLimitMiB), kSseLineBytes >> 20,
        sseComplete ? 1 : 0, Fmt(sseMBps, 0).c_str(), Aim(sseComplete && sseMBps >= kSseAimMBps),
        static_cast<unsigned long long>(stallRequests), static_cast<unsigned long long>(stallFailed),
        Fmt(stallMaxMs, 0).c_str(), Fmt(stallLimitMs, 0).c_str(),
        Aim(stallRequests > 0 && stallMaxMs <= stallLimitMs + kStallMarginMs), BudgetFields(budgets).c_str());
    std::printf("%s\n", silentLine.c_str());
    std::printf("%s\n", eventsLine.c_str());
    std::printf("%s\n", keptLine.c_str());
    std::printf("%s\n", dayLine.c_str());
    std::fflush(stdout);
    Run({"rm", "-rf", "--", dir});
    return 0;
}
