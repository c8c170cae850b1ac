#pragma once
// A local port that leads through an explicit proxy: every connection it
// accepts is carried by a CONNECT to a fixed target and then relayed byte for
// byte. It lets clients without proxy support (nghttp, h2load, a WebSocket
// client) reach a server through the capture kit or another proxy.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace corvane::kit::test {

class ConnectShim {
public:
    // `target` is the CONNECT authority ("localhost:8443").
    ConnectShim(uint16_t proxyPort, std::string target);
    ~ConnectShim();
    ConnectShim(const ConnectShim&) = delete;
    ConnectShim& operator=(const ConnectShim&) = delete;

    uint16_t port() const { return port_; }

private:
    void AcceptLoop();
    void Relay(UniqueFd client);

    uint16_t proxyPort_;
    std::string target_;
    UniqueFd listen_;
    UniqueFd stop_;
    uint16_t port_ = 0;
    std::thread acceptThread_;
    std::mutex mutex_;
    std::vector<std::thread> relays_;
};

}  // namespace corvane::kit::test
