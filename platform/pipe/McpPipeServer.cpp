#include "platform/pipe/McpPipeServer.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/pipe/McpLineReader.h"
#include "platform/pipe/McpSocketPath.h"

namespace corvane {

namespace {

constexpr int kListenBacklog = 64;

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void Drain(int eventFd) {
    uint64_t value = 0;
    while (::read(eventFd, &value, sizeof value) > 0) {
    }
}

// A socket at `path` that is ours and that nobody accepts on.
bool IsStaleOwnSocket(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) return false;
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) return false;
    int rc;
    do {
        rc = ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    return rc != 0 && errno == ECONNREFUSED;
}

}  // namespace

McpPipeServer::McpPipeServer(McpPipeRequestSink* sink, std::string socketPath)
    : sink_(sink), path_(std::move(socketPath)) {}

McpPipeServer::~McpPipeServer() { Stop(); }

McpPipeState McpPipeServer::GetState() const {
    std::lock_guard guard(lock_);
    return state_;
}

uint32_t McpPipeServer::GetLastError() const {
    std::lock_guard guard(lock_);
    return lastError_;
}

std::string McpPipeServer::GetLastErrorText() const {
    std::lock_guard guard(lock_);
    return lastErrorText_;
}

void McpPipeServer::Fail(uint32_t error, std::string text) {
    std::lock_guard guard(lock_);
    state_ = McpPipeState::Failed;
    lastError_ = error;
    lastErrorText_ = std::move(text);
}

void McpPipeServer::Signal(int eventFd) {
    uint64_t one = 1;
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool McpPipeServer::Start() {
    McpPipeState state = GetState();
    if (state == McpPipeState::Starting || state == McpPipeState::Listening) return true;
    if (state == McpPipeState::Failed || state == McpPipeState::Stopping) Stop();

    {
        std::lock_guard guard(lock_);
        state_ = McpPipeState::Starting;
        lastError_ = 0;
        lastErrorText_.clear();
    }
    // A client that goes away while we write must not end the program.
    ::signal(SIGPIPE, SIG_IGN);

    for (UniqueFd* event : {&stopEvent_, &wakeEvent_}) {
        if (!event->valid()) event->reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!event->valid()) {
            int e = errno;
            Fail(e, std::string("eventfd: ") + std::strerror(e));
            return false;
        }
        Drain(event->get());
    }
    stopping_ = false;

    if (sink_ == nullptr) {
        Fail(EINVAL, "no request sink");
        return false;
    }
    if (Status folder = PrepareUserOnlyFolder(FolderOf(path_)); !folder) {
        Fail(EACCES, folder.error());
        return false;
    }
    std::string text;
    UniqueFd listener;
    if (int e = BindListener(listener, text); e != 0) {
        Fail(e, text);
        return false;
    }
    listener_ = std::move(listener);
    bound_ = true;
    {
        std::lock_guard guard(lock_);
        state_ = McpPipeState::Listening;
    }
    try {
        acceptor_ = std::thread([this] { AcceptLoop(); });
    } catch (const std::system_error& e) {
        listener_.reset();
        ::unlink(path_.c_str());
        bound_ = false;
        Fail(e.code().value(), "cannot start the listener thread");
        return false;
    }
    return true;
}

int McpPipeServer::BindListener(UniqueFd& out, std::string& text) {
    sockaddr_un addr{};
    if (!FillAddress(path_, addr)) {
        text = path_ + ": socket path too long";
        return ENAMETOOLONG;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        int e = errno;
        text = std::string("socket: ") + std::strerror(e);
        return e;
    }
    for (int attempt = 0;; ++attempt) {
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        int e = errno;
        // A socket left by a crashed server of this user is replaced; a live
        // one (another server of this user) or anyone else's file is not.
        if (e == EADDRINUSE && attempt == 0 && IsStaleOwnSocket(path_) && ::unlink(path_.c_str()) == 0) continue;
        text = path_ + ": " + (e == EADDRINUSE ? std::string("another server is listening") : std::strerror(e));
        return e;
    }
    if (::chmod(path_.c_str(), 0600) != 0 || ::listen(fd.get(), kListenBacklog) != 0) {
        int e = errno;
        ::unlink(path_.c_str());
        text = path_ + ": " + std::strerror(e);
        return e;
    }
    out = std::move(fd);
    return 0;
}

