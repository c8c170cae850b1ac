#pragma once
// The only way the desktop program changes a rules catalog: each command
// checks the caller's idea of the catalog, builds a whole edited copy,
// validates it and swaps it in. Every accepted change raises the revision by
// one; a change of the active profile, or of which profile is active, also
// raises the generation. A command talks to nobody: sending is the caller's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleRecords.h"
#include "rules/RuleStatus.h"
#include "rules/RulesCatalog.h"

namespace corvane {

// The profile, rule and catalog revision an edit is started against; a new
// rule carries -1 or 0 until its first save.
struct RuleEditRequest {
    std::string ProfileId;
    int32_t RuleId = 0;
    uint64_t CatalogRevision = 0;
    bool operator==(const RuleEditRequest&) const = default;
};
// What a rule list pane has loaded, when it has.
struct RuleListPaneState {
    std::string ProfileId;
    uint64_t Revision = 0;
};

struct RuleEditResult {
    RuleEditStatus Status = RuleEditStatus::ValidationFailed;
    uint64_t CatalogRevision = 0;   // the target's, after the command
    uint64_t ActiveGeneration = 0;  // the target's, after the command
    bool ok() const { return Status == RuleEditStatus::Applied; }
    bool operator==(const RuleEditResult&) const = default;
};

// Imported rules without a profile: five kinds, no host redirector rules.
struct RuleLists {
    std::vector<HttpFilterRule> HttpFilter;
    std::vector<AutoResponderRule> AutoResponder;
    std::vector<HttpModifierRule> HttpModifier;
    std::vector<TcpRedirectorRule> TcpRedirector;
    std::vector<HighlightingRule> Highlighting;
    bool Empty() const {
        return HttpFilter.empty() && AutoResponder.empty() && HttpModifier.empty() && TcpRedirector.empty() &&
               Highlighting.empty();
    }
};

// Equality that decides whether an update changes anything: id, name,
// enabled flag and every field of the kind, strings byte for byte.
bool RuleContentEquals(const HttpFilterRule& a, const HttpFilterRule& b);
bool RuleContentEquals(const AutoResponderRule& a, const AutoResponderRule& b);
bool RuleContentEquals(const HostRedirectorRule& a, const HostRedirectorRule& b);
bool RuleContentEquals(const HttpModifierRule& a, const HttpModifierRule& b);
bool RuleContentEquals(const TcpRedirectorRule& a, const TcpRedirectorRule& b);
bool RuleContentEquals(const HighlightingRule& a, const HighlightingRule& b);
// The six lists rule by rule; profile id and name are not compared.
bool ProfileRulesEqual(const RulesProfile& a, const RulesProfile& b);

// True when `count` ids can be handed out starting at `nextId`.
bool CanAllocateRuleIds(int32_t nextId, size_t count);

// Appends copies of `rules` to the profile's list of kind K (the profile lies
// in `catalog`), numbering them from the catalog's next id of the kind.
template <RuleKind K>
void AppendRulesWithNewIds(RulesCatalog& catalog, RulesProfile& profile,
                           const std::vector<typename RuleKindTraits<K>::Rule>& rules);

// The kinds a user edits; host redirector rules are only stored and copied.
template <RuleKind K>
inline constexpr bool kIsEditableRuleKind = K != RuleKind::HostRedirector;

class RuleEditCommands {
public:
    explicit RuleEditCommands(RulesCatalog& target) : target_(target) {}

    // Profile commands. Names are trimmed before they are checked and stored.
    RuleEditResult CreateProfile(uint64_t expectedRevision, std::string_view name, std::string* newProfileId);
    RuleEditResult CloneProfile(uint64_t expectedRevision, std::string_view sourceProfileId, std::string_view name,
                                std::string* newProfileId);
    RuleEditResult RenameProfile(uint64_t expectedRevision, std::string_view profileId, std::string_view name);
    RuleEditResult DeleteProfile(uint64_t expectedRevision, std::string_view profileId);
    RuleEditResult SetActiveProfile(uint64_t expectedRevision, std::string_view profileId);
    RuleEditResult ImportRulesIntoProfile(uint64_t expectedRevision, std::string_view profileId,
                                          const RuleLists& rules);
    RuleEditResult ImportRulesAsNewProfile(uint64_t expectedRevision, std::string_view name, const RuleLists& rules,
                                           std::string* newProfileId);
    // Replaces the whole catalog (the publisher's step). Without a generation
    // raise the active profile and its rules must stay exactly as they are.
    RuleEditResult ReplaceCatalog(uint64_t expectedRevision, const RulesCatalog& replacement, bool raiseGeneration);

    // Rule commands for the editable kinds; the profile's being the active one
    // decides the generation raise.
    template <RuleKind K>
    RuleEditResult AddRule(uint64_t expectedRevision, std::string_view profileId,
                           const typename RuleKindTraits<K>::Rule& rule, int32_t* newRuleId);
    template <RuleKind K>
    RuleEditResult UpdateRule(uint64_t expectedRevision, std::string_view profileId, int32_t ruleId,
                              const typename RuleKindTraits<K>::Rule& rule);
    template <RuleKind K>
    RuleEditResult DeleteRule(uint64_t expectedRevision, std::string_view profileId, int32_t ruleId);
    // Any non-zero `enabled` counts as 1.
    template <RuleKind K>
    RuleEditResult SetRuleEnabled(uint64_t expectedRevision, std::string_view profileId, int32_t ruleId,
                                  int32_t enabled);

    // Building blocks.
    RuleEditResult CheckRevision(uint64_t expectedRevision, bool raiseGeneration) const;
    // Raises the copy's counters, validates it and swaps it in; afterwards the
    // copy holds the old content.
    RuleEditResult CommitEdit(RulesCatalog& editedCopy, bool raiseGeneration);

private:
    // Where a rule command acts, after its shared checks: revision (2, 12),
    // profile (4), rule (5). `failure` is set when a check failed.
    struct RuleTarget {
        std::optional<RuleEditResult> failure;
        const RulesProfile* profile = nullptr;
        size_t index = 0;
        bool raiseGeneration = false;
    };
    template <RuleKind K>
    RuleTarget FindRuleTarget(uint64_t expectedRevision, std::string_view profileId, int32_t ruleId) const;

    RuleEditResult Current(RuleEditStatus status) const;
    template <class Body>
    RuleEditResult Guarded(Body&& body);
    RulesCatalog CloneTarget() const;

    RulesCatalog& target_;
};

}  // namespace corvane
