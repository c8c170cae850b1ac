#pragma once
// The settings document that carries the whole catalog to the service, and
// the direct send of the store's catalog after an edit.

#include <cstdint>

#include "ipc/IpcBuffer.h"

namespace corvane {

class IPCControllerClient;
class RulesCatalog;
class RulesStore;

inline constexpr uint32_t kSettingsDocumentApply = 1;
inline constexpr uint32_t kSettingsDocumentStateQuery = 2;

// Where documents go: the IPC client's settings queue in the program (1 byte
// to 16 MiB, fewer than 64 waiting), a recording fake in tests.
class SettingsDocumentQueue {
public:
    virtual ~SettingsDocumentQueue() = default;
    virtual bool QueueSettingsDocument(const IpcBuffer& document) = 0;
};

class IpcSettingsDocumentQueue final : public SettingsDocumentQueue {
public:
    explicit IpcSettingsDocumentQueue(IPCControllerClient& client) : client_(client) {}
    bool QueueSettingsDocument(const IpcBuffer& document) override;

private:
    IPCControllerClient& client_;
};

// Appends the document: XML length and text, Persist, then the request block
// ("HSPQ", version 1, kind, sequence, the catalog's revision). False when the
// catalog could not be written as XML; the buffer is then unusable.
bool WriteSettingsDocument(RulesCatalog& catalog, IpcBuffer& buffer, uint32_t persist, uint32_t kind,
                           uint64_t requestSequence);

// Queues the store's catalog with Persist 1, or defers it while a publisher
// step owns the catalog (true then). The revision is raised first when it is
// not above the last one sent. False when nothing could be queued. The send's
// sequence is remembered so that its answer is read.
bool SendRulesCatalogToService(RulesStore& store, SettingsDocumentQueue& queue);

// The first send of the process, after settings.xml was loaded into the
// store: Persist comes from SendPendingPersist, and the service's answer that
// it already holds this catalog is expected.
bool SendStartupRulesCatalog(RulesStore& store, SettingsDocumentQueue& queue);

// After the service said it holds other numbers than the store: raises the
// store's revision and generation above the service's and sends the catalog
// once more, marked so that a refusal of this send is not chased again.
bool ResynchroniseRulesCatalog(RulesStore& store, SettingsDocumentQueue& queue, uint64_t serviceRevision,
                               uint64_t serviceGeneration);

// Asks the service which rules it runs (a state request carrying the store's
// catalog), remembered as a direct send so that its answer is read. Nothing
// is sent while a publisher step owns the catalog: the step settles the
// numbers with the service itself. False when nothing was queued.
bool AskServiceRulesState(RulesStore& store, SettingsDocumentQueue& queue);

// The steps of a direct send for a caller that holds the store's lock.
bool SendStoreCatalogLocked(RulesStore& store, SettingsDocumentQueue& queue, uint32_t persist, bool startUp,
                            bool resync);

}  // namespace corvane
