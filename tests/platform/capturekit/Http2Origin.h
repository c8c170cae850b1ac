#pragma once
// An HTTP/2 origin on loopback for the proxy tests: an nghttp2 server per
// connection, in the clear (h2c, prior knowledge) or over TLS with ALPN "h2".
// "/big/N" answers N bytes, "/trailers" adds the trailer "grpc-status: 0",
// "/reset" resets its stream; any other path echoes the request body
// followed by the path.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/tls/LeafCertificateCache.h"
#include "platform/tls/TlsServerSession.h"

namespace corvane::kit::test {

class Http2Origin {
public:
    // Over TLS when both are given.
    explicit Http2Origin(std::shared_ptr<tls::TlsServerContext> context = nullptr,
                         std::shared_ptr<const tls::LeafCertificate> leaf = nullptr);
    ~Http2Origin();
    Http2Origin(const Http2Origin&) = delete;
    Http2Origin& operator=(const Http2Origin&) = delete;

    uint16_t port() const { return port_; }
    // "path body-size trailers" of every request that ended, order aside.
    std::multiset<std::string> requests();
    // Connections to which the server's SETTINGS went out (it sends them at once).
    int greeted() const { return greeted_.load(); }

private:
    void Serve(UniqueFd fd);

    std::shared_ptr<tls::TlsServerContext> context_;
    std::shared_ptr<const tls::LeafCertificate> leaf_;
    UniqueFd listen_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> greeted_{0};
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::multiset<std::string> requests_;
};

}  // namespace corvane::kit::test
