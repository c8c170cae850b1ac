// The redirection against the real kernel: inside a network namespace of its
// own, a stand-in for the kit's listener reads each redirected connection's
// original destination and relays it to the real server over a marked socket.

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "NetworkNamespace.h"
#include "platform/base/UniqueFd.h"
#include "platform/capturekit/driver/DriverCleanup.h"
#include "platform/capturekit/driver/DriverInstance.h"
#include "platform/capturekit/driver/RedirectedSocket.h"
#include "platform/capturekit/driver/RedirectionDriver.h"
#include "support/TestSupport.h"

namespace corvane::kit {
namespace {

using fakes::RunInOwnNetworkNamespace;
using fakes::RunProgram;

constexpr int kIoTimeoutMs = 5000;
constexpr char kServer4[] = "10.77.0.1";
constexpr char kServer6[] = "fd77::1";

SocketAddress MakeAddress(const std::string& ip, uint16_t port) {
    SocketAddress a;
    if (ip.find(':') == std::string::npos) {
        auto& s = reinterpret_cast<sockaddr_in&>(a.storage);
        s.sin_family = AF_INET;
        s.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &s.sin_addr);
        a.length = sizeof(sockaddr_in);
    } else {
        auto& s = reinterpret_cast<sockaddr_in6&>(a.storage);
        s.sin6_family = AF_INET6;
        s.sin6_port = htons(port);
        inet_pton(AF_INET6, ip.c_str(), &s.sin6_addr);
        a.length = sizeof(sockaddr_in6);
    }
    return a;
}

UniqueFd Listen(const std::string& ip, uint16_t port, int type = SOCK_STREAM) {
    SocketAddress a = MakeAddress(ip, port);
    UniqueFd fd(::socket(a.family(), type | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (a.family() == AF_INET6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a.storage), a.length) != 0) return UniqueFd();
    if (type == SOCK_STREAM && ::listen(fd.get(), 16) != 0) return UniqueFd();
    return fd;
}

uint16_t LocalPort(int fd) {
    SocketAddress a;
    a.length = sizeof(a.storage);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a.storage), &a.length);
    return a.port();
}

UniqueFd Connect(const SocketAddress& to, std::optional<uint32_t> mark = std::nullopt) {
    UniqueFd fd(::socket(to.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (mark && !MarkKitSocket(fd.get(), *mark)) return UniqueFd();
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to.storage), to.length) != 0) return UniqueFd();
    return fd;
}

std::string ReadUntilEof(int fd) {
    std::string data;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kIoTimeoutMs) <= 0) return data + "<timeout>";
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) return data;
        data.append(buffer, static_cast<size_t>(n));
    }
}

// Answers each connection with one HTTP response naming the address it was
// reached at, then closes.
class TinyHttpServer {
public:
    explicit TinyHttpServer(std::vector<std::string> ips) {
        for (const auto& ip : ips) {
            listeners_.push_back(Listen(ip, 0));
            ports_.push_back(LocalPort(listeners_.back().get()));
        }
        thread_ = std::thread([this] { Loop(); });
    }
    ~TinyHttpServer() {
        stop_ = true;
        thread_.join();
    }
    bool ok() const {
        for (const auto& l : listeners_)
            if (!l.valid()) return false;
        return true;
    }
    uint16_t port(size_t i) const { return ports_[i]; }

private:
    void Loop() {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (const auto& l : listeners_) fds.push_back({l.get(), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (const auto& p : fds) {
                if (!(p.revents & POLLIN)) continue;
                UniqueFd c(::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC));
                if (!c.valid()) continue;
                std::string request;
                char buffer[1024];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    pollfd r{c.get(), POLLIN, 0};
                    if (::poll(&r, 1, kIoTimeoutMs) <= 0) break;
                    ssize_t n = ::read(c.get(), buffer, sizeof(buffer));
                    if (n <= 0) break;
                    request.append(buffer, static_cast<size_t>(n));
                }
                SocketAddress me;
                me.length = sizeof(me.storage);
                ::getsockname(c.get(), reinterpret_cast<sockaddr*>(&me.storage), &me.length);
                std::string body = "served at " + me.ToString() + "\n";
                std::string response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body;
                (void)!::write(c.get(), response.data(), response.size());
            }
        }
    }

    std::vector<UniqueFd> listeners_;
    std::vector<uint16_t> ports_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Stands in for the kit's transparent listener: loopback on both families,
