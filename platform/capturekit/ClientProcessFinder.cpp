#include "platform/capturekit/ClientProcessFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/process/TcpConnectionOwner.h"

namespace corvane::kit {
namespace {

// Fills the diag id for one address family; false when the pair cannot be
// expressed in it.
bool FillId(int family, const sockaddr* local, const sockaddr* remote, inet_diag_sockid& id) {
    std::memset(&id, 0, sizeof id);
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    auto put = [&](const sockaddr* a, __be16& port, __be32* addr) {
        if (a->sa_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
            port = v4->sin_port;
            if (family == AF_INET) {
                addr[0] = v4->sin_addr.s_addr;
            } else {  // the same pair as a dual-stack socket sees it: ::ffff:a.b.c.d
                addr[2] = htonl(0xffff);
                addr[3] = v4->sin_addr.s_addr;
            }
            return true;
        }
        if (a->sa_family == AF_INET6 && family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
            port = v6->sin6_port;
            std::memcpy(addr, &v6->sin6_addr, 16);
            return true;
        }
        return false;
    };
    return put(local, id.idiag_sport, id.idiag_src) && put(remote, id.idiag_dport, id.idiag_dst);
}

std::optional<uint64_t> Query(int family, const sockaddr* local, const sockaddr* remote) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    if (!FillId(family, local, remote, message.request.id)) return std::nullopt;
    UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd.valid()) return std::nullopt;
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;
    alignas(nlmsghdr) char buffer[8192];
    ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR: no such socket
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        const auto* msg = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (msg->idiag_inode != 0) return msg->idiag_inode;
    }
    return std::nullopt;
}

}  // namespace

std::optional<uint64_t> FindSocketInodeByDiag(const sockaddr* local, const sockaddr* remote) {
    if (auto inode = Query(local->sa_family == AF_INET6 ? AF_INET6 : AF_INET, local, remote)) return inode;
    if (local->sa_family == AF_INET) return Query(AF_INET6, local, remote);
    return std::nullopt;
}

namespace {

// The inode of a "socket:[N]" link text; nullopt for anything else.
std::optional<uint64_t> SocketInodeOfLink(std::string_view link) {
    constexpr std::string_view kPrefix = "socket:[";
    if (link.size() <= kPrefix.size() + 1 || link.substr(0, kPrefix.size()) != kPrefix || link.back() != ']')
        return std::nullopt;
    uint64_t inode = 0;
    for (char c : link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1)) {
        if (c < '0' || c > '9' || inode > (UINT64_MAX - 9) / 10) return std::nullopt;
        inode = inode * 10 + static_cast<uint64_t>(c - '0');
    }
    return inode;
}

bool ParseNumber(const char* text, uint64_t limit, uint64_t& out) {
    if (*text == '\0') return false;
    uint64_t value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        if (value > limit) return false;
    }
    out = value;
    return true;
}

}  // namespace

ClientProcessFinder::ClientProcessFinder(std::string procRoot) : procRoot_(std::move(procRoot)) {}

bool ClientProcessFinder::FdHoldsSocket(uint32_t pid, int fd, uint64_t inode) {
    const std::string path = procRoot_ + "/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char target[64];
    linksRead_.fetch_add(1, std::memory_order_relaxed);
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return false;
    auto held = SocketInodeOfLink(std::string_view(target, static_cast<size_t>(n)));
    return held && *held == inode;
}

bool ClientProcessFinder::Walk(Owner& owner, uint64_t inode, uint64_t begunBefore) {
    std::scoped_lock walking(owner.walkMutex);
    // A walk that ended while this one waited may already have seen the socket.
    std::optional<int> known;
    bool settled = false;
    {
        std::scoped_lock lock(mutex_);
        if (auto it = owner.sockets.find(inode); it != owner.sockets.end()) known = it->second;
        // Begun after the socket existed, that walk saw every socket the
        // table held: without this one it is not there. The clients of a new
        // process arriving together would otherwise each walk a busy owner's
        // table in turn, the last only after all the others.
        settled = owner.lastWholeWalk > begunBefore;
    }
    if (known && FdHoldsSocket(owner.pid, *known, inode)) return true;
    // A socket that walk saw on a descriptor since closed may live on in a
    // copy of it: only a walk can tell.
    if (settled && !known) return false;
    uint64_t number = 0;
    {
        std::scoped_lock lock(mutex_);
        number = ++owner.walksBegun;
    }

    const std::string path = procRoot_ + "/" + std::to_string(owner.pid) + "/fd";
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        std::scoped_lock lock(mutex_);
        owner.sockets.clear();
        owner.descriptors = 0;
        return false;
    }
    std::unordered_map<uint64_t, int> sockets;
    size_t descriptors = 0;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        uint64_t fd = 0;
        if (!ParseNumber(entry->d_name, INT32_MAX, fd)) continue;
        ++descriptors;
        char target[64];
        linksRead_.fetch_add(1, std::memory_order_relaxed);
        ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) continue;
        auto held = SocketInodeOfLink(std::string_view(target, static_cast<size_t>(n)));
        if (!held) continue;
        if (*held == inode) found = true;
        if (sockets.size() < kMaxSocketsPerOwner) sockets.emplace(*held, static_cast<int>(fd));
    }
    ::closedir(dir);
    std::scoped_lock lock(mutex_);
    // A table with more sockets than are kept says nothing about the others.
    if (sockets.size() < kMaxSocketsPerOwner) owner.lastWholeWalk = number;
    owner.sockets = std::move(sockets);
    owner.descriptors = descriptors;
    return found;
}

