#include "ui/mcp/McpUiService.h"

#include <algorithm>
#include <chrono>

#include "platform/base/DiagnosticSink.h"
#include "platform/base/Folders.h"
#include "platform/base/ProcessHeap.h"
#include "rules/SettingsStorage.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpTools.h"

namespace corvane {

// One body being written to a file: counted among the running writes while
// it lives, its bytes among theirs.
class BodyWriteMark {
public:
    explicit BodyWriteMark(std::shared_ptr<CMcpUiService::BodyWriteCounts> counts) : counts_(std::move(counts)) {
        counts_->running.fetch_add(1);
    }
    ~BodyWriteMark() {
        counts_->bytes.fetch_sub(bytes_);
        counts_->running.fetch_sub(1);
    }
    BodyWriteMark(const BodyWriteMark&) = delete;
    BodyWriteMark& operator=(const BodyWriteMark&) = delete;
    void Add(uint64_t bytes) {
        bytes_ += bytes;
        counts_->bytes.fetch_add(bytes);
    }
    uint64_t Bytes() const { return bytes_; }

private:
    std::shared_ptr<CMcpUiService::BodyWriteCounts> counts_;
    uint64_t bytes_ = 0;  // the writing thread's alone
};

namespace {

// A socket thread re-reads the clock this often while it waits, so an
// injected clock moved by a test is noticed without a real 30 s wait.
constexpr uint32_t kWaitSliceMs = 20;

// Work off the window's thread passes a whole side through the heap a
// message at a time: what it freed goes back to the system once the work
// has let go of what it took, not kept as the program's own.
McpToolResult GiveHeapBackAfter(McpToolResult result) {
    if (result.offThread)
        result.offThread = [work = std::move(result.offThread)](const McpStopped& stopped) mutable {
            McpToolResult done = work(stopped);
            work = nullptr;
            GiveFreedHeapBack();
            return done;
        };
    return result;
}

}  // namespace

bool IsMcpServerEnabled(const Registry& settings) {
    auto value = settings.Get(kMcpSettingsKey, kMcpEnabledValue);
    if (!value) return false;
    auto dword = value->AsDword();
    return dword && *dword != 0;
}

std::string BuildMcpTimeoutReply(const std::string& line) {
    McpId id;
    if (Result<Json::Value> parsed = ParseMcpJson(line); parsed && parsed.value().isObject()) {
        const Json::Value& root = parsed.value();
        const bool notification = root["jsonrpc"].isString() && root["jsonrpc"].asString() == "2.0" &&
                                  root["method"].isString() && !root.isMember("id");
        if (notification) return {};
        id = McpId::FromRequest(line, root["id"]);
    }
    return BuildJsonRpcError(id, -32603, "Corvane did not answer in time");
}

// ---- McpPendingRequests ----------------------------------------------------

void McpPendingRequests::Accept() {
    std::lock_guard guard(lock_);
    if (!accepting_) {
        ++generation_;
        accepting_ = true;
    }
}

void McpPendingRequests::CancelAll() {
    std::lock_guard guard(lock_);
    accepting_ = false;
    for (auto& [raw, record] : set_) {
        record->cancelled = true;
        record->done = true;
    }
    doneChanged_.notify_all();
}

bool McpPendingRequests::IsLive(const McpPendingRequest& r) const {
    return accepting_ && r.generation == generation_ && !r.cancelled && set_.count(const_cast<McpPendingRequest*>(&r)) != 0;
}

size_t McpPendingRequests::LiveCount() const {
    std::lock_guard guard(lock_);
    return set_.size();
}

std::optional<std::string> McpPendingRequests::Submit(const std::shared_ptr<McpServer>& connection,
                                                      const std::string& line, UiDispatcher& ui, const Clock& clock,
                                                      uint32_t waitMs, const std::weak_ptr<McpPendingRequests>& self) {
    if (!connection) return std::nullopt;
    McpPendingRequest* record = nullptr;
    bool toPost = false;
    {
        std::lock_guard guard(lock_);
        if (!accepting_) return std::nullopt;
        auto owned = std::make_unique<McpPendingRequest>();
        owned->owner = this;
        owned->connection = connection;
        owned->request = line;
        owned->generation = generation_;
        record = owned.get();
        set_.emplace(record, std::move(owned));
        // Posted once, with a second reference for the user-interface side.
        if (IsLive(*record)) {
            record->references = 2;
            record->posted = true;
            postedFifo_.push_back(record);
            toPost = true;
        }
    }
    if (!toPost) {
        Release(record, false);
        return std::nullopt;
    }
    // The hand-off time runs from the post, not from when this thread gets
    // to wait.
    const uint32_t start = clock.TickCount();
    // One wake per record; the wake finds its record in the FIFO, so a wake
    // that outlives the service (or a drained record) does nothing.
    bool posted = ui.Post([weak = self] {
        if (auto pending = weak.lock()) pending->ServeNextPosted();
    });
    if (!posted) {
        {
            std::lock_guard guard(lock_);
            postedFifo_.erase(std::remove(postedFifo_.begin(), postedFifo_.end(), record), postedFifo_.end());
        }
        Release(record, true);
        Release(record, false);
        return std::nullopt;
    }

    bool answered = false;
    bool cancelled = false;
    std::string reply;
    McpServer::OffThreadReply rest;
    {
        std::unique_lock lock(lock_);
        while (!record->done) {
            const uint32_t elapsed = clock.TickCount() - start;
            if (elapsed >= waitMs) break;
            doneChanged_.wait_for(lock, std::chrono::milliseconds(std::min(waitMs - elapsed, kWaitSliceMs)));
        }
        answered = record->done;
        if (!answered) {
            // Timed out: whatever the user-interface thread does later is discarded.
            record->cancelled = true;
            record->done = true;
        }
        cancelled = record->cancelled;
        reply = record->reply;
        rest = std::exchange(record->rest, nullptr);
    }
    if (answered && !cancelled && rest) {
        // The record stays held while its work goes on, so a stop reaches it.
        reply = rest([this, record] {
            std::lock_guard guard(lock_);
            return record->cancelled;
        });
        rest = nullptr;
        std::lock_guard guard(lock_);
        cancelled = record->cancelled;
    }
    Release(record, false);
    if (!answered || cancelled) return std::nullopt;
    return reply;
}

bool McpPendingRequests::ServeNextPosted() {
    McpPendingRequest* record = nullptr;
    {
        std::lock_guard guard(lock_);
        if (postedFifo_.empty()) return false;
        record = postedFifo_.front();
        postedFifo_.pop_front();
    }
    ServeOnUiThread(record);
    return true;
}

void McpPendingRequests::DrainPosted() {
    while (ServeNextPosted()) {
    }
}

void McpPendingRequests::ServeOnUiThread(McpPendingRequest* record) {
    if (record == nullptr) return;
    bool serve;
    std::shared_ptr<McpServer> connection;
    std::string request;
    {
        std::lock_guard guard(lock_);
        serve = IsLive(*record) && record->posted;
        if (serve) {
            connection = record->connection;
            request = record->request;
        }
    }
    std::string reply;
    McpServer::OffThreadReply rest;
    if (serve) {
        reply = connection->HandleMessage(request);
        rest = connection->TakeOffThreadReply();
    }
    {
        std::lock_guard guard(lock_);
        if (serve && IsLive(*record)) {
            record->reply = std::move(reply);
            record->rest = std::move(rest);
        }
        record->done = true;
        doneChanged_.notify_all();
    }
    Release(record, true);
}

void McpPendingRequests::Release(McpPendingRequest* record, bool clearPosted) {
    if (record == nullptr) return;
    std::unique_ptr<McpPendingRequest> freed;
    {
        std::lock_guard guard(lock_);
        if (clearPosted) {
            if (!record->posted) return;
            record->posted = false;
        }
        if (--record->references == 0) {
            auto it = set_.find(record);
            if (it != set_.end()) {
                freed = std::move(it->second);
                set_.erase(it);
            }
        }
    }
    // `freed` goes here, outside the lock, with its connection reference.
}

// ---- CMcpUiService ---------------------------------------------------------

CMcpUiService::CMcpUiService(McpSession& session, UiDispatcher& ui, Registry& settings, std::string socketPath,
                             const Clock& clock, uint32_t handOffMs)
    : session_(session),
      ui_(ui),
      settings_(settings),
      clock_(clock),
      handOffMs_(handOffMs),
      bodyFolder_(JoinPath(socketPath.substr(0, socketPath.find_last_of('/') == std::string::npos
                                                     ? 0
                                                     : socketPath.find_last_of('/')),
                           "bodies")),
      pending_(std::make_shared<McpPendingRequests>()),
      pipe_(this, std::move(socketPath)) {
    BuildMcpToolCatalog(tools_);
}

CMcpUiService::~CMcpUiService() {
    // Cancel first so no socket thread sits in its hand-off wait while the
    // stop joins it; drain after, so nothing for a freed record stays queued.
    pending_->CancelAll();
    pipe_.Stop();
    pending_->DrainPosted();
    pending_->CancelAll();
}

bool CMcpUiService::Start() {
    if (pipe_.GetState() == McpPipeState::Listening) return true;
    pending_->Accept();
    if (pipe_.Start()) return true;
    pending_->CancelAll();
    DrainPostedRequests();
    return false;
}

bool CMcpUiService::SetEnabled(bool enabled) {
    // A setting that cannot be written still takes effect for this run.
    (void)settings_.Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(enabled ? 1 : 0));
    if (enabled) return Start();
    pending_->CancelAll();
    pipe_.Stop();
    DrainPostedRequests();
    return true;
}