// one port; redirected connections are relayed to where they meant to go
// over a socket carrying the kit's mark.
class StandInListener {
public:
    struct Seen {
        bool redirected;
        std::string destination;
        std::string client;
    };

    StandInListener() {
        v4_ = Listen("127.0.0.1", 0);
        port_ = LocalPort(v4_.get());
        v6_ = Listen("::1", port_);
        thread_ = std::thread([this] { Loop(); });
    }
    ~StandInListener() {
        stop_ = true;
        thread_.join();
    }
    bool ok() const { return v4_.valid() && v6_.valid(); }
    uint16_t port() const { return port_; }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::string failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    void Loop() {
        while (!stop_) {
            pollfd fds[2] = {{v4_.get(), POLLIN, 0}, {v6_.get(), POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0) continue;
            for (const auto& p : fds)
                if (p.revents & POLLIN) Handle(UniqueFd(::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC)));
        }
    }

    void Handle(UniqueFd client) {
        if (!client.valid()) return;
        auto original = GetOriginalDestination(client.get());
        std::lock_guard lock(mutex_);
        if (!original) {
            failure_ += "original destination: " + original.error() + "\n";
            return;
        }
        seen_.push_back({original.value().redirected, original.value().address.ToString(),
                         original.value().client.ToString()});
        if (!original.value().redirected) {
            static const char kReply[] = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            (void)!::write(client.get(), kReply, sizeof(kReply) - 1);
            return;
        }
        UniqueFd upstream = Connect(original.value().address, kKitSocketMark);
        if (!upstream.valid()) {
            failure_ += "upstream connect to " + original.value().address.ToString() + ": " + std::strerror(errno) + "\n";
            return;
        }
        Relay(client.get(), upstream.get());
    }

    // Copies both ways until both sides have closed.
    static void Relay(int a, int b) {
        bool aOpen = true, bOpen = true;
        char buffer[8192];
        while (aOpen || bOpen) {
            pollfd fds[2] = {{aOpen ? a : -1, POLLIN, 0}, {bOpen ? b : -1, POLLIN, 0}};
            if (::poll(fds, 2, kIoTimeoutMs) <= 0) return;
            for (int i = 0; i < 2; ++i) {
                if (!fds[i].revents) continue;
                int from = i == 0 ? a : b, to = i == 0 ? b : a;
                ssize_t n = ::read(from, buffer, sizeof(buffer));
                if (n > 0) {
                    (void)!::write(to, buffer, static_cast<size_t>(n));
                } else {
                    ::shutdown(to, SHUT_WR);
                    (i == 0 ? aOpen : bOpen) = false;
                }
            }
        }
    }

    UniqueFd v4_, v6_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::string failure_;
    std::thread thread_;
};

std::string HttpGet(const std::string& ip, uint16_t port, std::string* clientEnd = nullptr) {
    UniqueFd fd = Connect(MakeAddress(ip, port));
    if (!fd.valid()) return std::string("<connect failed: ") + std::strerror(errno) + ">";
    if (clientEnd) {
        SocketAddress me;
        me.length = sizeof(me.storage);
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&me.storage), &me.length);
        *clientEnd = me.ToString();
    }
    static const char kRequest[] = "GET / HTTP/1.0\r\nHost: test\r\n\r\n";
    (void)!::write(fd.get(), kRequest, sizeof(kRequest) - 1);
    return ReadUntilEof(fd.get());
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string SetUpAddresses() {
    if (!RunProgram({"ip", "link", "set", "lo", "up"})) return "SKIP: the ip program (iproute2) cannot bring lo up";
    if (!RunProgram({"ip", "addr", "add", std::string(kServer4) + "/32", "dev", "lo"}) ||
        !RunProgram({"ip", "-6", "addr", "add", std::string(kServer6) + "/128", "dev", "lo", "nodad"}))
        return "cannot add the test addresses to lo";
    return {};
}

KitRuleList EngineList(bool running) {
    KitRule all;
    all.protocol = kProtocolTcp;
    all.direction = kDirectionBoth;
    all.filteringFlag = running ? kFilterAndReport : kReportOnly;
    KitRuleList list{all};
    if (running) {
        for (uint16_t port : {80, 443}) {
            KitRule udp;
            udp.protocol = kProtocolUdp;
            udp.direction = kDirectionBoth;
            udp.remotePort = htons(port);
            udp.filteringFlag = kFilterBlock;
            list.push_back(udp);
        }
    }
    for (int32_t protocol : {kProtocolTcp, kProtocolUdp}) {
        KitRule tunnel;
        tunnel.protocol = protocol;
        tunnel.direction = kDirectionBoth;
        tunnel.processName = "openvpn.exe";
        list.push_back(tunnel);
    }
    KitRule loopback6;
    loopback6.protocol = kProtocolTcp;
    loopback6.addressFamily = kFamilyIPv6;
    loopback6.localIpAddress[15] = 1;
    list.push_back(loopback6);
    return list;
}

