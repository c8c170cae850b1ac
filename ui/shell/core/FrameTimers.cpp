#include "ui/shell/core/FrameTimers.h"

namespace corvane {

int* FrameTimers::GetTimerArmedFlag(int id) {
    auto it = armed_.find(id);
    return it == armed_.end() ? nullptr : &it->second;
}

bool FrameTimers::IsArmed(int id) const {
    auto it = armed_.find(id);
    return it != armed_.end() && it->second != 0;
}

void FrameTimers::StartTimerOnce(int id, uint32_t ms) {
    int* flag = GetTimerArmedFlag(id);
    if (!flag || *flag) return;
    if (backend_.SetTimer(id, ms)) *flag = 1;
}

void FrameTimers::StopTimer(int id) {
    int* flag = GetTimerArmedFlag(id);
    if (!flag) return;
    backend_.KillTimer(id);
    *flag = 0;
}

void FrameTimers::StopOwing(int id, DeferredUpdates& owed) {
    StopTimer(id);
    switch (id) {
        case kTimerDetailRefresh:
        case kTimerDetailRefresh2: owed.DetailRefresh = true; break;
        case kTimerStatusBar: owed.StatusRefresh = true; break;
        case kTimerFilterHits: owed.FilterHits = true; break;
        default: break;  // the grid flush: the queue waits for the deferred refresh
    }
}

void FrameTimers::Suspend(DeferredUpdates& owed) {
    for (int id : {int{kTimerDetailRefresh}, int{kTimerGridFlush}, int{kTimerDetailRefresh2}, int{kTimerStatusBar}})
        if (IsArmed(id)) StopOwing(id, owed);
}

bool FrameTimers::OnFired(int id, bool sizing, DeferredUpdates& owed) {
    if (id == kTimerPublishTimeout || id == kTimerFreezeWatch) return true;
    if (sizing) {
        switch (id) {
            case kTimerDetailRefresh:
            case kTimerDetailRefresh2:
            case kTimerGridFlush:
            case kTimerStatusBar:
            case kTimerFilterHits: StopOwing(id, owed); return false;
            case kTimerResponseData:
                backend_.KillTimer(id);
                owed.DetailRefresh = true;
                return false;
            default: break;
        }
    }
    if (GetTimerArmedFlag(id)) StopTimer(id);
    if (id == kTimerStartup || id == kTimerResponseData) backend_.KillTimer(id);
    return true;
}

}  // namespace corvane
