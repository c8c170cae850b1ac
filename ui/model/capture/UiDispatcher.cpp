#include "ui/model/capture/UiDispatcher.h"

namespace corvane {

void AbortSignal::Signal() {
    {
        std::lock_guard lock(core_->mutex);
        core_->signalled = true;
    }
    core_->changed.notify_all();
}

void AbortSignal::Reset() {
    std::lock_guard lock(core_->mutex);
    core_->signalled = false;
}

bool AbortSignal::IsSignalled() const {
    std::lock_guard lock(core_->mutex);
    return core_->signalled;
}

bool UiDispatcher::Call(std::function<void()> task, const AbortSignal& abort, OnAbort onAbort) {
    // The posted task may outlive this call (after an abort), so everything it
    // touches is shared.
    struct CallState {
        bool started = false;
        bool done = false;
        bool abandoned = false;
    };
    auto core = abort.core_;
    auto state = std::make_shared<CallState>();
    bool aborted = false;
    {
        std::lock_guard lock(core->mutex);
        aborted = core->signalled;
    }
    if (aborted) {
        if (onAbort == OnAbort::RunLater) Post(std::move(task));
        return false;
    }
    bool posted = Post([core, state, task = std::move(task)] {
        {
            std::lock_guard lock(core->mutex);
            if (state->abandoned) return;
            state->started = true;
        }
        task();
        {
            std::lock_guard lock(core->mutex);
            state->done = true;
        }
        core->changed.notify_all();
    });
    if (!posted) return false;
    std::unique_lock lock(core->mutex);
    core->changed.wait(lock, [&] { return state->done || (core->signalled && !state->started); });
    if (state->done) return true;
    if (onAbort == OnAbort::Drop) state->abandoned = true;
    return false;
}

}  // namespace corvane
