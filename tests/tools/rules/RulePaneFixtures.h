#pragma once
// A store whose active profile holds three rules of every listed kind.

#include <string>

#include "rules/RulesCatalog.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane::test {

// "Default" (active): rules "alpha", "beta", "gamma" of every kind with ids
// 1, 2, 3; the filter rule "gamma" is a disabled capture-only rule.
// "Other": no rules. Revision 5, generation 3.
inline RulesCatalog ThreeRulesCatalog() {
    RulesCatalog c;
    c.Profiles.clear();
    c.NextProfileNumber = 1;
    c.ResetToSingleProfile("Default");
    RulesProfile& p = c.Profiles[0];
    const char* names[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; ++i) {
        HttpFilterRule f;
        f.Name = names[i], f.Id = i + 1, f.Url = "/" + std::string(names[i]);
        if (i == 2) f.CaptureOnly = 1, f.Enabled = 0, f.App = "curl", f.Url.clear();
        p.HttpFilterRules.push_back(f);
        AutoResponderRule a;
        a.Name = names[i], a.Id = i + 1, a.Url = "/r", a.ResponseHeader = "HTTP/1.1 200 OK";
        p.AutoResponderRules.push_back(a);
        HttpModifierRule m;
        m.Name = names[i], m.Id = i + 1, m.Url = "/m";
        p.HttpModifierRules.push_back(m);
        TcpRedirectorRule t;
        t.Name = names[i], t.Id = i + 1, t.FromAddr = "127.0.0.1:8" + std::to_string(i), t.ToAddr = "127.0.0.1:90";
        p.TcpRedirectorRules.push_back(t);
        HighlightingRule h;
        h.Name = names[i], h.Id = i + 1, h.Val1 = "200";
        p.HighlightingRules.push_back(h);
    }
    c.Profiles.emplace_back(c.AllocateProfileId(), "Other");
    c.RecomputeNextRuleIds();
    c.CatalogRevision = 5;
    c.ActiveGeneration = 3;
    return c;
}

inline RulesProfile& ActiveOf(RulesStore& store) { return *store.Catalog.ActiveProfile(); }

}  // namespace corvane::test
