#pragma once
// Serves MCP lines to local clients of this user over an AF_UNIX stream
// socket in a user-only folder. Every accepted peer is checked with
// SO_PEERCRED; at most kMcpMaxConnections are served at once, each by a
// thread of its own that handles its client's lines one after another. A
// served client is greeted with one byte, kMcpGreeting, so a client can tell
// "served" from "waiting in the backlog". The transport never looks inside a
// line: the request sink decides everything.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/UniqueFd.h"

namespace corvane {

constexpr int kMcpMaxConnections = 16;
constexpr char kMcpGreeting = 'R';
constexpr size_t kMcpReadBufferBytes = 65536;

enum class McpPipeState : int32_t { Stopped = 0, Starting = 1, Listening = 2, Failed = 3, Stopping = 4 };

// What the sink keeps per connection (the protocol state of one client).
class McpPipeConnection {
public:
    virtual ~McpPipeConnection() = default;
};

class McpPipeRequestSink {
public:
    virtual ~McpPipeRequestSink() = default;
    // A new client was accepted; null refuses it.
    virtual std::shared_ptr<McpPipeConnection> OpenConnection() = 0;
    // One complete line of `connection`; the reply without line ending, or
    // empty when nothing is to be written. May block.
    virtual std::string HandleRequestLine(const std::shared_ptr<McpPipeConnection>& connection,
                                          const std::string& line) = 0;
};

class McpPipeServer {
public:
    McpPipeServer(McpPipeRequestSink* sink, std::string socketPath);
    ~McpPipeServer();
    McpPipeServer(const McpPipeServer&) = delete;
    McpPipeServer& operator=(const McpPipeServer&) = delete;

    // True when listening (also when it already was).
    bool Start();
    // Wakes every wait of every thread, joins them all; state Stopped after.
    void Stop();

    McpPipeState GetState() const;
    // errno value of the last failure, 0 when none; kept over Stop, cleared by Start.
    uint32_t GetLastError() const;
    std::string GetLastErrorText() const;
    int ActiveConnections() const { return active_.load(); }
    const std::string& SocketPath() const { return path_; }

private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void Fail(uint32_t error, std::string text);
    int BindListener(UniqueFd& out, std::string& text);
    void AcceptLoop();
    void ServeConnection(UniqueFd fd, Connection* self);
    bool WriteAll(int fd, const std::string& bytes);
    void ReapConnections(bool all);
    void Signal(int eventFd);

    McpPipeRequestSink* sink_;
    std::string path_;
    UniqueFd stopEvent_;
    UniqueFd wakeEvent_;
    UniqueFd listener_;
    bool bound_ = false;
    std::thread acceptor_;
    std::list<std::unique_ptr<Connection>> connections_;  // acceptor and Stop only
    std::atomic<int> active_{0};
    std::atomic<bool> stopping_{false};

    mutable std::mutex lock_;
    McpPipeState state_ = McpPipeState::Stopped;
    uint32_t lastError_ = 0;
    std::string lastErrorText_;
};

}  // namespace corvane
