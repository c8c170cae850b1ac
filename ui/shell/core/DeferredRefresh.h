#pragma once
// The work owed while the window was moved or sized, done once when that
// ends, in a fixed order: rows before their size changes, grids before the
// panes that read their selection, the status bar after both.

#include <vector>

#include "ui/model/capture/TransactionStore.h"

namespace corvane {

enum class DeferredStep {
    FlushPendingRows,
    FlushPendingSizeUpdates,
    RefreshGrids,
    ClearShownIdentity,
    RefreshDetailPanes,
    RefreshChartPanes,
    ResetResponseRefresh,
    UpdateStatusBar,
    UpdateHttpFilterHits,
    PushAutoResponderHits,
    PushHttpModifierHits,
};

// The steps for what is owed, in the order they run; the owed flags are
// cleared as they are planned.
std::vector<DeferredStep> PlanDeferredRefresh(DeferredUpdates& owed, bool rowsWaiting);

}  // namespace corvane
