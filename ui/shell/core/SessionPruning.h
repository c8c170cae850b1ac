#pragma once
// Which records leave the session when a filter rule is applied to what was
// already captured, and how the grids take a removal: one row at a time, or
// emptied and refilled in one batch when that is cheaper and loses nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct HttpFilterRule;
struct RulesProfile;

// A removal this large is done by refilling the grids.
inline constexpr size_t kRebuildRemovalCount = 1000;

struct GridRemovalState {
    bool anyFilterText = false;    // a quick-filter text in either grid
    bool anyColumnFilter = false;  // a column filter in either grid
    bool frozen = false;           // the freeze key holds the grids
};

// True when the grids are emptied and refilled rather than losing rows one
// by one: a large removal (1000 or more, or half the session) while no
// filter and no freeze would be lost by the refill.
bool ShouldRebuildGrids(size_t removed, size_t sessionSize, const GridRemovalState& state);

// What a filter rule is tested against for one captured record.
struct FilterRuleSubject {
    std::string_view requestHead;
    std::string_view application;
    std::string_view ipAddress;
    std::string_view url;
};

// The indexes of the records `rule` takes out of the session. A capture-only
// rule counts only when it is the active profile's own rule with its id; it
// then tests the profile's whole filter decision on records with an
// application. A filter-out rule does nothing while the profile has an
// enabled capture-only rule with an application, otherwise it removes what
// it matches.
std::vector<size_t> SelectRecordsForFilterRule(const RulesProfile* active, const HttpFilterRule& rule,
                                               const std::vector<FilterRuleSubject>& records);

// The question asked before a rule just enabled removes `removed` of the
// session's `sessionSize` rows: what goes, that it goes for good, and that
// declining keeps the rows (the rule still applies to what comes next).
std::string FilterRuleRemovalQuestion(const HttpFilterRule& rule, size_t removed, size_t sessionSize);

// True when the removed records count against the rule's hits in the
// session (not for the active profile's own capture-only rule).
bool CountsAsFilterHit(const RulesProfile* active, const HttpFilterRule& rule);

}  // namespace corvane
