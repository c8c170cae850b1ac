#pragma once
// The capture engine: receives every event of the capture kit through two
// adapters, tests the capture gate, keeps the connection and session tables,
// hands complete objects to the transaction assembly, runs the engine
// commands and applies settings documents. One instance per process.

#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ipc/IpcController.h"
#include "ipc/IpcRecords.h"
#include "platform/base/Clock.h"
#include "platform/base/Folders.h"
#include "platform/capturekit/CaptureKit.h"
#include "platform/process/ProcessCache.h"
#include "rules/RulesCatalog.h"
#include "rules/SettingsStorage.h"
#include "service/CaptureEngine.h"
#include "service/ConnectionSession.h"
#include "service/EngineAdapters.h"
#include "service/EnginePorts.h"
#include "service/SettingsGate.h"

namespace corvane {

class CertificateStore;
class DriverInstances;

// Guards the connection table, the session map and the process cache. The
// session look-up is also made by code that already holds it, so it is recursive.
using EngineLock = std::recursive_mutex;

// Where the per-transaction file sets go; published whole so the capture
// threads never see half of a change.
struct DumpSettings {
    bool enabled = false;
    std::string folder;
    uid_t ownerUid = 0;  // the files are made as this user
    gid_t ownerGid = 0;
};

struct EngineParts {
    kit::CaptureKit& kit;
    EngineIpc& ipc;
    DriverInstances& drivers;
    RuleSetPort& rules;
    CertificateStore* rootStore = nullptr;
    TransactionAssembly* assembly = nullptr;  // none: captured objects pass unchanged
    const Clock& clock = SystemClock::Instance();
    RunMode mode = RunMode::Embedded;
    ProcessCache::Identify identify = nullptr;  // none: from /proc
};

class NetFilterHelper final : public CaptureEngine {
public:
    explicit NetFilterHelper(EngineParts parts);
    ~NetFilterHelper() override;
    NetFilterHelper(const NetFilterHelper&) = delete;
    NetFilterHelper& operator=(const NetFilterHelper&) = delete;

    bool Start() override { return StartCaptureEngine(); }
    void Stop() override { StopCaptureEngine(); }

    bool StartCaptureEngine();
    void StopCaptureEngine();
    bool IsUiRunning();

    // --- driver and filter events (through the adapters) ---
    void OnTcpConnectRequest(kit::EndpointId id, kit::ConnectionInfo& info);
    void OnTcpConnected(kit::EndpointId id, const kit::ConnectionInfo& info);
    void OnTcpClosed(kit::EndpointId id, const kit::ConnectionInfo& info);
    void OnTcpReceive(kit::EndpointId id);
    void OnTcpSend(kit::EndpointId) {}
    void OnTcpCanReceive(kit::EndpointId) {}
    void OnTcpCanSend(kit::EndpointId id);
    void OnPostSend(kit::EndpointId id);
    void OnFilterEventIgnored() {}
    kit::KitStatus OnDataAvailable(kit::EndpointId id, kit::KitObject& object);
    kit::PartVerdict OnDataPartAvailable(kit::EndpointId id, kit::KitObject& object);

    // --- sessions ---
    ConnectionSession* CreateSession(kit::EndpointId id, uint32_t processId, bool outgoing, bool captured);
    ConnectionSession* FindSession(kit::EndpointId id);
    void ResetSessionTimings(ConnectionSession* session);
    void StampConnectionTime(ConnectionSession* session);
    void StampRequestStart(ConnectionSession* session);
    void StampResponseComplete(ConnectionSession* session);
    uint32_t NextTransactionId() { return ++transactionCounter_; }
    uint32_t NextPacketId() { return ++packetCounter_; }

    // --- engine commands ---
    void RunEngineCommand(const EngineCommand& command);
    void ApplyNetFilterRuleSet(bool uiRunning);
    void CloseBrowserConnections(const std::string& userName);
    std::shared_ptr<const DumpSettings> CurrentDumpSettings() const;

