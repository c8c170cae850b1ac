#include "rules/RuleSetSnapshot.h"

#include <algorithm>

#include "rules/HttpFilter.h"
#include "rules/RuleIdentity.h"
#include "rules/RulesCatalog.h"

namespace corvane {

namespace {

template <class List>
int32_t AnyEnabled(const List& list) {
    return std::any_of(list.begin(), list.end(), [](const auto& r) { return r.Enabled != 0; }) ? 1 : 0;
}

int32_t AnyEdits(const std::vector<HttpModifierRule>& list, bool request) {
    return std::any_of(list.begin(), list.end(),
                       [&](const HttpModifierRule& r) {
                           return r.Enabled != 0 && !(request ? r.RequestHeaders : r.ResponseHeaders).empty();
                       })
               ? 1
               : 0;
}

}  // namespace

RuleSetSnapshot::RuleSetSnapshot(const RulesProfile& profile, uint64_t generation)
    : Profile(profile),
      ProfileId(profile.Id),
      Generation(generation),
      HasEnabledHttpFilterRule(AnyEnabled(profile.HttpFilterRules)),
      HasEnabledAutoResponderRule(AnyEnabled(profile.AutoResponderRules)),
      HasEnabledHttpModifierRule(AnyEnabled(profile.HttpModifierRules)),
      HasRequestHeaderEdits(AnyEdits(profile.HttpModifierRules, true)),
      HasResponseHeaderEdits(AnyEdits(profile.HttpModifierRules, false)),
      HasEnabledTcpRedirectorRule(AnyEnabled(profile.TcpRedirectorRules)) {
    // Patterns are compiled once here, not on every request.
    auto add = [&](int32_t enabled, int32_t mode, const std::string& url) {
        if (enabled == 0 || mode != static_cast<int32_t>(UrlMatchMode::Regex) || url.empty()) return;
        if (urlRegexes_.find(url) == urlRegexes_.end())
            urlRegexes_.emplace(url, std::make_unique<RegexMatcher>(url, true));
    };
    for (const auto& r : Profile.HttpFilterRules) add(r.Enabled, r.UrlMatch, r.Url);
    for (const auto& r : Profile.AutoResponderRules) add(r.Enabled, r.UrlMatch, r.Url);
    for (const auto& r : Profile.HttpModifierRules) add(r.Enabled, r.UrlMatch, r.Url);
}

const RegexMatcher* RuleSetSnapshot::UrlRegex(std::string_view pattern) const {
    auto it = urlRegexes_.find(pattern);
    return it == urlRegexes_.end() ? nullptr : it->second.get();
}

bool RuleSetRuntime::PrepareSnapshot(const RulesCatalog& catalog, RuleSetSnapshotPtr& out) const {
    out.reset();
    try {
        const RulesProfile* active = catalog.ActiveProfile();
        if (!active || active->Id.empty()) return false;
        const uint64_t generation = catalog.ActiveGeneration;
        RuleSetSnapshotPtr current = CurrentSnapshot();
        if (current && generation < current->Generation) return false;
        if (current && generation == current->Generation) {
            // Same generation: only an unchanged profile may keep the published object.
            if (active->Id != current->ProfileId || !RuleListsEqual(*active, current->Profile)) return false;
            out = std::move(current);
            return true;
        }
        out = std::make_shared<const RuleSetSnapshot>(*active, generation);
        return true;
    } catch (...) {
        out.reset();
        return false;
    }
}

RuleSetSnapshotPtr RuleSetRuntime::CurrentSnapshot() const {
    std::lock_guard lock(mutex_);
    return current_;
}

bool RuleSetRuntime::PublishSnapshot(const RuleSetSnapshotPtr& candidate) {
    if (!candidate) return false;
    RuleSetSnapshotPtr previous = candidate;
    {
        std::lock_guard lock(mutex_);
        if (current_ && current_->ProfileId == candidate->ProfileId && current_->Generation == candidate->Generation)
            return true;
        current_.swap(previous);
    }
    // The old snapshot may be freed here, outside the lock, once no transaction pins it.
    return true;
}

}  // namespace corvane
