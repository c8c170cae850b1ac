#pragma once
// Runs generic code for a kind known only at run time.

#include <type_traits>

#include "rules/RuleRecords.h"

namespace corvane {

template <RuleKind K>
using RuleKindTag = std::integral_constant<RuleKind, K>;

// f(RuleKindTag<K>{}) for the kind; the host redirector, which no pane lists,
// is never dispatched to.
template <class F>
decltype(auto) WithListedRuleKind(RuleKind kind, F&& f) {
    switch (kind) {
        case RuleKind::HttpFilter: return f(RuleKindTag<RuleKind::HttpFilter>{});
        case RuleKind::AutoResponder: return f(RuleKindTag<RuleKind::AutoResponder>{});
        case RuleKind::HttpModifier: return f(RuleKindTag<RuleKind::HttpModifier>{});
        case RuleKind::TcpRedirector: return f(RuleKindTag<RuleKind::TcpRedirector>{});
        default: return f(RuleKindTag<RuleKind::Highlighting>{});
    }
}

}  // namespace corvane
