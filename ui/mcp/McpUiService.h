#pragma once
// The desktop program's MCP server object. It owns the tool catalogue and the
// socket server and moves every request line from the socket thread that got
// it to the user-interface thread, which owns the session: the line is posted
// through the UiDispatcher and the socket thread waits for the reply up to
// kMcpHandOffMs. A request the user-interface thread did not answer in time,
// or that a stop cancelled, gets the time-out reply and is never run later.
// Work that grows with a body (get_transaction's "toFile") takes what it
// needs on the user-interface thread and goes on, on the socket thread,
// over what it took: the window and the other clients are served meanwhile,
// and a stop ends it at its next step.

#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/pipe/McpPipeServer.h"
#include "platform/registry/Registry.h"
#include "ui/mcp/McpServer.h"
#include "ui/mcp/McpServerDialogModel.h"
#include "ui/mcp/McpSnapshots.h"
#include "ui/mcp/McpToolCatalog.h"
#include "ui/mcp/McpTools.h"
#include "ui/model/TransactionRecord.h"
#include "ui/model/capture/UiDispatcher.h"

namespace corvane {

// Longest a socket thread waits for the user-interface thread.
constexpr uint32_t kMcpHandOffMs = 30000;

inline constexpr char kMcpSettingsKey[] = "Software\\Quorbit\\Corvane\\Settings";
inline constexpr char kMcpEnabledValue[] = "McpServerEnabled";

// What the tools read of the session; the main frame implements it, and so
// does the headless host. User-interface thread only.
class McpSession {
public:
    virtual ~McpSession() = default;
    virtual bool CapturePaused() const = 0;
    // The capture service is gone: nothing is captured, paused or not.
    virtual bool ServiceGone() const { return false; }
    // The store's entries in arrival order; an entry may be empty.
    virtual const std::vector<std::unique_ptr<TransactionRecord>>& ArrivalOrder() const = 0;
    virtual TransactionRecord* FindTransactionById(uint32_t id) const = 0;
    virtual void GetCaptureDiagnostics(McpCaptureDiagnostics& diagnostics) const = 0;
    // After each tool call (the status bar counts them).
    virtual void OnToolCalled() {}
};

class TransactionStore;

// The session of a transaction store, as the main frame and the headless
// host both hold one; `paused` says whether capture is paused.
class StoreMcpSession final : public McpSession {
public:
    StoreMcpSession(TransactionStore& store, std::function<bool()> paused, std::function<void()> toolCalled = {})
        : store_(store), paused_(std::move(paused)), toolCalled_(std::move(toolCalled)) {}
    bool CapturePaused() const override { return paused_ && paused_(); }
    bool ServiceGone() const override;
    const std::vector<std::unique_ptr<TransactionRecord>>& ArrivalOrder() const override;
    TransactionRecord* FindTransactionById(uint32_t id) const override;
    void GetCaptureDiagnostics(McpCaptureDiagnostics& d) const override;
    void OnToolCalled() override {
        if (toolCalled_) toolCalled_();
    }
    // What the host knows beyond the store (the main frame: filter rules,
    // undecrypted hosts), added after the store's figures.
    void SetMoreDiagnostics(std::function<void(McpCaptureDiagnostics&)> more) { more_ = std::move(more); }

private:
    TransactionStore& store_;
    std::function<void(McpCaptureDiagnostics&)> more_;
    std::function<bool()> paused_;
    std::function<void()> toolCalled_;
};

class McpPendingRequests;

struct McpPendingRequest {
    McpPendingRequests* owner = nullptr;
    std::shared_ptr<McpServer> connection;
    std::string request;
    std::string reply;
    bool done = false;  // the record's "done" signal, under the owner's lock
    uint32_t generation = 0;
    int references = 1;
    bool cancelled = false;
    bool posted = false;
    // What the user-interface thread left for the socket thread to finish.
    McpServer::OffThreadReply rest;
};

// The requests in flight, shared by socket threads and the user-interface
// thread. Each record is freed by whichever of its two holders lets go last.
class McpPendingRequests {
public:
    // Starts a new generation when not accepting yet.
    void Accept();
    // Stops accepting and wakes every waiting socket thread.
    void CancelAll();
    // Socket thread: hands `line` over and waits; the reply, or none when the
    // request was not answered (time-out, cancel, refused post).
    std::optional<std::string> Submit(const std::shared_ptr<McpServer>& connection, const std::string& line,
                                      UiDispatcher& ui, const Clock& clock, uint32_t waitMs,
                                      const std::weak_ptr<McpPendingRequests>& self);
    // User-interface thread: serves the oldest posted record (one wake each);
    // false when none was left.
    bool ServeNextPosted();
    // User-interface thread: serves (after a cancel: only releases) every posted record.
    void DrainPosted();
    size_t LiveCount() const;

private:
    bool IsLive(const McpPendingRequest& r) const;
    void ServeOnUiThread(McpPendingRequest* record);
    void Release(McpPendingRequest* record, bool clearPosted);

