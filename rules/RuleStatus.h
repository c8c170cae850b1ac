#pragma once
// Status codes of rule and profile operations; the desktop program maps each
// to a fixed message, so the numbers never change.

#include <cstdint>

namespace corvane {

enum class RuleEditStatus : uint32_t {
    Applied = 0,
    Unchanged = 1,
    RevisionConflict = 2,
    InvalidName = 3,
    ProfileNotFound = 4,
    RuleNotFound = 5,
    ActiveProfile = 6,
    LastProfile = 7,
    NothingToImport = 9,
    IdSpaceExhausted = 11,
    RevisionSpaceExhausted = 12,
    OutOfMemory = 13,
    ValidationFailed = 14,
};

// How a catalog was last loaded.
enum class RulesLoadStatus : int32_t {
    NotLoaded = 0,
    Loaded = 1,
    MigratedLegacy = 2,
    DefaultsCreated = 3,
    Failed = 4,
};

}  // namespace corvane
