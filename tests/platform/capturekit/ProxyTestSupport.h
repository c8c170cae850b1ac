#pragma once
// Pieces the proxy tests share: a handler that records every event per
// connection and lets a test choose verdicts and answers, a raw socket
// client and a way to run curl with a fixed argv.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capturekit/CaptureKit.h"
#include "support/TestSupport.h"

namespace corvane::kit::test {

class RecordingHandler : public nfapi::NF_EventHandler, public ProtocolFilters::PFEventsDefault {
public:
    explicit RecordingHandler(CaptureKit& kit) : PFEventsDefault(kit), kit_(kit) {}

    std::function<PartVerdict(EndpointId, KitObject&)> onPart;     // default: flow and deliver
    std::function<KitStatus(EndpointId, KitObject&)> onComplete;   // default: post back
    bool addTlsFilter = false;
    bool addHttp2Filter = false;

    void tcpConnectRequest(EndpointId id, ConnectionInfo&) override { Record(id, "connect-request"); }
    void tcpConnected(EndpointId id, const ConnectionInfo&) override;
    void tcpClosed(EndpointId id, const ConnectionInfo&) override { Record(id, "closed"); }
    PartVerdict dataPartAvailable(EndpointId id, KitObject& object) override;
    KitStatus dataAvailable(EndpointId id, KitObject& object) override;

    std::map<EndpointId, std::vector<std::string>> Events();
    // Connections whose last event so far is "closed", and whether any event came after a close.
    size_t ClosedCount();
    bool EventAfterClose();
    // Waits (bounded) until `count` connections have closed.
    bool WaitClosed(size_t count, int timeoutMs = 10000);

    static std::string Describe(const char* what, KitObject& object);

private:
    void Record(EndpointId id, std::string event);

    CaptureKit& kit_;
    std::mutex mutex_;
    std::map<EndpointId, std::vector<std::string>> events_;
    bool eventAfterClose_ = false;
};

struct ProgramResult {
    int exitCode = -1;
    std::string out;
};

// Runs a program with the given argv (no shell), capturing standard output.
ProgramResult RunProgram(const std::vector<std::string>& argv);

// A program left running in the background (a server), ended with SIGTERM
// and reaped on destruction. `firstLine` is the first line it printed (its
// port, say), read within `timeoutMs`; empty when none came.
class BackgroundProgram {
public:
    BackgroundProgram(const std::vector<std::string>& argv, int timeoutMs = 20000);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    const std::string& firstLine() const { return firstLine_; }

private:
    int pid_ = -1;
    std::string firstLine_;
};

// An origin on loopback that answers every request head with fixed bytes
// (whatever they are, well-formed or not) and counts its connections.
// `closeAfter`: it closes right after answering, reading nothing more;
// otherwise the connection stays open until the origin goes. `afterPause`
// follows the answer a moment later, in a read of its own.
class ScriptedOrigin {
public:
    explicit ScriptedOrigin(std::string answer, bool closeAfter = false, std::string afterPause = {});
    ~ScriptedOrigin();
    ScriptedOrigin(const ScriptedOrigin&) = delete;
    ScriptedOrigin& operator=(const ScriptedOrigin&) = delete;
    uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }
    // The last request head it read.
    std::string lastHead();

private:
    void Serve();

    std::string answer_;
    bool closeAfter_;
    std::string afterPause_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::string lastHead_;
    std::thread thread_;
};

// An origin on loopback that takes every connection and every byte sent to
// it and answers nothing, until a test has it send something on one
// connection. Connections are numbered in the order accepted.
class SilentOrigin {
public:
    SilentOrigin();
    ~SilentOrigin();
    SilentOrigin(const SilentOrigin&) = delete;
    SilentOrigin& operator=(const SilentOrigin&) = delete;
    uint16_t port() const { return port_; }
    size_t accepted();
    // Connections that have sent a whole request head.
    size_t heads();
    // Connections their peer (the proxy) has closed.
    size_t closed();
    // Sends on connection `index`; false when there is none or it failed.
    bool Send(size_t index, const std::string& bytes);

private:
    struct Connection {
        int fd = -1;
        std::string received;
        bool closed = false;
    };
    void Serve();

    int listen_ = -1;
    int stop_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<Connection> connections_;
    std::thread thread_;
};

// Clients that send a byte of `bytes` each second and never finish them (a
// request head, say).
class Trickle {
public:
    Trickle(uint16_t port, size_t count, std::string bytes);
    ~Trickle();
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;
    size_t connected() const { return fds_.size(); }
    // Clients the other end has closed by now.
    size_t closed() const;

private:
    std::string bytes_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A connected TCP socket to 127.0.0.1:port; -1 on failure.
using corvane::test::ConnectLoopback;
bool SendAllBytes(int fd, const std::string& bytes);
// Reads until the peer closes or `timeoutMs` passes without data; `closed` tells which.
std::string ReadUntilClose(int fd, int timeoutMs, bool* closed);
// One connection to the proxy at `port`: sends `bytes`, reads until the
// proxy closes (10 s at most without data) and closes; empty when no
// connection could be made.
std::string ExchangeUntilClose(uint16_t port, const std::string& bytes, bool* closed);

}  // namespace corvane::kit::test
