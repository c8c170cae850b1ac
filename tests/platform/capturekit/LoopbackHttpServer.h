#pragma once
// A small HTTP/1.1 origin server on loopback for the proxy tests and the
// proxy benchmark: keep-alive, one thread per connection, fixed routes.
//   GET /bytes/N        N bytes of a fixed pattern, Content-Length
//   GET /chunked/N      N bytes sent as several chunks
//   GET /coded/C        a text body with Content-Encoding C (gzip, br, zstd, deflate)
//   GET /close/N        N bytes, no length, ended by closing the connection
//   POST /echo          the request body back (Content-Length)
//   POST /sink          the request body's length in decimal, the body dropped
//   GET /big/N          N bytes streamed (Content-Length), for large downloads
// Any other path: 404.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/UniqueFd.h"

namespace corvane::test {

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    uint16_t port() const { return port_; }
    // Requests answered so far.
    uint64_t requests() const { return requests_.load(); }

    // The body a route serves, for comparisons.
    static std::string PatternBytes(uint64_t offset, size_t length);
    static std::string CodedText();
    static std::string Encode(const std::string& plain, const std::string& coding);

private:
    void AcceptLoop();
    void Serve(int fd);

    corvane::UniqueFd listen_;
    corvane::UniqueFd stop_;
    uint16_t port_ = 0;
    std::atomic<uint64_t> requests_{0};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::list<std::thread> workers_;
    std::list<int> openFds_;
};

}  // namespace corvane::test
