#include "ui/shell/core/DeferredRefresh.h"

namespace corvane {

std::vector<DeferredStep> PlanDeferredRefresh(DeferredUpdates& owed, bool rowsWaiting) {
    std::vector<DeferredStep> steps;
    if (rowsWaiting) steps.push_back(DeferredStep::FlushPendingRows);
    steps.push_back(DeferredStep::FlushPendingSizeUpdates);
    if (owed.GridRefresh) {
        steps.push_back(DeferredStep::RefreshGrids);
        owed.GridRefresh = false;
    }
    if (owed.DetailRefresh) {
        if (owed.DetailRedraw) steps.push_back(DeferredStep::ClearShownIdentity);
        steps.push_back(DeferredStep::RefreshDetailPanes);
        steps.push_back(DeferredStep::RefreshChartPanes);
        steps.push_back(DeferredStep::ResetResponseRefresh);
        owed.DetailRefresh = false;
        owed.DetailRedraw = false;
    }
    if (owed.StatusRefresh) {
        steps.push_back(DeferredStep::UpdateStatusBar);
        owed.StatusRefresh = false;
    }
    if (owed.FilterHits) {
        steps.push_back(DeferredStep::UpdateHttpFilterHits);
        owed.FilterHits = false;
    }
    if (owed.AutoResponderHits) {
        steps.push_back(DeferredStep::PushAutoResponderHits);
        owed.AutoResponderHits = false;
    }
    if (owed.HttpModifierHits) {
        steps.push_back(DeferredStep::PushHttpModifierHits);
        owed.HttpModifierHits = false;
    }
    return steps;
}

}  // namespace corvane
