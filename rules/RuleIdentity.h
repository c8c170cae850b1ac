#pragma once
// Value rules of the catalog: which rule ids are valid, which profile names
// are acceptable, and when two rule lists are equal.

#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleRecords.h"

namespace corvane {

// A profile name is 1 to this many bytes once trimmed.
inline constexpr size_t kMaxProfileNameBytes = 64;

// True when every rule of the kind, over all profiles, has an id from 1 to
// 2147483646 and no two share one (ids are unique per kind across profiles).
bool RuleIdsValidAndUnique(const std::vector<RulesProfile>& profiles, RuleKind kind);

// ASCII white space only; bytes 0x80 and above are never white space, so a
// UTF-8 character is never trimmed.
std::string TrimWhitespace(std::string_view text);

// ASCII case folding only, the same in both programs; other bytes compare
// exactly, so UTF-8 text compares byte for byte outside A-Z.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The longest prefix of at most maxBytes bytes that does not end inside a
// UTF-8 character.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);

// The trimmed name is 1 to 64 bytes, holds no control byte (below 0x20, 0x7F)
// and no profile other than ownProfileId carries it ignoring case.
bool IsRulesProfileNameAvailable(const std::vector<RulesProfile>& profiles, std::string_view name,
                                 std::string_view ownProfileId);

bool HeaderEditListsEqual(const std::vector<HeaderEditEntry>& a, const std::vector<HeaderEditEntry>& b);
bool HttpFilterRulesEqual(const HttpFilterRule& a, const HttpFilterRule& b);
bool AutoResponderRulesEqual(const AutoResponderRule& a, const AutoResponderRule& b);
bool HostRedirectorRulesEqual(const HostRedirectorRule& a, const HostRedirectorRule& b);
bool HttpModifierRulesEqual(const HttpModifierRule& a, const HttpModifierRule& b);
bool TcpRedirectorRulesEqual(const TcpRedirectorRule& a, const TcpRedirectorRule& b);
bool HighlightingRulesEqual(const HighlightingRule& a, const HighlightingRule& b);

// The six lists, in order and record by record; the profiles' Id and Name are
// not compared.
bool RuleListsEqual(const RulesProfile& profile, const RulesProfile& snapshotProfile);

}  // namespace corvane
