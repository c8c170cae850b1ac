#include "ui/views/core/PaneDelivery.h"

namespace corvane {

PaneDeliveryKind PaneDeliveryGate::Next(const std::vector<const TransactionRecord*>& selection) {
    if (selection.size() != 1) {
        // The panes now show the list: the single row shown before must be
        // delivered again when it is selected alone once more.
        seen_.reset();
        return PaneDeliveryKind::Several;
    }
    const TransactionRecord* r = selection.front();
    if (!r) {
        seen_.reset();
        return PaneDeliveryKind::One;
    }
    const Seen now{r->Id, r->Timings.sendStart, r->Timings.recvEnd};
    if (seen_ && *seen_ == now) return PaneDeliveryKind::None;
    seen_ = now;
    return PaneDeliveryKind::One;
}

}  // namespace corvane
