#include "Http2Origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/h2ws/Http2TestPeer.h"

namespace corvane::kit::test {
namespace {

constexpr int kIoTimeoutMs = 20000;

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

Http2Origin::Http2Origin(std::shared_ptr<tls::TlsServerContext> context, std::shared_ptr<const tls::LeafCertificate> leaf)
    : context_(std::move(context)), leaf_(std::move(leaf)) {
    listen_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_.get(), 64) != 0 ||
        ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{listen_.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (fd.valid()) workers_.emplace_back([this, f = std::move(fd)]() mutable { Serve(std::move(f)); });
        }
    });
}

Http2Origin::~Http2Origin() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& w : workers_) w.join();
}

std::multiset<std::string> Http2Origin::requests() {
    std::scoped_lock lock(mutex_);
    return requests_;
}

void Http2Origin::Serve(UniqueFd fd) {
    std::unique_ptr<tls::TlsServerSession> tls;
    if (context_ && leaf_) {
        auto made = tls::TlsServerSession::Create(context_, leaf_, {"h2"});
        if (!made) return;
        tls = std::move(made).value();
    }
    TestPeer server(TestPeer::Role::Server, {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}});
    server.onEnd = [&](TestPeer& s, int32_t id, Exchange& e) {
        std::string path = Find(e.headers, ":path");
        {
            std::string trailers;
            for (const auto& [n, v] : e.trailers) trailers += n + "=" + v + ";";
            std::scoped_lock lock(mutex_);
            requests_.insert(path + " " + std::to_string(e.body.size()) + " " + trailers);
        }
        if (path == "/reset") {
            nghttp2_submit_rst_stream(s.session(), NGHTTP2_FLAG_NONE, id, NGHTTP2_ENHANCE_YOUR_CALM);
            return;
        }
        Headers trailers;
        if (path == "/trailers") trailers = {{"grpc-status", "0"}};
        std::string body = path.rfind("/big/", 0) == 0 ? Pattern(std::stoul(path.substr(5)), 'b') : e.body + path;
        s.Respond(id, {{":status", "200"}, {"content-type", "application/octet-stream"}}, body, trailers);
    };
    auto flush = [&] {
        std::string out = server.Drain();
        if (!tls) return SendAll(fd.get(), out);
        if (!out.empty() && !tls->WritePlaintext(out)) return false;
        return SendAll(fd.get(), tls->TakeCiphertext());
    };
    char buf[65536];
    bool greeted = false;
    while (!stop_) {
        if (!flush()) return;
        if (!greeted && !tls) {
            greeted = true;
            ++greeted_;
        }
        if (!nghttp2_session_want_read(server.session()) && !nghttp2_session_want_write(server.session())) return;
        pollfd p{fd.get(), POLLIN, 0};
        int ready = ::poll(&p, 1, kIoTimeoutMs);
        if (ready <= 0) return;
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0) return;
        std::string_view bytes(buf, static_cast<size_t>(n));
        std::string plain;
        if (tls) {
            if (!tls->FeedCiphertext(bytes)) {
                SendAll(fd.get(), tls->TakeCiphertext());
                return;
            }
            plain = tls->TakePlaintext();
            bytes = plain;
        }
        if (!bytes.empty()) server.Feed(bytes);
    }
}

}  // namespace corvane::kit::test