    mutable std::mutex lock_;
    std::condition_variable doneChanged_;
    std::map<McpPendingRequest*, std::unique_ptr<McpPendingRequest>> set_;
    std::deque<McpPendingRequest*> postedFifo_;
    uint32_t generation_ = 0;
    bool accepting_ = false;
};

// The bodies get_transaction is writing to files off the window's thread
// now, and how many of their bytes are written so far: what the window shows
// while they run.
struct McpBodyWrites {
    uint32_t running = 0;
    uint64_t bytes = 0;
};

bool IsMcpServerEnabled(const Registry& settings);
// The reply for a line nobody answered: nothing for a notification, else
// -32603 "Corvane did not answer in time" with the line's id.
std::string BuildMcpTimeoutReply(const std::string& line);

class CMcpUiService final : public McpToolHandler, public McpPipeRequestSink, public McpServerControl {
public:
    CMcpUiService(McpSession& session, UiDispatcher& ui, Registry& settings, std::string socketPath,
                  const Clock& clock = SystemClock::Instance(), uint32_t handOffMs = kMcpHandOffMs);
    ~CMcpUiService() override;
    CMcpUiService(const CMcpUiService&) = delete;
    CMcpUiService& operator=(const CMcpUiService&) = delete;

    bool Start();
    bool SetEnabled(bool enabled) override;
    bool Enabled() const override { return IsMcpServerEnabled(settings_); }
    void DrainPostedRequests();

    McpToolResult CallTool(const std::string& name, const Json::Value& arguments) override;
    std::shared_ptr<McpPipeConnection> OpenConnection() override;
    std::string HandleRequestLine(const std::shared_ptr<McpPipeConnection>& connection,
                                  const std::string& line) override;

    uint32_t ToolCalls() const { return toolCalls_.load(); }
    McpPipeState PipeState() const override { return pipe_.GetState(); }
    uint32_t PipeLastError() const override { return pipe_.GetLastError(); }
    int ActiveConnections() const override { return pipe_.ActiveConnections(); }
    const McpToolRegistry& Tools() const { return tools_; }

    // The folder get_transaction writes whole bodies to, beside the socket.
    const std::string& BodyFolder() const { return bodyFolder_; }
    // Any thread.
    McpBodyWrites BodyWrites() const;
    // Refuses new requests and stops the work under way at its next step
    // (a body file's write ends short); the stop proper comes with the
    // destructor. For a shutdown that has other things to do first.
    void StopWork() { pending_->CancelAll(); }

private:
    friend class BodyWriteMark;
    McpToolResult GetCaptureStatus();
    // Sizes a listing learnt off the window's thread, put back into their
    // records' caches on the window's thread, where a record is still the
    // one they were taken from with the blocks it had then.
    void KeepLearntSizes(std::vector<McpLearntSize> sizes);

    McpSession& session_;
    UiDispatcher& ui_;
    Registry& settings_;
    const Clock& clock_;
    uint32_t handOffMs_;
    std::string bodyFolder_;
    McpToolRegistry tools_;
    std::shared_ptr<McpPendingRequests> pending_;
    McpPipeServer pipe_;
    std::atomic<uint32_t> toolCalls_{0};
    struct BodyWriteCounts {
        std::atomic<uint32_t> running{0};
        std::atomic<uint64_t> bytes{0};
    };
    // Shared with the writes, which may be let go after the service.
    std::shared_ptr<BodyWriteCounts> bodyWrites_ = std::make_shared<BodyWriteCounts>();
    // Work posted to the window's thread from off it holds this weakly: it
    // does nothing once the service is gone (both go on that thread).
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace corvane