// Sends one datagram to each port in order; returns which receivers got one.
std::string UdpDelivery(int blockedCandidate, int control, uint16_t blockedPort, uint16_t controlPort) {
    UniqueFd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    for (uint16_t port : {blockedPort, controlPort}) {
        SocketAddress to = MakeAddress(kServer4, port);
        (void)::sendto(sender.get(), "x", 1, 0, reinterpret_cast<sockaddr*>(&to.storage), to.length);
    }
    pollfd c{control, POLLIN, 0};
    if (::poll(&c, 1, kIoTimeoutMs) <= 0) return "control datagram lost";
    char byte;
    (void)::recv(control, &byte, 1, 0);
    // Loopback delivers in order: the first datagram is queued by now if it passed.
    pollfd b{blockedCandidate, POLLIN, 0};
    if (::poll(&b, 1, 0) <= 0) return "blocked";
    (void)::recv(blockedCandidate, &byte, 1, 0);
    return "delivered";
}

#define CHECK_OR_RETURN(cond, what)                                                      \
    do {                                                                                 \
        if (!(cond)) return std::string("line ") + std::to_string(__LINE__) + ": " + (what); \
    } while (0)

std::string RedirectionScenario() {
    if (std::string failure = SetUpAddresses(); !failure.empty()) return failure;
    corvane::test::TempDir dir;
    DriverFiles files{CORVANE_DRIVER_TEMPLATE, dir / "drivers"};
    auto name = GetCurrentDriverInstanceName(files);
    CHECK_OR_RETURN(name.has_value(), "no instance name from the packaged template");

    std::vector<std::string> lines;
    std::mutex linesMutex;
    SpawnNftRunner nft;
    RedirectionDriver driver(nft, {files.installFolder, kKitSocketMark, 10000}, [&](const std::string& l) {
        std::lock_guard lock(linesMutex);
        lines.push_back(l);
    });
    auto logText = [&] {
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    };

    TinyHttpServer server({kServer4, kServer6, "127.0.0.1"});
    StandInListener kit;
    CHECK_OR_RETURN(server.ok() && kit.ok(), "listeners could not be set up");
    const uint16_t port4 = server.port(0), port6 = server.port(1), portLoop = server.port(2);

    // Before registration everything is direct.
    CHECK_OR_RETURN(Contains(HttpGet(kServer4, port4), "served at 10.77.0.1:"), "direct request failed");
    CHECK_OR_RETURN(PrepareDriverInstance(*name, files, driver), "prepare failed:\n" + logText());
    auto tables = driver.ListInstances(5000);
    CHECK_OR_RETURN(tables && tables.value() == std::vector<std::string>{*name}, "the instance table is not listed");
    CHECK_OR_RETURN(Contains(HttpGet(kServer4, port4), "served at"), "request with empty kit chains failed");
    CHECK_OR_RETURN(kit.seen().empty(), "a registered instance without rules redirected");

    // The desktop program's list: TCP goes through the kit's listener.
    int rc = driver.SetRules(*name, kit.port(), EngineList(true));
    CHECK_OR_RETURN(rc == kDriverOk, "SetRules failed: " + logText());
    std::string client4;
    std::string reply4 = HttpGet(kServer4, port4, &client4);
    CHECK_OR_RETURN(Contains(reply4, "served at 10.77.0.1:" + std::to_string(port4)), "redirected IPv4: " + reply4);
    std::string reply6 = HttpGet(kServer6, port6);
    CHECK_OR_RETURN(Contains(reply6, "served at [fd77::1]:" + std::to_string(port6)), "redirected IPv6: " + reply6);
    const std::string curlUrl = "http://10.77.0.1:" + std::to_string(port4) + "/curl";
    bool curlOk = RunProgram({"curl", "-sf", "--max-time", "5", "-o", "/dev/null", curlUrl});
    auto seen = kit.seen();
    CHECK_OR_RETURN(kit.failure().empty(), kit.failure());
    CHECK_OR_RETURN(seen.size() == (curlOk ? 3u : 2u), "the listener saw " + std::to_string(seen.size()));
    CHECK_OR_RETURN(curlOk, "curl without proxy settings failed through the redirection");
    CHECK_OR_RETURN(seen[0].redirected && seen[0].destination == "10.77.0.1:" + std::to_string(port4),
                    "IPv4 original destination " + seen[0].destination);
    CHECK_OR_RETURN(seen[0].client == client4, "client end " + seen[0].client + ", the client's socket says " + client4);
    CHECK_OR_RETURN(seen[1].redirected && seen[1].destination == "[fd77::1]:" + std::to_string(port6),
                    "IPv6 original destination " + seen[1].destination);

    // Loopback is left alone; a client of the listener itself is not "redirected".
    CHECK_OR_RETURN(Contains(HttpGet("127.0.0.1", portLoop), "served at 127.0.0.1"), "loopback request failed");
    CHECK_OR_RETURN(kit.seen().size() == 3, "loopback traffic was redirected");
    (void)HttpGet("127.0.0.1", kit.port());
    seen = kit.seen();
    CHECK_OR_RETURN(seen.size() == 4 && !seen[3].redirected, "an explicit client looked redirected");

    // UDP 443 is blocked while the desktop program runs, and only then.
    UniqueFd udp443 = Listen(kServer4, 443, SOCK_DGRAM);
    UniqueFd udp444 = Listen(kServer4, 444, SOCK_DGRAM);
    CHECK_OR_RETURN(udp443.valid() && udp444.valid(), "UDP receivers");
    std::string udp = UdpDelivery(udp443.get(), udp444.get(), 443, 444);
    CHECK_OR_RETURN(udp == "blocked", "UDP 443 while running: " + udp);
    CHECK_OR_RETURN(driver.SetRules(*name, kit.port(), EngineList(false)) == kDriverOk, "SetRules(closed) failed");
    udp = UdpDelivery(udp443.get(), udp444.get(), 443, 444);
    CHECK_OR_RETURN(udp == "delivered", "UDP 443 after the desktop program closed: " + udp);
    CHECK_OR_RETURN(Contains(HttpGet(kServer4, port4), "served at"), "report-only request failed");
    CHECK_OR_RETURN(kit.seen().size() == 5, "report-only TCP was not redirected");

    // Cleared rules redirect nothing; the table stays.
    CHECK_OR_RETURN(driver.ClearRules(*name) == kDriverOk, "ClearRules failed");
    CHECK_OR_RETURN(Contains(HttpGet(kServer4, port4), "served at"), "request after ClearRules failed");
    CHECK_OR_RETURN(kit.seen().size() == 5, "cleared rules still redirected");

    // A crashed service leaves its table with live rules; the cleanup at the
    // next start removes it and its installed template.
    CHECK_OR_RETURN(driver.SetRules(*name, kit.port(), EngineList(true)) == kDriverOk, "SetRules again failed");
    CleanupContext context{driver, files.installFolder, name, SystemClock::Instance(), SleepMs};
    CHECK_OR_RETURN(CleanUpDriverInstances("", context) == 2u, "cleanup count:\n" + logText());
    tables = driver.ListInstances(5000);
    CHECK_OR_RETURN(tables && tables.value().empty(), "a table survived the cleanup");
    CHECK_OR_RETURN(!std::filesystem::exists(*InstalledDriverPath(files.installFolder, *name)),
                    "the installed template survived the cleanup");
    CHECK_OR_RETURN(Contains(HttpGet(kServer4, port4), "served at"), "request after cleanup failed");
    CHECK_OR_RETURN(kit.seen().size() == 5, "traffic was redirected after the cleanup");
    CHECK_OR_RETURN(driver.Unregister(*name) == kDriverOk, "unregistering an absent instance failed");
    return {};
}

