#pragma once
// Small catalogs for the rules store tests: two profiles, a few rules each.

#include <string>

#include "rules/RulesCatalog.h"

namespace corvane::test {

inline HttpFilterRule FilterRule(const std::string& name, const std::string& url) {
    HttpFilterRule r;
    r.Name = name;
    r.UrlMatch = 1;
    r.Url = url;
    return r;
}

inline AutoResponderRule ResponderRule(const std::string& name, const std::string& url) {
    AutoResponderRule r;
    r.Name = name;
    r.UrlMatch = 1;
    r.Url = url;
    r.ResponseHeader = "HTTP/1.1 418 I'm a teapot\r\nContent-Type: text/plain";
    r.ResponseContent = "short and stout";
    return r;
}

// "Default" (profile-1, active): two filter rules and one auto responder rule;
// "Work" (profile-2): one filter rule. Revision 5, generation 3.
inline RulesCatalog TwoProfileCatalog() {
    RulesCatalog c;
    c.Profiles.clear();
    c.NextProfileNumber = 1;
    c.ResetToSingleProfile("Default");
    RulesProfile& def = c.Profiles[0];
    def.HttpFilterRules = {FilterRule("ads", "/ads"), FilterRule("metrics", "/metrics")};
    def.HttpFilterRules[0].Id = 1;
    def.HttpFilterRules[1].Id = 2;
    def.AutoResponderRules = {ResponderRule("canned", "/canned")};
    def.AutoResponderRules[0].Id = 1;
    c.Profiles.emplace_back(c.AllocateProfileId(), "Work");
    c.Profiles[1].HttpFilterRules = {FilterRule("hidden", "/hidden")};
    c.Profiles[1].HttpFilterRules[0].Id = 3;
    c.RecomputeNextRuleIds();
    c.CatalogRevision = 5;
    c.ActiveGeneration = 3;
    return c;
}

}  // namespace corvane::test