std::optional<uint32_t> ClientProcessFinder::SearchAll(uint64_t inode, const std::vector<uint32_t>& walked) {
    DIR* processes = ::opendir(procRoot_.c_str());
    if (!processes) return std::nullopt;
    std::vector<uint32_t> pids;
    while (dirent* process = ::readdir(processes)) {
        uint64_t pid = 0;
        if (!ParseNumber(process->d_name, UINT32_MAX, pid)) continue;
        if (std::find(walked.begin(), walked.end(), static_cast<uint32_t>(pid)) != walked.end()) continue;
        pids.push_back(static_cast<uint32_t>(pid));
    }
    ::closedir(processes);
    // Newest first: a client nobody knew yet has mostly just been started (a
    // command-line tool, a test run), so its table comes before those of the
    // long-running processes whose descriptors would otherwise all be read
    // while the connection waits.
    std::sort(pids.begin(), pids.end(), std::greater<>());
    for (uint32_t pid : pids) {
        const std::string path = procRoot_ + "/" + std::to_string(pid) + "/fd";
        DIR* dir = ::opendir(path.c_str());
        if (!dir) continue;  // gone, or not ours to look at
        bool found = false;
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            char target[64];
            linksRead_.fetch_add(1, std::memory_order_relaxed);
            ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
            if (n <= 0 || static_cast<size_t>(n) >= sizeof target) continue;
            auto held = SocketInodeOfLink(std::string_view(target, static_cast<size_t>(n)));
            if (held && *held == inode) {
                found = true;
                break;
            }
        }
        ::closedir(dir);
        if (found) return pid;
    }
    return std::nullopt;
}

void ClientProcessFinder::Remember(uint32_t pid) {
    std::scoped_lock lock(mutex_);
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if ((*it)->pid == pid) {
            std::rotate(recent_.begin(), it, it + 1);
            return;
        }
    }
    auto owner = std::make_shared<Owner>();
    owner->pid = pid;
    recent_.insert(recent_.begin(), std::move(owner));
    if (recent_.size() > kRecentOwners) recent_.pop_back();
}

std::optional<uint32_t> ClientProcessFinder::FindOwnerOfInode(uint64_t inode) {
    struct Candidate {
        std::shared_ptr<Owner> owner;
        std::optional<int> knownFd;
        size_t descriptors;
        uint64_t walksBegun;
    };
    std::vector<Candidate> candidates;
    {
        std::scoped_lock lock(mutex_);
        candidates.reserve(recent_.size());
        for (const auto& owner : recent_) {
            std::optional<int> fd;
            if (auto it = owner->sockets.find(inode); it != owner->sockets.end()) fd = it->second;
            candidates.push_back({owner, fd, owner->descriptors, owner->walksBegun});
        }
    }
    // A socket some walk already saw: one readlink proves it is still there.
    for (const auto& c : candidates) {
        if (c.knownFd && FdHoldsSocket(c.owner->pid, *c.knownFd, inode)) {
            Remember(c.owner->pid);
            return c.owner->pid;
        }
    }
    // A new socket: walk the recent owners, the cheapest tables first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.descriptors < b.descriptors; });
    std::vector<uint32_t> walked;
    for (const auto& c : candidates) {
        if (Walk(*c.owner, inode, c.walksBegun)) {
            Remember(c.owner->pid);
            return c.owner->pid;
        }
        walked.push_back(c.owner->pid);
    }
    // The slow way, one look-up at a time: the clients of a process nobody
    // knew yet arrive together, and the first search makes it a recent owner
    // whose table the others then walk instead of searching everything again.
    std::scoped_lock searching(searchMutex_);
    std::vector<std::pair<std::shared_ptr<Owner>, uint64_t>> newer;
    {
        std::scoped_lock lock(mutex_);
        for (const auto& owner : recent_) {
            bool tried = false;
            for (const auto& c : candidates) tried = tried || c.owner == owner;
            if (!tried) newer.emplace_back(owner, owner->walksBegun);
        }
    }
    for (const auto& [owner, walksBegun] : newer) {
        if (Walk(*owner, inode, walksBegun)) {
            Remember(owner->pid);
            return owner->pid;
        }
        walked.push_back(owner->pid);
    }
    // Tables just walked in vain need no second reading.
    auto owner = SearchAll(inode, walked);
    if (owner) Remember(*owner);
    return owner;
}

std::optional<uint32_t> ClientProcessFinder::Find(const sockaddr* local, const sockaddr* remote) {
    std::optional<uint64_t> inode = FindSocketInodeByDiag(local, remote);
    if (!inode) inode = FindTcpSocketInode(local, remote);
    if (!inode) return std::nullopt;
    return FindOwnerOfInode(*inode);
}

}  // namespace corvane::kit
