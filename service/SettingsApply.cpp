#include "service/SettingsApply.h"

#include <cinttypes>
#include <exception>

#include "ipc/IpcCodec.h"
#include "ipc/IpcRecordSenders.h"
#include "rules/RulesCatalog.h"
#include "rules/SettingsStorage.h"
#include "service/LogDiagnostic.h"
#include "service/NetFilterHelper.h"

namespace corvane {

namespace {

SettingsApplyResult Answer(uint32_t kind, uint32_t status, uint64_t requested, const RulesCatalog& current) {
    SettingsApplyResult r;
    r.Kind = kind;
    r.Status = status;
    r.RequestedRevision = requested;
    r.AuthoritativeRevision = current.CatalogRevision;
    r.ActiveGeneration = current.ActiveGeneration;
    return r;
}

// The two largest values are kept back, so a raised number never wraps.
bool NumbersExhausted(const RulesCatalog& catalog) {
    return catalog.CatalogRevision >= kUInt64AllOnes - 1 || catalog.ActiveGeneration >= kUInt64AllOnes - 1;
}

// A rule set older than the published one, or another profile without a newer generation.
bool OlderThan(uint64_t generation, const std::string& profileId, const RuleSetPort::Published& published) {
    return generation < published.generation ||
           (profileId != published.profileId && generation <= published.generation);
}

}  // namespace

SettingsApplyResult ApplySettingsCatalog(RulesCatalog& current, RulesCatalog& candidate, uint64_t requestedRevision,
                                         uint32_t persist, const std::string& settingsPath) {
    if (requestedRevision != candidate.CatalogRevision)
        return Answer(kSettingsKindRefused, kSettingsStatusRevisionMismatch, requestedRevision, current);
    if (current.CatalogRevision >= requestedRevision)
        return Answer(kSettingsKindRefused, kSettingsStatusStale, requestedRevision, current);
    if (persist != 0) {
        bool saved = false;
        try {
            saved = !settingsPath.empty() && candidate.SaveFileAtomically(settingsPath);
        } catch (const std::exception&) {
            saved = false;
        }
        if (!saved) return Answer(kSettingsKindRefused, kSettingsStatusSaveFailed, requestedRevision, current);
    }
    current.Swap(candidate);
    return Answer(kSettingsKindApplied, kSettingsStatusApplied, requestedRevision, current);
}

void NetFilterHelper::OnSettingsDocument(const uint8_t* bytes, size_t size) {
    auto decoded = DecodeSettingsDocument(bytes, size);
    // A document that does not parse has no block to answer to.
    SettingsRequestBlock block = decoded.ok() ? decoded.value.Block : SettingsRequestBlock{};
    SettingsApplyResult result;
    std::lock_guard catalogLock(catalogMutex_);
    try {
        RulesCatalog candidate;
        bool read = decoded.ok() && candidate.LoadFromXmlText(decoded.value.Xml);
        if (read) {
            if (!block.Present)
                block.RequestedRevision = candidate.CatalogRevision;
            else
                read = block.RequestedRevision == candidate.CatalogRevision;
        }

        if (!read) {
            SettingsGateGuard gate(settingsGate_, true);
            result = Answer(kSettingsKindRefused, kSettingsStatusRevisionMismatch, 0, catalog_);
        } else if (block.Kind == 2) {
            SettingsGateGuard gate(settingsGate_, true);
            result = Answer(kSettingsKindApplied, kSettingsStatusState, block.RequestedRevision, catalog_);
        } else {
            SettingsGateGuard gate(settingsGate_, false);
            uint64_t requested = block.RequestedRevision;
            bool exhausted = false;
            if (!block.Present) {
                exhausted = NumbersExhausted(catalog_);
                if (!exhausted) {
                    candidate.CatalogRevision = catalog_.CatalogRevision + 1;
                    candidate.ActiveGeneration = catalog_.ActiveGeneration + 1;
                    requested = candidate.CatalogRevision;
                }
            }
            auto published = parts_.rules.CurrentSnapshot();
            RuleSetPort::Prepared prepared;
            const RulesProfile* active = candidate.ActiveProfile();
            if (published && !exhausted && active != nullptr && OlderThan(candidate.ActiveGeneration, active->Id, *published)) {
                // The runtime would refuse to prepare it; the desktop program has to
                // hear that its rules are out of date, not that handling failed.
                result = Answer(kSettingsKindRefused, kSettingsStatusRevisionMismatch, requested, catalog_);
            } else if (!published || exhausted || !parts_.rules.PrepareSnapshot(candidate, prepared)) {
                result = Answer(kSettingsKindRefused, kSettingsStatusFailed, requested, catalog_);
            } else if (OlderThan(prepared.generation, prepared.profileId, *published)) {
                result = Answer(kSettingsKindRefused, kSettingsStatusRevisionMismatch, requested, catalog_);
            } else {
                const std::string settingsPath = GetSettingsFilePath(parts_.mode);
                result = ApplySettingsCatalog(catalog_, candidate, requested, decoded.value.Persist, settingsPath);
                // The desktop program only hears "not saved"; the log says why when it is known.
                if (result.Status == kSettingsStatusSaveFailed) {
                    const std::string obstacle = SettingsSaveObstacle(CurrentRunMode());
                    LogDiagnostic("Settings not applied: %s could not be saved%s%s. revision=%" PRIu64,
                                  settingsPath.empty() ? "settings.xml" : settingsPath.c_str(),
                                  obstacle.empty() ? "" : ": ", obstacle.c_str(), requested);
                }
                if (result.Kind == kSettingsKindApplied && !parts_.rules.PublishSnapshot(prepared)) {
                    LogDiagnostic("Prepared rules profile publication failed. revision=%" PRIu64
                                  ", generation=%" PRIu64,
                                  catalog_.CatalogRevision, catalog_.ActiveGeneration);
                    result = Answer(kSettingsKindRefused, kSettingsStatusFailed, requested, catalog_);
                }
            }
        }
    } catch (const std::exception&) {
        result = Answer(kSettingsKindRefused, kSettingsStatusFailed, block.RequestedRevision, catalog_);
    }
    result.RequestSequence = block.RequestSequence;

    if (!block.Present) return;  // a document without a request block asks for no answer
    if (!parts_.ipc.HasSettingsResultChannel() || !SendSettingsApplyResult(parts_.ipc.Sink(), result))
        LogDiagnostic("Settings apply result delivery failed. requestedRevision=%" PRIu64
                      ", authoritativeRevision=%" PRIu64,
                      result.RequestedRevision, result.AuthoritativeRevision);
}

}  // namespace corvane
