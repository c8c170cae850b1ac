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

bool IsRulesProfileNameAvailable(const std::vector<RulesProfile>& profiles, std::string_view name,
                                 std::string_view ownProfileId) {
    const std::string trimmed = TrimWhitespace(name);
    if (trimmed.empty() || trimmed.size() > kMaxProfileNameBytes) return false;
    for (unsigned char c : trimmed)
        if (c < 0x20 || c == 0x7F) return false;
    for (const auto& profile : profiles) {
        if (profile.Id == ownProfileId) continue;
        if (EqualsNoCase(profile.Name, trimmed)) return false;
    }
    return true;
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
