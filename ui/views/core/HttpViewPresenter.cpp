#include "ui/views/core/HttpViewPresenter.h"

#include <algorithm>

namespace corvane {
namespace {

// The order in which the views of the selected tab are filled.
constexpr int kFillOrder[] = {kTabHeaders, kTabContent, kTabRaw,   kTabTrailers, kTabHtml, kTabCookies,
                              kTabFormData, kTabUrlParameters, kTabXml, kTabJson,     kTabImage};

}  // namespace

void HttpViewPresenter::ForgetShown() {
    shownId_ = 0;
    headerKey_.reset();
    keys_.Clear();
}

void HttpViewPresenter::Forget() {
    ForgetShown();
    severalRows_ = false;
}

ViewAction HttpViewPresenter::CachedStep(int tab, const TransactionRecord* r, int extra) {
    if (!r) return ViewAction::Clear;
    if (!ViewKeyCache::Applies(*r, side_)) return ViewAction::Fill;
    const ViewKey key = MakeViewKey(*r, side_, extra);
    if (keys_.IsUpToDate(tab, key)) return ViewAction::Skip;
    keys_.Store(tab, key);
    return ViewAction::Fill;
}

HttpViewPlan HttpViewPresenter::ShowTransaction(const TransactionRecord* r, int outgoing, bool contentHexView) {
    if (!r || r->Id != shownId_) ForgetShown();
    shownId_ = r ? r->Id : 0;
    severalRows_ = false;
    outgoing_ = outgoing;

    HttpViewPlan plan;
    const std::vector<int> wanted = ComputeHttpViewTabs(r, side_);
    plan.TabEdits = DiffTabs(tabs_, wanted);
    tabs_ = wanted;
    selected_ = ChooseSelectedTab(tabs_, selected_);
    plan.Tabs = tabs_;
    plan.SelectedTab = selected_;
    plan.StillStreaming = IsStillStreaming(r, side_);

    const bool webSocket = r && r->IsWebsocket;
    for (int tab : kFillOrder) {
        if (tab != selected_) {
            // A picture off screen (or of an earlier row) would keep
            // animating: it is emptied.
            if (tab == kTabImage) plan.Steps.push_back({tab, ViewAction::Clear});
            continue;
        }
        ViewAction action = ViewAction::Fill;
        switch (tab) {
            case kTabHeaders:
                if (r) {
                    HeaderTableKey key = MakeHeaderTableKey(*r, side_);
                    if (headerKey_ && *headerKey_ == key) action = ViewAction::Skip;
                    else headerKey_ = std::move(key);
                } else {
                    headerKey_.reset();
                }
                break;
            case kTabContent:
                action = CachedStep(tab, r, contentHexView ? 1 : 0);
                break;
            case kTabHtml:
                action = CachedStep(tab, r, 0);
                break;
            case kTabFormData:
            case kTabXml:
            case kTabJson:
                action = webSocket ? ViewAction::Clear : CachedStep(tab, r, 0);
                break;
            default:  // raw, trailers, cookies, URL parameters, picture: not cached
                break;
        }
        plan.Steps.push_back({tab, action});
    }
    return plan;
}

HttpViewPlan HttpViewPresenter::ShowTransactions(int outgoing) {
    ForgetShown();
    severalRows_ = true;
    outgoing_ = outgoing;
    HttpViewPlan plan;
    const std::vector<int> wanted{kTabHeaders};
    plan.TabEdits = DiffTabs(tabs_, wanted);
    tabs_ = wanted;
    selected_ = kTabHeaders;
    plan.Tabs = tabs_;
    plan.SelectedTab = selected_;
    plan.SelectionSummary = true;
    plan.Steps = {{kTabImage, ViewAction::Clear}, {kTabHeaders, ViewAction::Fill}};
    return plan;
}

bool HttpViewPresenter::OnTabSelected(int tab) {
    if (std::find(tabs_.begin(), tabs_.end(), tab) != tabs_.end()) selected_ = tab;
    return !severalRows_;
}

}  // namespace corvane
