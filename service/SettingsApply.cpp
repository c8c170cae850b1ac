#include "service/SettingsApply.h"

#include <algorithm>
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

std::optional<SettingsApplyResult> NetFilterHelper::TakeUpOutsideEdit(uint64_t requested) {
    const std::string path = GetSettingsFilePath(parts_.mode);
    const SettingsFileStamp now = StampSettingsFile(path);
    // As the service left it, or removed (the save makes it anew).
    if (!now.exists || now == settingsStamp_) return std::nullopt;
    RulesCatalog edited;
    if (!edited.LoadFile(path, false) || edited.ActiveProfile() == nullptr) {
        // Saving over it would lose what was written there; the service
        // keeps the rules it runs until the file is mended.
        const std::string problem = SettingsFileProblem(path);
        LogDiagnostic("Settings not applied: %s was changed outside Corvane and cannot be read (%s); it is not "
                      "saved over, and the capture service keeps the rules it runs. revision=%" PRIu64,
                      path.c_str(), problem.empty() ? "no rules in it" : problem.c_str(), requested);
        return Answer(kSettingsKindRefused, kSettingsStatusSaveFailed, requested, catalog_);
    }
    // Its numbers go above the ones the service runs, so that every window
    // that built on those hears its rules are out of date and reads the
    // file's; the file then carries them.
    auto published = parts_.rules.CurrentSnapshot();
    const uint64_t generationFloor =
        std::max(catalog_.ActiveGeneration, published ? published->generation : uint64_t{0});
    bool raised = false;
    if (edited.CatalogRevision <= catalog_.CatalogRevision) {
        edited.CatalogRevision = catalog_.CatalogRevision + 1;
        raised = true;
    }
    if (edited.ActiveGeneration <= generationFloor) {
        edited.ActiveGeneration = generationFloor + 1;
        raised = true;
    }
    RuleSetPort::Prepared prepared;
    if (NumbersExhausted(edited) || !parts_.rules.PrepareSnapshot(edited, prepared))
        return Answer(kSettingsKindRefused, kSettingsStatusFailed, requested, catalog_);
    if (raised && !edited.SaveFileAtomically(path)) {
        LogDiagnostic("Settings not applied: %s was changed outside Corvane and could not be saved with new "
                      "numbers. revision=%" PRIu64,
                      path.c_str(), requested);
        return Answer(kSettingsKindRefused, kSettingsStatusSaveFailed, requested, catalog_);
    }
    if (!parts_.rules.PublishSnapshot(prepared))
        return Answer(kSettingsKindRefused, kSettingsStatusFailed, requested, catalog_);
    catalog_.Swap(edited);
    settingsStamp_ = StampSettingsFile(path);
    LogDiagnostic("%s was changed outside Corvane: the capture service runs its rules now, and the desktop "
                  "program's were not saved over them. revision=%" PRIu64 ", generation=%" PRIu64,
                  path.c_str(), catalog_.CatalogRevision, catalog_.ActiveGeneration);
    return Answer(kSettingsKindRefused, kSettingsStatusRevisionMismatch, requested, catalog_);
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
            std::optional<SettingsApplyResult> outside;
            if (decoded.value.Persist != 0 && !exhausted) outside = TakeUpOutsideEdit(requested);
            auto published = parts_.rules.CurrentSnapshot();
            RuleSetPort::Prepared prepared;
            const RulesProfile* active = candidate.ActiveProfile();
            if (outside) {
                result = *outside;
            } else if (published && !exhausted && active != nullptr && OlderThan(candidate.ActiveGeneration, active->Id, *published)) {
                // The runtime would refuse to prepare it; the desktop program has to
                // hear that its rules are out of date, not that handling failed.
                result = Answer(kSettingsKindRefused, kSettingsStatusRevisionMismatch, requested, catalog_);
            } else if (!published || exhausted) {
                result = Answer(kSettingsKindRefused, kSettingsStatusFailed, requested, catalog_);
            } else if (!parts_.rules.PrepareSnapshot(candidate, prepared)) {
                // Other rules under the generation the service runs: the
                // desktop program built on rules it no longer runs (its file
                // edited by hand and taken at a restart, the numbers kept), so
                // it is told its rules are out of date, not that the service
                // failed.
                const bool outOfDate = active != nullptr && candidate.ActiveGeneration == published->generation;
                result = Answer(kSettingsKindRefused,
                                outOfDate ? kSettingsStatusRevisionMismatch : kSettingsStatusFailed, requested,
                                catalog_);
            } else if (OlderThan(prepared.generation, prepared.profileId, *published)) {
                result = Answer(kSettingsKindRefused, kSettingsStatusRevisionMismatch, requested, catalog_);
            } else {
                const std::string settingsPath = GetSettingsFilePath(parts_.mode);
                result = ApplySettingsCatalog(catalog_, candidate, requested, decoded.value.Persist, settingsPath);
                if (result.Kind == kSettingsKindApplied && decoded.value.Persist != 0)
                    settingsStamp_ = StampSettingsFile(settingsPath);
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
