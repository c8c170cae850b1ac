#include "rules/RuleIdentity.h"

#include <unordered_set>

namespace corvane {

namespace {

bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

template <RuleKind K>
bool IdsValidAndUnique(const std::vector<RulesProfile>& profiles) {
    std::unordered_set<int32_t> seen;
    for (const auto& profile : profiles)
        for (const auto& rule : RuleKindTraits<K>::List(profile)) {
            if (rule.Id <= 0 || rule.Id == kRuleIdExhausted) return false;
            if (!seen.insert(rule.Id).second) return false;
        }
    return true;
}

}  // namespace

bool RuleIdsValidAndUnique(const std::vector<RulesProfile>& profiles, RuleKind kind) {
    switch (kind) {
        case RuleKind::HttpFilter: return IdsValidAndUnique<RuleKind::HttpFilter>(profiles);
        case RuleKind::AutoResponder: return IdsValidAndUnique<RuleKind::AutoResponder>(profiles);
        case RuleKind::HostRedirector: return IdsValidAndUnique<RuleKind::HostRedirector>(profiles);
        case RuleKind::HttpModifier: return IdsValidAndUnique<RuleKind::HttpModifier>(profiles);
        case RuleKind::TcpRedirector: return IdsValidAndUnique<RuleKind::TcpRedirector>(profiles);
        case RuleKind::Highlighting: return IdsValidAndUnique<RuleKind::Highlighting>(profiles);
    }
    return false;
}

std::string TrimWhitespace(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsAsciiSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && IsAsciiSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t cut = maxBytes;
    // Step back over continuation bytes so the cut lands before a lead byte.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

bool IsValidRulesProfileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxProfileNameBytes) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool IsRulesProfileNameAvailable(const std::vector<RulesProfile>& profiles, std::string_view name,
                                 std::string_view ownProfileId) {
    const std::string trimmed = TrimWhitespace(name);
    if (!IsValidRulesProfileName(trimmed)) return false;
    for (const auto& profile : profiles) {
        if (profile.Id == ownProfileId) continue;
        if (EqualsNoCase(profile.Name, trimmed)) return false;
    }
    return true;
}

bool FitNameWithSuffix(std::string_view base, const std::vector<RulesProfile>& profiles, std::string_view suffix,
                       std::string& result) {
    if (suffix.size() >= kMaxProfileNameBytes) return false;
    std::string candidate(CutUtf8(base, kMaxProfileNameBytes - suffix.size()));
    candidate.append(suffix);
    if (!IsRulesProfileNameAvailable(profiles, candidate, {})) return false;
    result = std::move(candidate);
    return true;
}

bool MakeUniqueRulesProfileName(const std::vector<RulesProfile>& profiles, std::string_view name,
                                std::string& result) {
    result.clear();
    const std::string trimmed = TrimWhitespace(name);
    if (!IsValidRulesProfileName(trimmed)) return false;
    if (IsRulesProfileNameAvailable(profiles, trimmed, {})) {
        result = trimmed;
        return true;
    }
    // Only as many suffixes can be taken as there are profiles, so the loop
    // ends long before the suffix outgrows a name.
    for (uint64_t n = 2;; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        if (suffix.size() >= kMaxProfileNameBytes) return false;
        if (FitNameWithSuffix(trimmed, profiles, suffix, result)) return true;
    }
}

std::string StripCopySuffix(std::string_view name) {
    static constexpr std::string_view kMarker = " (copy";
    const size_t at = name.rfind(kMarker);
    if (name.empty() || name.back() != ')' || at == std::string_view::npos) return std::string(name);
    const size_t tailBegin = at + kMarker.size();
    if (tailBegin > name.size() - 1) return std::string(name);
    const std::string_view tail = name.substr(tailBegin, name.size() - 1 - tailBegin);
    bool plain = tail.empty();
    if (!plain && tail.size() >= 2 && tail[0] == ' ') {
        plain = true;
        for (char c : tail.substr(1))
            if (c < '0' || c > '9') plain = false;
    }
    return plain ? TrimWhitespace(name.substr(0, at)) : std::string(name);
}

bool MakeCloneProfileName(const std::vector<RulesProfile>& profiles, std::string_view sourceName,
                          std::string& result) {
    result.clear();
    const std::string trimmed = TrimWhitespace(sourceName);
    if (!IsValidRulesProfileName(trimmed)) return false;
    const std::string base = StripCopySuffix(trimmed);
    if (base.empty()) return false;
    for (uint64_t n = 1;; ++n) {
        const std::string suffix = n == 1 ? std::string(" (copy)") : " (copy " + std::to_string(n) + ")";
        if (suffix.size() >= kMaxProfileNameBytes) return false;
        if (FitNameWithSuffix(base, profiles, suffix, result)) return true;
    }
}

bool HeaderEditListsEqual(const std::vector<HeaderEditEntry>& a, const std::vector<HeaderEditEntry>& b) { return a == b; }
bool HttpFilterRulesEqual(const HttpFilterRule& a, const HttpFilterRule& b) { return a == b; }
bool AutoResponderRulesEqual(const AutoResponderRule& a, const AutoResponderRule& b) { return a == b; }
bool HostRedirectorRulesEqual(const HostRedirectorRule& a, const HostRedirectorRule& b) { return a == b; }
bool HttpModifierRulesEqual(const HttpModifierRule& a, const HttpModifierRule& b) { return a == b; }
bool TcpRedirectorRulesEqual(const TcpRedirectorRule& a, const TcpRedirectorRule& b) { return a == b; }
bool HighlightingRulesEqual(const HighlightingRule& a, const HighlightingRule& b) { return a == b; }

bool RuleListsEqual(const RulesProfile& profile, const RulesProfile& snapshotProfile) {
    return profile.HttpFilterRules == snapshotProfile.HttpFilterRules &&
           profile.AutoResponderRules == snapshotProfile.AutoResponderRules &&
           profile.HostRedirectorRules == snapshotProfile.HostRedirectorRules &&
           profile.HttpModifierRules == snapshotProfile.HttpModifierRules &&
           profile.TcpRedirectorRules == snapshotProfile.TcpRedirectorRules &&
           profile.HighlightingRules == snapshotProfile.HighlightingRules;
}

}  // namespace corvane
