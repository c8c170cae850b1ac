#include "ui/tools/core/SettingsDocumentSend.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "ipc/IpcRecords.h"
#include "rules/RulesCatalog.h"
#include "ui/tools/core/AllocationFaults.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {

namespace {
constexpr uint64_t kLastRaisableCounter = kUInt64AllOnes - 1;
}

bool IpcSettingsDocumentQueue::QueueSettingsDocument(const IpcBuffer& document) {
    return client_.QueueSettingsDocument(document);
}

bool WriteSettingsDocument(RulesCatalog& catalog, IpcBuffer& buffer, uint32_t persist, uint32_t kind,
                           uint64_t requestSequence) {
    AllocationPoint();
    SettingsDocument document;
    // Writing the XML recounts the next rule ids from the largest id in use,
    // which after a delete hands a freed id out again; the desktop side keeps
    // its hit counts by rule id, so its counters only ever grow.
    const auto nextRuleIds = catalog.NextRuleIds;
    document.Xml = catalog.ToXmlText();
    for (size_t k = 0; k < nextRuleIds.size(); ++k)
        catalog.NextRuleIds[k] = std::max(catalog.NextRuleIds[k], nextRuleIds[k]);
    if (document.Xml.empty()) return false;
    document.Persist = persist;
    document.Block.Present = true;
    document.Block.Kind = kind;
    document.Block.RequestSequence = requestSequence;
    document.Block.RequestedRevision = catalog.CatalogRevision;
    EncodeSettingsDocument(document, buffer);
    return true;
}

bool SendStoreCatalogLocked(RulesStore& store, SettingsDocumentQueue& queue, uint32_t persist, bool startUp,
                            bool resync) {
    if (store.ServiceRulesUnread) return false;
    RulesCatalog& catalog = store.Catalog;
    const uint64_t before = catalog.CatalogRevision;
    if (catalog.CatalogRevision <= store.LastSentRevision) {
        // The service takes only a revision newer than its own; newer than
        // every one sent is the least that guarantees it.
        if (store.LastSentRevision >= kLastRaisableCounter) return false;
        catalog.CatalogRevision = store.LastSentRevision + 1;
    }
    if (store.NextRequestSequence == kUInt64AllOnes) return false;
    const uint64_t sequence = store.NextRequestSequence++;
    try {
        IpcBuffer document;
        if (!WriteSettingsDocument(catalog, document, persist, kSettingsDocumentApply, sequence)) return false;
        if (!queue.QueueSettingsDocument(document)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    store.NoteSendLocked(before, catalog.CatalogRevision);
    store.LastSentRevision = catalog.CatalogRevision;
    store.SendPending = false;
    store.SendPendingPersist = false;
    store.RememberDirectSendLocked({sequence, catalog.CatalogRevision, startUp, resync});
    return true;
}

bool SendRulesCatalogToService(RulesStore& store, SettingsDocumentQueue& queue) {
    std::lock_guard lock(store.Lock);
    if (store.PublishBusy) {
        store.SendPending = true;
        store.SendPendingPersist = true;
        return true;
    }
    return SendStoreCatalogLocked(store, queue, 1, false, false);
}

bool SendStartupRulesCatalog(RulesStore& store, SettingsDocumentQueue& queue) {
    std::lock_guard lock(store.Lock);
    return SendStoreCatalogLocked(store, queue, store.SendPendingPersist ? 1 : 0, true, false);
}

bool AskServiceRulesState(RulesStore& store, SettingsDocumentQueue& queue) {
    std::lock_guard lock(store.Lock);
    if (store.PublishBusy) return false;
    const std::optional<uint64_t> sequence = store.TakeSequenceLocked();
    if (!sequence) return false;
    try {
        IpcBuffer document;
        if (!WriteSettingsDocument(store.Catalog, document, 0, kSettingsDocumentStateQuery, *sequence)) return false;
        if (!queue.QueueSettingsDocument(document)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    DirectSend check;
    check.Sequence = *sequence;
    check.Revision = store.Catalog.CatalogRevision;
    check.StateCheck = true;
    store.RememberDirectSendLocked(check);
    return true;
}

bool ResynchroniseRulesCatalog(RulesStore& store, SettingsDocumentQueue& queue, uint64_t serviceRevision,
                               uint64_t serviceGeneration) {
    std::lock_guard lock(store.Lock);
    if (store.PublishBusy) {
        // The running step settles the numbers; send once it has ended.
        store.SendPending = true;
        store.SendPendingPersist = true;
        return true;
    }
    RulesCatalog& catalog = store.Catalog;
    if (serviceRevision >= kLastRaisableCounter || serviceGeneration >= kLastRaisableCounter) return false;
    catalog.CatalogRevision = std::max(catalog.CatalogRevision, serviceRevision + 1);
    catalog.ActiveGeneration = std::max(catalog.ActiveGeneration, serviceGeneration + 1);
    return SendStoreCatalogLocked(store, queue, 1, false, true);
}

}  // namespace corvane