TEST(RedirectionNamespace, RedirectsOutgoingTcpToTheKitListenerAndCleanupLeavesNothing) {
    auto outcome = RunInOwnNetworkNamespace(RedirectionScenario);
    if (outcome.skipped) GTEST_SKIP() << outcome.message;
    EXPECT_EQ(outcome.message, "");
}

TEST(RedirectionNamespace, EveryTranslatedRuleFormIsAcceptedByNft) {
    auto outcome = RunInOwnNetworkNamespace([]() -> std::string {
        corvane::test::TempDir dir;
        DriverFiles files{CORVANE_DRIVER_TEMPLATE, dir / "drivers"};
        std::string logged;
        SpawnNftRunner nft;
        RedirectionDriver driver(nft, {files.installFolder, kKitSocketMark, 10000},
                                 [&](const std::string& l) { logged += l + "\n"; });
        auto name = GetCurrentDriverInstanceName(files);
        CHECK_OR_RETURN(name && PrepareDriverInstance(*name, files, driver), "prepare failed: " + logged);
        KitRuleList forms;
        auto add = [&](int32_t protocol, int32_t direction, uint16_t port, uint32_t flag, int16_t family,
                       std::array<uint8_t, 16> local) {
            KitRule r;
            r.protocol = protocol;
            r.direction = direction;
            r.remotePort = htons(port);
            r.filteringFlag = flag;
            r.addressFamily = family;
            r.localIpAddress = local;
            forms.push_back(r);
        };
        std::array<uint8_t, 16> none{}, v4{10, 0, 0, 5}, v6{};
        v6[0] = 0xfd;
        v6[15] = 7;
        for (int32_t protocol : {0, kProtocolTcp, kProtocolUdp})
            for (int32_t direction : {0, kDirectionIn, kDirectionOut, kDirectionBoth})
                for (uint16_t port : {0, 8443})
                    for (uint32_t flag : {kFilterAllow, kFilterBlock, kFilterAndReport, kReportOnly, kFilterNoData})
                        add(protocol, direction, port, flag, 0, none);
        add(kProtocolTcp, kDirectionBoth, 0, kFilterAllow, kFamilyIPv4, v4);
        add(kProtocolUdp, kDirectionBoth, 53, kFilterBlock, kFamilyIPv6, v6);
        add(0, kDirectionBoth, 0, kFilterAndReport, kFamilyIPv6, none);
        CHECK_OR_RETURN(driver.SetRules(*name, 8866, forms) == kDriverOk, "nft refused a translated form:\n" + logged);
        return {};
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.message;
    EXPECT_EQ(outcome.message, "");
}

bool DropNetAdmin() {
    if (::prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0) != 0) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << (CAP_NET_ADMIN % 32);
    data[CAP_NET_ADMIN / 32].effective &= ~bit;
    data[CAP_NET_ADMIN / 32].permitted &= ~bit;
    data[CAP_NET_ADMIN / 32].inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(RedirectionNamespace, WithoutTheRightToChangeNftablesRegistrationIsRefusedAndLogged) {
    auto outcome = RunInOwnNetworkNamespace([]() -> std::string {
        corvane::test::TempDir dir;
        DriverFiles files{CORVANE_DRIVER_TEMPLATE, dir / "drivers"};
        std::vector<std::string> lines;
        SpawnNftRunner nft;
        RedirectionDriver driver(nft, {files.installFolder, kKitSocketMark, 10000},
                                 [&](const std::string& l) { lines.push_back(l); });
        // Installed while privileged, registered after the right is gone.
        auto name = GetCurrentDriverInstanceName(files);
        CHECK_OR_RETURN(name.has_value(), "no instance name");
        std::filesystem::create_directories(files.installFolder);
        std::filesystem::copy_file(files.packagedPath, *InstalledDriverPath(files.installFolder, *name));
        if (!DropNetAdmin()) return "SKIP: cannot drop CAP_NET_ADMIN here";
        CHECK_OR_RETURN(driver.Register(*name) == kDriverRefused, "registration was not refused");
        CHECK_OR_RETURN(lines.size() == 1 && Contains(lines[0], "Transparent capture is off: nftables refused to "
                                                                "register " + *name),
                        "log: " + (lines.empty() ? std::string("<none>") : lines[0]));
        CHECK_OR_RETURN(Contains(lines[0], "explicit proxy"), "the log line does not say how the kit goes on");
        return {};
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.message;
    EXPECT_EQ(outcome.message, "");
}

TEST(RedirectedSocket, ConnectionWithoutTranslationHasNoOriginalDestination) {
    // Outside any namespace and without conntrack state for it, the kernel
    // has nothing to say about a plain loopback connection (or, with
    // conntrack loaded, says it was not redirected).
    UniqueFd listener = Listen("127.0.0.1", 0);
    ASSERT_TRUE(listener.valid());
    UniqueFd client = Connect(MakeAddress("127.0.0.1", LocalPort(listener.get())));
    ASSERT_TRUE(client.valid());
    UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.valid());
    auto original = GetOriginalDestination(accepted.get());
    if (original) {
        EXPECT_FALSE(original.value().redirected);
    }
    UniqueFd notIp(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_FALSE(GetOriginalDestination(notIp.get()).ok());
}

}  // namespace
}  // namespace corvane::kit
