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

bool FrameTimers::OnFired(int id, bool sizing, DeferredUpdates& owed) {
    if (id == kTimerPublishTimeout || id == kTimerFreezeWatch) return true;
    if (sizing) {
        switch (id) {
            case kTimerDetailRefresh:
            case kTimerDetailRefresh2:
                StopTimer(id);
                owed.DetailRefresh = true;
                return false;
            case kTimerGridFlush:
                // The queue waits for the deferred refresh.
                StopTimer(id);
                return false;
            case kTimerStatusBar:
                StopTimer(id);
                owed.StatusRefresh = true;
                return false;
            case kTimerResponseData:
                backend_.KillTimer(id);
                owed.DetailRefresh = true;
                return false;
            case kTimerFilterHits:
                StopTimer(id);
                owed.FilterHits = true;
                return false;
            default:
                break;
        }
    }
    if (GetTimerArmedFlag(id)) StopTimer(id);
    if (id == kTimerStartup || id == kTimerResponseData) backend_.KillTimer(id);
    return true;
}

}  // namespace corvane
