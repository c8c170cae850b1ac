#include "platform/pipe/McpPipeClient.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

#include "platform/base/Clock.h"
#include "platform/pipe/McpPipeServer.h"

namespace corvane {

namespace {

McpConnectResult Failed(uint32_t error) {
    McpConnectResult r;
    r.error = error;
    return r;
}

}  // namespace

McpConnectResult ConnectMcpSocket(const std::string& path, uint32_t greetingWaitMs) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return Failed(ENAMETOOLONG);
    std::memcpy(addr.sun_path, path.data(), path.size());

    // Someone else's socket at our name gets no request: it could be a
    // squatter collecting what clients send.
    struct stat st {};
    // A folder this user may not enter (another user's) is access refused.
    if (::lstat(path.c_str(), &st) != 0)
        return Failed(errno == EACCES || errno == EPERM ? kMcpErrorAccessDenied : errno);
    if (!S_ISSOCK(st.st_mode)) return Failed(ENOTSOCK);
    if (st.st_uid != ::geteuid()) return Failed(kMcpErrorAccessDenied);

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return Failed(errno);
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return Failed(errno == EACCES ? kMcpErrorAccessDenied : errno);

    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return Failed(errno);
    if (cred.uid != ::geteuid()) return Failed(kMcpErrorAccessDenied);

    const int64_t deadline = PerformanceCounterMs() + greetingWaitMs;
    for (;;) {
        int64_t left = deadline - PerformanceCounterMs();
        if (left < 0) left = 0;
        pollfd p{fd.get(), POLLIN, 0};
        rc = ::poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return Failed(errno);
        if (rc == 0) return Failed(kMcpErrorPipeBusy);
        char greeting = 0;
        ssize_t n = ::recv(fd.get(), &greeting, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failed(errno);
        if (n == 0 || greeting != kMcpGreeting) return Failed(ECONNRESET);
        McpConnectResult ok;
        ok.fd = std::move(fd);
        return ok;
    }
}

}  // namespace corvane