void CMcpUiService::DrainPostedRequests() { pending_->DrainPosted(); }

std::shared_ptr<McpPipeConnection> CMcpUiService::OpenConnection() {
    auto server = std::make_shared<McpServer>(&tools_, this);
    server->LeaveWorkOffThread(true);
    return server;
}

std::string CMcpUiService::HandleRequestLine(const std::shared_ptr<McpPipeConnection>& connection,
                                             const std::string& line) {
    auto server = std::dynamic_pointer_cast<McpServer>(connection);
    auto reply = pending_->Submit(server, line, ui_, clock_, handOffMs_, pending_);
    if (reply) return *reply;
    // Its client would next hear only that it never negotiated.
    if (server) {
        const Result<Json::Value> parsed = ParseMcpJson(line);
        if (parsed && parsed.value().isObject() && parsed.value()["method"] == "initialize")
            server->NoteInitializeUnanswered();
    }
    return BuildMcpTimeoutReply(line);
}

McpToolResult CMcpUiService::CallTool(const std::string& name, const Json::Value& arguments) {
    toolCalls_.fetch_add(1);
    session_.OnToolCalled();
    auto structured = [](Json::Value v) {
        McpToolResult r;
        r.structuredContent = std::move(v);
        return r;
    };
    auto record = [&] {
        const Json::Value& id = arguments["id"];
        return id.isIntegral() && id.asDouble() >= 0 && id.asDouble() <= 4294967295.0
                   ? session_.FindTransactionById(static_cast<uint32_t>(id.asDouble()))
                   : nullptr;
    };
    if (name == "get_capture_status") return GetCaptureStatus();
    if (name == "list_transactions" || name == "list_endpoints" || name == "get_session_stats") {
        // A side the window would have to inflate whole for its size (a
        // long hot-reload socket: seconds) is sized off it, and the size
        // comes back for the next listing.
        McpToolResult result =
            ListingTool(name, session_.ArrivalOrder(), arguments, [this, alive = std::weak_ptr<const bool>(alive_)](
                                                                      std::vector<McpLearntSize> sizes) {
                ui_.Post([this, alive, sizes = std::move(sizes)]() mutable {
                    if (alive.lock()) KeepLearntSizes(std::move(sizes));
                });
            });
        return GiveHeapBackAfter(std::move(result));
    }
    if (name == "get_transaction") {
        // Counted from now until the write is let go, run or not, so the
        // window says a write is under way for as long as one is.
        auto mark = std::make_shared<BodyWriteMark>(bodyWrites_);
        McpToolResult result = GetTransactionTool(
            record(), arguments,
            [folder = bodyFolder_, mark](uint32_t id, const std::string& side, const McpBodyPieces& pieces) {
                const char* sideName = side == "request" ? "request" : "response";
                LogDiagnostic("Writing transaction %u's %s body to a file for an MCP client.", id, sideName);
                bool writeFailed = false;
                bool whole = true;
                const std::string path = WriteBodyPiecesToTempFile(
                    id, side,
                    [&](const std::function<bool(std::string_view)>& write) {
                        whole = pieces([&](std::string_view piece) {
                            writeFailed = !write(piece);
                            if (!writeFailed) mark->Add(piece.size());
                            return !writeFailed;
                        });
                        return whole;
                    },
                    folder);
                // The pieces stop short without a failed write only at a stop.
                if (!whole && !writeFailed)
                    LogDiagnostic(
                        "The stop cut the write of transaction %u's %s body to a file short after %llu bytes; "
                        "its unfinished file is removed.",
                        id, sideName, static_cast<unsigned long long>(mark->Bytes()));
                return path;
            });
        return GiveHeapBackAfter(std::move(result));
    }
    if (name == "export_as_curl") return ExportAsCurlTool(record(), arguments);
    if (name == "search_transactions") return GiveHeapBackAfter(SearchTransactionsTool(session_.ArrivalOrder(), arguments));
    if (name == "diagnose_capture") {
        McpCaptureDiagnostics diagnostics;
        session_.GetCaptureDiagnostics(diagnostics);
        return structured(DiagnoseCapture(diagnostics));
    }
    return McpToolResult::Failure("tool '" + name + "' is registered but not implemented");
}

