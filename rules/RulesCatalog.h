#pragma once
// The rules catalog: every rules profile the user keeps, which one is active,
// the version counters the settings exchange compares, the id counters and the
// composer's requests. A catalog is never edited in place when its content
// comes from outside: a load builds a whole new catalog, validates it and
// swaps it in. The catalog has no lock; its owner serialises access.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "rules/RuleRecords.h"
#include "rules/RuleStatus.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace corvane {

class RulesCatalog;
struct SettingsFileAccess;

// Ties one rule kind to the catalog that holds it. It names the kind only and
// is resolved against the catalog it is handed, so copies and swaps never leave
// a binding pointing into another catalog.
struct RuleKindBinding {
    RuleKind kind;
};

inline constexpr uint64_t kUInt64AllOnes = ~uint64_t{0};

class RulesCatalog {
public:
    RulesCatalog();

    // Exchanges the whole content; swapping with itself changes nothing.
    void Swap(RulesCatalog& other) noexcept;
    // A whole, independent copy of the content. Throws std::bad_alloc when
    // memory runs out; nothing of a half-made copy survives.
    RulesCatalog Clone() const { return *this; }

    // Removes every profile and adds one empty, active profile with a newly
    // allocated id and the given name. Touches nothing else.
    void ResetToSingleProfile(const std::string& name);
    // "profile-" + NextProfileNumber, then the counter moves on. The caller
    // makes sure the counter is not all ones (TryAllocateProfileId checks).
    std::string AllocateProfileId();
    // IdSpaceExhausted when the counter is all ones.
    Result<std::string, RuleEditStatus> TryAllocateProfileId();

    RulesProfile* FindProfile(std::string_view id);
    const RulesProfile* FindProfile(std::string_view id) const;
    RulesProfile* ActiveProfile() { return FindProfile(ActiveId); }
    const RulesProfile* ActiveProfile() const { return FindProfile(ActiveId); }

    // True when every invariant of a usable catalog holds; changes nothing.
    bool Validate() const;
    void RecomputeNextRuleIds();
    // Numbers every rule without an id (id <= 0). IdSpaceExhausted when a kind
    // runs out; ids given before that stay given.
    RuleEditStatus AssignMissingRuleIds();

    int32_t& NextRuleId(RuleKind kind) { return NextRuleIds[static_cast<int>(kind)]; }
    int32_t NextRuleId(RuleKind kind) const { return NextRuleIds[static_cast<int>(kind)]; }
    RuleKindBinding Binding(RuleKind kind) const { return RuleKindBinding{kind}; }

    // --- XML form (SettingsXml.cpp) ---
    // Appends the catalog to an empty document after numbering rules without
    // an id; IdSpaceExhausted leaves the document unusable.
    RuleEditStatus WriteXml(tinyxml2::XMLDocument& document);
    // The printed document, or "" when writing failed.
    std::string ToXmlText();
    bool LoadXmlDocument(const tinyxml2::XMLDocument& document, bool strict);
    // Parses and loads strictly, as text received from the desktop program.
    bool LoadFromXmlText(std::string_view text);
    // Root layout test: the profiles form or, without RulesProfiles, the
    // legacy layout.
    static bool CheckRootLayout(const tinyxml2::XMLElement& root);

    // --- Defaults and the legacy layout (DefaultRules.cpp) ---
    // Turns the catalog into the default one. RevisionSpaceExhausted, with
    // nothing changed, when a version counter could not be raised.
    RuleEditStatus ResetToDefaults();
    // Adds default filter and highlighting rules to the active profile where
    // it has none of the kind, within the id budget.
    void AddDefaultRules();
    // The same, for a catalog the service already runs: the service puts a
    // changed rule set into effect only under a newer generation (under the
    // one it runs it takes the very same rules alone), so the generation is
    // raised when the defaults changed the active profile's rules. At the
    // last raisable number it stays, and the service refuses and says so.
    void AddDefaultRulesUnderNewGeneration();

    // --- File storage (SettingsStorage.cpp) ---
    // Missing file (flag clear): the default catalog, not written to disk.
    bool LoadFile(const std::string& path, bool strict);
    // The path holds the old or the whole new text at every moment; the file
    // gets the rights of the current run mode.
    bool SaveFileAtomically(const std::string& path);
    bool SaveFileAtomically(const std::string& path, const SettingsFileAccess& access);

    // Content. Field names are those the settings format and the other
    // programs use.
    SavedRequest ComposerRequest;
    std::vector<SavedRequest> SavedRequests;
    int32_t IsAskedForChat = 0;
    int32_t EnableAnalytics = 1;
    std::vector<RulesProfile> Profiles;
    std::string ActiveId;
    uint64_t CatalogRevision = 1;
    uint64_t ActiveGeneration = 1;
    uint64_t NextProfileNumber = 1;
    std::array<int32_t, kRuleKindCount> NextRuleIds{1, 1, 1, 1, 1, 1};
    RulesLoadStatus LoadStatus = RulesLoadStatus::NotLoaded;

    bool operator==(const RulesCatalog&) const = default;

private:
    bool ReadProfiles(const tinyxml2::XMLElement& root);
    bool MigrateLegacy(const tinyxml2::XMLElement& root, bool strict);
};

}  // namespace corvane