void McpPipeServer::AcceptLoop() {
    const uid_t self = ::geteuid();
    for (;;) {
        ReapConnections(false);
        pollfd fds[3] = {{stopEvent_.get(), POLLIN, 0}, {wakeEvent_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        // While every slot is taken, new clients wait in the backlog.
        nfds_t count = active_.load() < kMcpMaxConnections ? 3 : 2;
        int rc = ::poll(fds, count, -1);
        if (rc < 0) {
            int e = errno;
            if (e == EINTR) continue;
            Fail(e, std::string("poll: ") + std::strerror(e));
            break;
        }
        if (fds[0].revents != 0 || stopping_) break;
        if (fds[1].revents != 0) Drain(wakeEvent_.get());
        if (count < 3 || (fds[2].revents & POLLIN) == 0) continue;

        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client.valid()) {
            int e = errno;
            if (e == EAGAIN || e == EINTR || e == ECONNABORTED) continue;
            // Out of descriptors or memory: wait a little instead of spinning.
            pollfd stop{stopEvent_.get(), POLLIN, 0};
            ::poll(&stop, 1, 100);
            continue;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != self) continue;
        if (::send(client.get(), &kMcpGreeting, 1, MSG_NOSIGNAL) != 1) continue;

        auto connection = std::make_unique<Connection>();
        Connection* raw = connection.get();
        active_.fetch_add(1);
        try {
            connection->thread = std::thread(
                [this, raw, fd = client.release()]() mutable { ServeConnection(UniqueFd(fd), raw); });
        } catch (const std::system_error&) {
            active_.fetch_sub(1);
            continue;
        }
        connections_.push_back(std::move(connection));
    }
}

void McpPipeServer::ReapConnections(bool all) {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (all || (*it)->done.load()) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

bool McpPipeServer::WriteAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stopEvent_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
            if (fds[1].revents != 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

void McpPipeServer::ServeConnection(UniqueFd fd, Connection* self) {
    {
        std::shared_ptr<McpPipeConnection> connection = sink_->OpenConnection();
        McpLineReader reader;
        std::vector<char> buffer(kMcpReadBufferBytes);
        bool open = connection != nullptr;
        while (open && !stopping_) {
            pollfd fds[2] = {{fd.get(), POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents != 0) break;
            ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) break;
            if (!reader.Append(buffer.data(), static_cast<size_t>(n))) break;
            while (auto line = reader.PopLine()) {
                if (stopping_) {
                    open = false;
                    break;
                }
                std::string reply = sink_->HandleRequestLine(connection, *line);
                if (reply.empty()) continue;
                reply.push_back('\n');
                if (!WriteAll(fd.get(), reply)) {
                    open = false;
                    break;
                }
            }
        }
    }
    fd.reset();
    active_.fetch_sub(1);
    self->done = true;
    Signal(wakeEvent_.get());
}

void McpPipeServer::Stop() {
    {
        std::lock_guard guard(lock_);
        if (state_ == McpPipeState::Stopped) return;
        state_ = McpPipeState::Stopping;
    }
    stopping_ = true;
    if (stopEvent_.valid()) Signal(stopEvent_.get());
    if (acceptor_.joinable()) acceptor_.join();
    ReapConnections(true);
    listener_.reset();
    if (bound_) ::unlink(path_.c_str());
    bound_ = false;
    std::lock_guard guard(lock_);
    state_ = McpPipeState::Stopped;
}

}  // namespace corvane
