#pragma once
// What the engine uses of its neighbours, each behind a small interface so the
// whole engine runs in tests on the fake kit, a fake channel and a fake rule
// runtime: the IPC side (gate, sends, observers), the published rule set, and
// the transaction assembly that complete objects are handed to.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/capturekit/CaptureKit.h"

namespace corvane {

class IIPCObserver;
class IpcMessageSink;
class RulesCatalog;
class RuleSetSnapshot;
struct ConnectionSession;

class EngineIpc {
public:
    virtual ~EngineIpc() = default;
    // The capture gate, tested afresh on every call: true while a desktop
    // program holds it.
    virtual bool IsUiRunning() = 0;
    // The account of the process that holds the gate, when one does.
    virtual std::optional<uid_t> GateHolderUid() = 0;
    // The service's client slots of the outgoing channels.
    virtual IpcMessageSink& Sink() = 0;
    virtual bool HasSettingsResultChannel() = 0;
    virtual void StartObserver(const std::string& channelName, IIPCObserver& observer) = 0;
    // Ends every reader thread; no observer runs once it returns.
    virtual void StopObservers() = 0;
};

// The published rule set as the engine and the settings apply use it.
class RuleSetPort {
public:
    // A prepared snapshot: opaque to the engine except for its identity.
    struct Prepared {
        std::shared_ptr<const void> snapshot;
        std::string profileId;
        uint64_t generation = 0;
    };
    struct Published {
        std::string profileId;
        uint64_t generation = 0;
    };

    virtual ~RuleSetPort() = default;
    virtual bool PrepareSnapshot(const RulesCatalog& catalog, Prepared& out) = 0;
    virtual bool PublishSnapshot(const Prepared& prepared) = 0;
    virtual std::optional<Published> CurrentSnapshot() = 0;
    // A reference to the current snapshot for a transaction to pin (empty
    // before the first publication).
    virtual std::shared_ptr<const RuleSetSnapshot> Pin() = 0;
    // Runs the current snapshot's enabled TCP redirect rules on a connection
    // about to be made; true when its remote address was rewritten.
    virtual bool ApplyTcpRedirectRules(kit::ConnectionInfo& info) = 0;
};

// Turns captured objects into transactions. Each handler posts the object
// (or its answer) back to the kit itself and returns the kit's status. HTTP/2
// objects and parts and HTTP/1 responses and their parts also arrive while
// the capture gate is closed: the assembly then only lets go of their
// stream's record or exchange and passes them on.
class TransactionAssembly {
public:
    virtual ~TransactionAssembly() = default;
    virtual kit::KitStatus OnHttpRequest(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session) = 0;
    virtual kit::KitStatus OnHttpResponse(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session) = 0;
    virtual kit::KitStatus OnHttp2Request(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session) = 0;
    virtual kit::KitStatus OnHttp2Response(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session) = 0;
    // Records a WebSocket frame; the engine posts the object back afterwards.
    virtual void RecordWebSocketFrame(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session) = 0;
    virtual kit::PartVerdict OnDataPartAvailable(kit::EndpointId id, kit::KitObject& object,
                                                 ConnectionSession* session) = 0;
    // The connection is closing with the gate open: finish what it left open.
    virtual void OnConnectionClosing(kit::EndpointId id, ConnectionSession& session) = 0;
};

}  // namespace corvane
