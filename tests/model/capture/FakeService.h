#pragma once
// The service's side of the capture road for tests that run in a forked
// child: it creates the IPC objects, waits for the desktop side's gate and
// writes transactions with the engine's own sender. Children report through
// their exit code and through one-byte messages on pipes.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/HttpTransactionSender.h"
#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "platform/base/Clock.h"
#include "support/TestSupport.h"

namespace corvane::test {

using namespace std::chrono_literals;

struct Exchange {
    std::string method;
    std::string url;
    std::string requestBody;
    std::string status;
    std::string responseBody;
};

inline std::string Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return s;
}

inline std::string RequestHead(const Exchange& e) {
    return e.method + " " + e.url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
           std::to_string(e.requestBody.size()) + "\r\n\r\n";
}

inline std::string ResponseHead(const Exchange& e) {
    return "HTTP/1.1 " + e.status + " X\r\nContent-Length: " + std::to_string(e.responseBody.size()) + "\r\n\r\n";
}

// Writes each exchange as the engine does (head, body parts, response head,
// body parts), numbering from `firstId`, from a thread other than the one
// that connected. Times are on the live counter, as the engine's are, so a
// desktop side that cleared its session before keeps every transaction; they
// grow with the id.
inline bool SendExchanges(IPCControllerClient& engine, const std::vector<Exchange>& exchanges, uint32_t firstId) {
    bool ok = true;
    const int64_t now = PerformanceCounterMs();
    std::thread writer([&] {
        HttpTransactionSender sender(engine);
        uint32_t id = firstId;
        for (const Exchange& e : exchanges) {
            const int64_t t = now + int64_t{id - firstId} * 100;
            NewRequestMessage request;
            request.Key.Id = id;
            request.Key.Timings.sendStart = t;
            request.IsClient = 1;
            request.App = "curl";
            request.Url = e.url;
            request.HeaderText = RequestHead(e);
            request.ContentSizeRaw = request.ContentSizeUnzip = static_cast<uint32_t>(e.requestBody.size());
            request.ProtocolVersion = 11;
            ok = ok && sender.SendNewRequestMessage(request);
            if (!e.requestBody.empty())
                ok = ok && sender.SendRequestDataMessages(id, 0, reinterpret_cast<const uint8_t*>(e.requestBody.data()),
                                                          e.requestBody.size(), t + 1);
            ResponseMessage response;
            response.Key.Id = id;
            response.Key.Timings.sendStart = t;
            response.Key.Timings.recvEnd = t + 50;
            response.StatusCode = e.status;
            response.HeaderText = ResponseHead(e);
            response.ContentSizeRaw = response.ContentSizeUnzip = static_cast<uint32_t>(e.responseBody.size());
            ok = ok && sender.SendResponseMessage(response);
            if (!e.responseBody.empty())
                ok = ok && sender.SendResponseDataMessages(
                               id, reinterpret_cast<const uint8_t*>(e.responseBody.data()), e.responseBody.size(), t + 40);
            ++id;
        }
    });
    writer.join();
    return ok;
}

// The service's Settings reader: keeps the one Settings slot free as the
// real service does, and counts the documents that decode with their request
// block.
class SettingsCollector final : public IIPCObserver {
public:
    void OnMessage(IpcBuffer& message) override {
        auto d = DecodeSettingsDocument(message.data(), message.size());
        if (d.ok() && d.value.Block.Present && !d.value.Xml.empty()) ++documents;
    }
    std::atomic<int> documents{0};
};

// The service's EngineCommand reader: keeps the one command slot free.
class CommandCollector final : public IIPCObserver {
public:
    void OnMessage(IpcBuffer& message) override {
        if (DecodeEngineCommand(message.data(), message.size()).ok()) ++commands;
    }
    std::atomic<int> commands{0};
};

inline bool GateHeld(IPCControllerClient& engine) { return engine.gate().Test() == GateState::HeldByOther; }

// Every slot of the transaction ring has been read: a service that stops now
// takes nothing unread with it (the next run's takeover frees every slot).
inline bool TransactionRingDrained(IPCControllerClient& engine) {
    IpcChannel& ring = engine.channel(kIpcHttpTransactionClient);
    for (uint32_t i = 0; i < ring.capacity(); ++i) {
        IpcSlot slot = ring.LocateSlot(i);
        if (!slot.data || std::atomic_ref<uint32_t>(*slot.state).load() != static_cast<uint32_t>(IpcSlotState::Free))
            return false;
    }
    return true;
}

// One-byte messages between the test and its children.
class Pipe {
public:
    Pipe() {
        if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool Send(char c) { return ::write(fds_[1], &c, 1) == 1; }
    // The next byte, or 0 when none came within the limit.
    char Receive(std::chrono::milliseconds limit = 30s) {
        pollfd p{fds_[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return 0;
        char c = 0;
        return ::read(fds_[0], &c, 1) == 1 ? c : 0;
    }

private:
    int fds_[2] = {-1, -1};
};

inline pid_t ForkChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

// Exit code of a child, -1 when it died of a signal or had to be killed.
inline int WaitChild(pid_t pid, std::chrono::milliseconds limit = 30s) {
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace corvane::test
