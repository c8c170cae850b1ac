#pragma once
// The service side of a settings document: revision checks, the optional
// save, the exchange of the catalog. The observer around it lives in
// NetFilterHelper (SettingsApply.cpp).

#include <cstdint>
#include <string>

#include "ipc/IpcRecords.h"

namespace corvane {

class RulesCatalog;

// Result kinds and statuses of an answer.
inline constexpr uint32_t kSettingsKindApplied = 1;
inline constexpr uint32_t kSettingsKindRefused = 2;
inline constexpr uint32_t kSettingsStatusApplied = 0;
inline constexpr uint32_t kSettingsStatusState = 1;
inline constexpr uint32_t kSettingsStatusRevisionMismatch = 2;
inline constexpr uint32_t kSettingsStatusStale = 3;
inline constexpr uint32_t kSettingsStatusSaveFailed = 4;
inline constexpr uint32_t kSettingsStatusFailed = 5;

// Checks the candidate against the current catalog, saves it to
// `settingsPath` when asked and swaps it in. RequestSequence stays 0.
SettingsApplyResult ApplySettingsCatalog(RulesCatalog& current, RulesCatalog& candidate, uint64_t requestedRevision,
                                         uint32_t persist, const std::string& settingsPath);

}  // namespace corvane
