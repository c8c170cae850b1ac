#include "platform/capturekit/ClientProcessFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

bool ProcessHasSocket(uint32_t pid, uint64_t inode) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/fd", pid);
    DIR* dir = ::opendir(path);
    if (!dir) return false;
    char wantedText[48];
    int wantedLength = std::snprintf(wantedText, sizeof wantedText, "socket:[%llu]", static_cast<unsigned long long>(inode));
    std::string_view wanted(wantedText, static_cast<size_t>(wantedLength));
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char target[64];
        ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
        if (n > 0 && static_cast<size_t>(n) == wanted.size() && std::memcmp(target, wanted.data(), wanted.size()) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::optional<uint32_t> ClientProcessFinder::Find(const sockaddr* local, const sockaddr* remote) {
    std::optional<uint64_t> inode = FindSocketInodeByDiag(local, remote);
    if (!inode) inode = FindTcpSocketInode(local, remote);
    if (!inode) return std::nullopt;
    std::deque<uint32_t> candidates;
    {
        std::scoped_lock lock(mutex_);
        candidates = recent_;
    }
    std::optional<uint32_t> owner;
    for (uint32_t pid : candidates) {
        if (ProcessHasSocket(pid, *inode)) {
            owner = pid;
            break;
        }
    }
    if (!owner) owner = FindSocketInodeOwner(*inode);
    if (!owner) return std::nullopt;
    std::scoped_lock lock(mutex_);
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if (*it == *owner) {
            recent_.erase(it);
            break;
        }
    }
    recent_.push_front(*owner);
    if (recent_.size() > kRecentOwners) recent_.pop_back();
    return owner;
}

}  // namespace corvane::kit
