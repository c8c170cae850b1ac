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

// The name exactly as given is 1 to 64 bytes and holds no control byte (below
// 0x20, 0x7F); bytes from 0x80 up are allowed, so any UTF-8 text passes.
bool IsValidRulesProfileName(std::string_view name);

// The trimmed name is valid and no profile other than ownProfileId carries it
// ignoring case. An empty ownProfileId excludes no profile.
bool IsRulesProfileNameAvailable(const std::vector<RulesProfile>& profiles, std::string_view name,
                                 std::string_view ownProfileId);

// A free name derived from a wanted one: the trimmed name itself, else the
// name with " (2)", " (3)" ... fitted into 64 bytes. False, with result empty,
// when the trimmed name is not valid.
bool MakeUniqueRulesProfileName(const std::vector<RulesProfile>& profiles, std::string_view name,
                                std::string& result);
// The suggested name of a clone: the source name without its copy suffix,
// then " (copy)", " (copy 2)" ... fitted into 64 bytes.
bool MakeCloneProfileName(const std::vector<RulesProfile>& profiles, std::string_view sourceName,
                          std::string& result);
// "A (copy)" and "A (copy 12)" give "A"; every other name comes back as it is.
std::string StripCopySuffix(std::string_view name);
// The base cut to leave room for the suffix, then the suffix, when that name is
// free. The cut never splits a UTF-8 character: names end up in settings.xml,
// which must stay valid UTF-8.
bool FitNameWithSuffix(std::string_view base, const std::vector<RulesProfile>& profiles, std::string_view suffix,
                       std::string& result);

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
