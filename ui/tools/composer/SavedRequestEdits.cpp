#include "ui/tools/composer/SavedRequestEdits.h"

#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SavedRequests.h"

namespace corvane {

namespace {

constexpr char kBusyText[] = "Saved requests cannot be changed while a settings change is pending. Please try again.";
constexpr char kNotSentText[] =
    "The saved requests could not be sent to the capture service (the settings are limited to 16 MiB). No changes "
    "were applied.";

std::string LimitText(const SavedRequestLimits& limits, SavedRequestStatus status, const SavedRequest& request) {
    switch (status) {
        case SavedRequestStatus::NameTooLong:
            if (TrimSavedRequestName(request.Name).size() > limits.MaxNameBytes)
                return "Request name is too long to save (limit " + std::to_string(limits.MaxNameBytes) + " bytes).";
            return "No unique name could be made for the request; choose another name.";
        case SavedRequestStatus::UrlTooLong: return "Request URL is too long to save (limit 16 KB).";
        case SavedRequestStatus::HeaderTooLong: return "Request headers are too large to save (limit 1 MB).";
        case SavedRequestStatus::ContentTooLong: return "Request body is too large to save (limit 4 KB).";
        default: return {};
    }
}

SavedRequestEdit AfterCommit(const RuleCommandOutcome& outcome) {
    SavedRequestEdit edit;
    if (outcome.Busy)
        edit.StatusText = kBusyText;
    else if (!outcome.Sent)
        edit.StatusText = kNotSentText;
    else
        edit.Changed = true;
    return edit;
}

}  // namespace

std::vector<SavedRequestRow> ListSavedRequests(const RulesCatalog& catalog) {
    std::vector<SavedRequestRow> rows;
    rows.reserve(catalog.SavedRequests.size());
    for (const SavedRequest& r : catalog.SavedRequests) rows.push_back({r.Name, SavedRequestFingerprint(r)});
    return rows;
}

std::optional<size_t> FindSavedRequest(const RulesCatalog& catalog, const SavedRequestRow& row) {
    for (size_t i = 0; i < catalog.SavedRequests.size(); ++i) {
        const SavedRequest& r = catalog.SavedRequests[i];
        if (r.Name == row.Name && SavedRequestFingerprint(r) == row.Fingerprint) return i;
    }
    return std::nullopt;
}

SavedRequestEdit SaveComposerRequest(RulesStore& store, const SavedRequest& request, const CatalogSend& send) {
    const SavedRequestLimits& limits = kComposerSavedRequestLimits;
    if (TrimSavedRequestName(request.Name).empty()) return {};
    SavedRequestMerge merge;
    if (!MergeSavedRequests(limits, store.Catalog.SavedRequests, {request}, merge)) {
        SavedRequestEdit edit;
        edit.StatusText = store.Catalog.SavedRequests.size() >= limits.MaxCount
                              ? "No more requests can be saved (limit " + std::to_string(limits.MaxCount) + ")."
                              : std::string("Request is too large to save (limit 32 MB).");
        return edit;
    }
    if (merge.Added != 1) {
        SavedRequestEdit edit;
        if (!merge.Outcomes.empty()) edit.StatusText = LimitText(limits, merge.Outcomes.front().second, request);
        return edit;  // a duplicate stays silent: it is saved already
    }
    return AfterCommit(EditCatalogInPlace(
        store, [&](RulesCatalog& catalog) { catalog.SavedRequests.swap(merge.Merged); }, send));
}

SavedRequestEdit DeleteSavedRequest(RulesStore& store, const SavedRequestRow& row, const CatalogSend& send) {
    std::optional<size_t> at = FindSavedRequest(store.Catalog, row);
    if (!at) {
        SavedRequestEdit edit;
        edit.StatusText = "This request is no longer saved.";
        return edit;
    }
    return AfterCommit(EditCatalogInPlace(
        store,
        [&](RulesCatalog& catalog) {
            catalog.SavedRequests.erase(catalog.SavedRequests.begin() + static_cast<std::ptrdiff_t>(*at));
        },
        send));
}

}  // namespace corvane

namespace corvane {

SavedRequestRowLook SavedRequestRowColors(bool dark, bool selected, COLORREF listText, COLORREF listBack) {
    if (!selected) return {false, listText, listBack};
    if (dark) return {false, kSavedRequestSelectedText, kSavedRequestSelectedBack};
    return {true, listText, listBack};
}

}  // namespace corvane
