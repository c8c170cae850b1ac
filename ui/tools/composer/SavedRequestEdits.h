#pragma once
// The composer's Save, Load and Delete over the catalog's saved requests.
// Rows of the load list carry their request's name and fingerprint, so a
// list that changed after the pop-up opened (an import, a reset) never
// loads or deletes another request than the row shows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rules/RuleRecords.h"
#include "ui/toolkit/Color.h"
#include "ui/tools/core/GuardedRuleCommit.h"

namespace corvane {

class RulesCatalog;
class RulesStore;

struct SavedRequestRow {
    std::string Name;
    uint32_t Fingerprint = 0;
};

std::vector<SavedRequestRow> ListSavedRequests(const RulesCatalog& catalog);
// The position of the request that row stands for, if it is still there.
std::optional<size_t> FindSavedRequest(const RulesCatalog& catalog, const SavedRequestRow& row);

struct SavedRequestEdit {
    bool Changed = false;    // the catalog holds the change and was sent
    std::string StatusText;  // for the status line; empty when silent
};

// Saves the request under its (trimmed) name, numbered when the name is
// taken. An empty name or an identical request already saved change nothing
// and say nothing; any limit that keeps it out is named.
SavedRequestEdit SaveComposerRequest(RulesStore& store, const SavedRequest& request, const CatalogSend& send);
SavedRequestEdit DeleteSavedRequest(RulesStore& store, const SavedRequestRow& row, const CatalogSend& send);

// How a row of the load list is painted. The dark theme marks the selected
// row in its own blue-grey; the light theme leaves that to the system's
// highlight colours; other rows take the list's colours.
struct SavedRequestRowLook {
    bool SystemHighlight = false;
    COLORREF Text = 0;
    COLORREF Back = 0;
};
inline constexpr COLORREF kSavedRequestSelectedBack = RGB(0x33, 0x55, 0x77);
inline constexpr COLORREF kSavedRequestSelectedText = RGB(0xF0, 0xF0, 0xF0);
SavedRequestRowLook SavedRequestRowColors(bool dark, bool selected, COLORREF listText, COLORREF listBack);

}  // namespace corvane
