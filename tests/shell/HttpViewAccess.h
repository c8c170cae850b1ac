#pragma once
// What the frame's request and response views show, read the way a user
// sees it: the raw tab picked by its click and filled by its timer.

#include <algorithm>
#include <string>

#include <wx/stc/stc.h>

#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/views/core/HttpViewLogic.h"
#include "ui/views/gui/PaneHttpView.h"

namespace corvane::test {

inline bool ShowsTab(const CPaneHttpView& view, int tab) {
    const std::vector<int> tabs = view.TabIds();
    return std::find(tabs.begin(), tabs.end(), tab) != tabs.end();
}

// Empty when the view has no raw tab (no transaction shown).
inline std::string ShownRawText(CPaneHttpView& view) {
    if (!ShowsTab(view, kTabRaw)) return {};
    if (view.SelectedTab() != kTabRaw) view.SelectTab(kTabRaw);
    view.FireRefillTimer();
    wxCharBuffer raw = view.Editor(kTabRaw)->GetEditor()->GetTextRaw();
    return std::string(raw.data(), raw.length());
}

}  // namespace corvane::test