McpBodyWrites CMcpUiService::BodyWrites() const {
    McpBodyWrites writes;
    writes.running = bodyWrites_->running.load();
    writes.bytes = bodyWrites_->bytes.load();
    return writes;
}

void CMcpUiService::KeepLearntSizes(std::vector<McpLearntSize> sizes) {
    for (const McpLearntSize& learnt : sizes) {
        // The session may have been cleared, and its ids given again, meanwhile.
        TransactionRecord* record = session_.FindTransactionById(learnt.id);
        if (record != nullptr && record == learnt.record)
            KeepLearntWebSocketSize(*record, learnt.request, learnt.blockCount, learnt.size);
    }
}

McpToolResult CMcpUiService::GetCaptureStatus() {
    const auto& entries = session_.ArrivalOrder();
    uint32_t clients = 0;
    uint32_t servers = 0;
    for (const auto& record : entries) {
        if (!record) continue;  // an empty slot counts in the total only
        if (record->IsClient)
            ++clients;
        else
            ++servers;
    }
    McpToolResult result;
    result.structuredContent["capturing"] = !session_.CapturePaused() && !session_.ServiceGone();
    result.structuredContent["transactionCount"] = Json::UInt64(entries.size());
    result.structuredContent["clientTransactionCount"] = clients;
    result.structuredContent["serverTransactionCount"] = servers;
    return result;
}

const std::vector<std::unique_ptr<TransactionRecord>>& StoreMcpSession::ArrivalOrder() const {
    return store_.Records();
}

TransactionRecord* StoreMcpSession::FindTransactionById(uint32_t id) const { return store_.FindTransactionById(id); }

bool StoreMcpSession::ServiceGone() const { return store_.ServiceGone; }

void StoreMcpSession::GetCaptureDiagnostics(McpCaptureDiagnostics& d) const {
    // Without the service nothing intercepts, whatever it last reported.
    d.serviceGone = store_.ServiceGone;
    if (d.serviceGone) d.serviceGoneRemedy = store_.ServiceGoneRemedy;
    d.capturing = !CapturePaused() && !d.serviceGone;
    d.driverStatus = d.serviceGone ? 0 : store_.DriverState;
    d.sslCertificateInstalled = RootCertificateFileExists();
    d.transactionCount = static_cast<uint32_t>(store_.size());
    d.filteredRequestCount = static_cast<uint32_t>(std::max(0, store_.FilteredOutClient + store_.FilteredOutServer));
    // Undecrypted connections are looked for only where a host says so.
    d.undecryptedDetectionUnavailable = true;
    if (more_) more_(d);
}

}  // namespace corvane
