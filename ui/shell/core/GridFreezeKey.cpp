#include "ui/shell/core/GridFreezeKey.h"

namespace corvane {

void GridFreezeKey::OnCtrlDown(uint32_t tick) {
    ctrlDown_ = true;
    // Only keys pressed after Ctrl went down count against a freeze.
    if (!ctrlSince_) {
        ctrlSince_ = tick;
        otherKeySeen_ = false;
    }
}

void GridFreezeKey::OnCtrlUp() {
    ctrlDown_ = false;
    ctrlSince_.reset();
    otherKeySeen_ = false;
}

void GridFreezeKey::OnOtherKey() {
    if (ctrlDown_) otherKeySeen_ = true;
}

FreezeChange GridFreezeKey::OnTick(uint32_t now, bool active, bool focusInGrid) {
    if (!active) return EndFreeze(now);
    // Signed difference: the tick count wraps after 49.7 days.
    const int32_t elapsed = ctrlSince_ ? static_cast<int32_t>(now - *ctrlSince_) : 0;
    const bool wanted = ctrlDown_ && focusInGrid && (frozen_ || (!otherKeySeen_ && elapsed >= kFreezeKeyHoldMs));
    if (!wanted) return EndFreeze(now);
    if (frozen_) return FreezeChange::None;
    frozen_ = true;
    return FreezeChange::Freeze;
}

FreezeChange GridFreezeKey::EndFreeze(uint32_t now) {
    if (!frozen_) return FreezeChange::None;
    frozen_ = false;
    if (ctrlDown_) ctrlSince_ = now;
    return FreezeChange::Unfreeze;
}

}  // namespace corvane