    // --- settings documents ---
    void OnSettingsDocument(const uint8_t* bytes, size_t size);
    // Before a document is saved: an edit of settings.xml made outside the
    // desktop programs is taken up (or, unreadable, kept from being saved
    // over) and the document refused; nothing when the file is as the
    // service left it. Called with the catalog lock and the gate held.
    std::optional<SettingsApplyResult> TakeUpOutsideEdit(uint64_t requested);

    // --- state, for the host and for tests ---
    bool EngineStarted() const { return engineStarted_.load() != 0; }
    bool EngineLive() const { return pfAdapter_.EngineLive(); }
    bool RootCertificateFlag() const { return rootCertificateFlag_.load() != 0; }
    size_t SessionCount();
    size_t ConnectionCount();
    std::optional<ConnectionRecord> FindConnectionRecord(kit::EndpointId id);
    uint64_t CatalogRevision();
    uint64_t CatalogActiveGeneration();
    // What the transaction assembly works with. It is set before the start
    // (it usually needs the engine itself, so it cannot come in with the parts).
    void SetTransactionAssembly(TransactionAssembly* assembly) { parts_.assembly = assembly; }
    kit::CaptureKit& kit() { return parts_.kit; }
    EngineIpc& ipc() { return parts_.ipc; }
    RuleSetPort& rules() { return parts_.rules; }
    const Clock& clock() const { return parts_.clock; }
    NFEventHandler& driverAdapter() { return nfAdapter_; }
    PFEventHandler& filterAdapter() { return pfAdapter_; }

private:
    class SettingsObserver final : public IIPCObserver {
    public:
        explicit SettingsObserver(NetFilterHelper& engine) : engine_(engine) {}
        void OnMessage(IpcBuffer& message) override { engine_.OnSettingsDocument(message.data(), message.size()); }

    private:
        NetFilterHelper& engine_;
    };
    class EngineCommandObserver final : public IIPCObserver {
    public:
        explicit EngineCommandObserver(NetFilterHelper& engine) : engine_(engine) {}
        void OnMessage(IpcBuffer& message) override;

    private:
        NetFilterHelper& engine_;
    };

    bool AbortCaptureEngineStart(bool freeFilters);
    ConnectionRecord NewRecord(kit::EndpointId id, uint32_t processId, bool outgoing, bool captured);
    void SendConnectionNotice(const HttpRequestState& request);
    void AddConnectionFilters(kit::EndpointId id, bool outgoing);
    void RunDumpCommand(uint32_t enable, const std::string& folder);
    SettingsApplyResult ApplySettingsDocument(const uint8_t* bytes, size_t size, bool& answer);

    EngineParts parts_;
    SettingsObserver settingsObserver_{*this};
    EngineCommandObserver engineCommandObserver_{*this};
    EngineLock engineLock_;
    SettingsGate settingsGate_;
    std::mutex catalogMutex_;  // the observer thread owns the catalog; tests read it
    RulesCatalog catalog_;
    // settings.xml as the service last read or wrote it; a file that differs
    // was changed outside the desktop programs. Unset while the file the
    // service started from could not be read.
    SettingsFileStamp settingsStamp_;
    mutable std::mutex dumpMutex_;
    std::shared_ptr<const DumpSettings> dump_;
    std::atomic<uint32_t> engineStarted_{0};
    NFEventHandler nfAdapter_;
    PFEventHandler pfAdapter_;
    std::atomic<uint32_t> transactionCounter_{1};
    std::atomic<uint32_t> packetCounter_{1};
    std::atomic<uint32_t> connectionCounter_{1};
    std::map<kit::EndpointId, std::unique_ptr<ConnectionSession>> sessions_;
    std::map<kit::EndpointId, ConnectionRecord> connections_;
    ProcessCache processCache_;
    std::atomic<uint32_t> rootCertificateFlag_{0};
    bool observersStarted_ = false;
    bool kitUp_ = false;
};

// Reads a kit stream whole as text, ending at its first zero byte; "" for a
// missing or empty stream or one that cannot be read.
std::string ReadStreamToString(kit::KitStream* stream);

// FormatRemoteAddress of a connection's (possibly rewritten) remote address.
std::string FormatRemoteAddress(const kit::ConnectionInfo& info);

}  // namespace corvane
