#include "ui/shell/WxUiDispatcher.h"

#include <wx/thread.h>

namespace corvane {

class WxUiDispatcher::OneShot final : public wxTimer {
public:
    OneShot(WxUiDispatcher& owner, UiTimerId id, std::function<void()> task)
        : owner_(owner), id_(id), task_(std::move(task)) {}
    void Notify() override { owner_.Fire(id_); }
    std::function<void()> TakeTask() { return std::move(task_); }

private:
    WxUiDispatcher& owner_;
    UiTimerId id_;
    std::function<void()> task_;
};

WxUiDispatcher::WxUiDispatcher() = default;

WxUiDispatcher::~WxUiDispatcher() {
    Shut();
    for (auto& [id, timer] : timers_) timer->Stop();
}

bool WxUiDispatcher::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (shut_) return false;
    }
    CallAfter([this, task = std::move(task)] {
        if (!IsShut()) task();
    });
    return true;
}

UiTimerId WxUiDispatcher::StartTimer(uint32_t ms, std::function<void()> task) {
    UiTimerId id;
    {
        std::lock_guard lock(mutex_);
        if (shut_) return 0;
        id = nextId_++;
        if (!wxThread::IsMain()) pendingArm_.insert(id);
    }
    if (wxThread::IsMain()) {
        Arm(id, ms, std::move(task));
    } else {
        CallAfter([this, id, ms, task = std::move(task)]() mutable {
            {
                std::lock_guard lock(mutex_);
                pendingArm_.erase(id);
                if (cancelledEarly_.erase(id) != 0 || shut_) return;
            }
            Arm(id, ms, std::move(task));
        });
    }
    return id;
}

void WxUiDispatcher::Arm(UiTimerId id, uint32_t ms, std::function<void()> task) {
    auto timer = std::make_unique<OneShot>(*this, id, std::move(task));
    // A zero period would be a busy timer on some ports.
    timer->StartOnce(ms == 0 ? 1 : static_cast<int>(ms));
    timers_[id] = std::move(timer);
}

void WxUiDispatcher::CancelTimer(UiTimerId id) {
    if (id == 0) return;
    {
        // Asked for from another thread and not made yet: it never will be.
        std::lock_guard lock(mutex_);
        if (pendingArm_.count(id) != 0) {
            cancelledEarly_.insert(id);
            return;
        }
    }
    if (!wxThread::IsMain()) {
        CallAfter([this, id] { CancelTimer(id); });
        return;
    }
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->Stop();
    timers_.erase(it);
}

void WxUiDispatcher::Fire(UiTimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    std::function<void()> task = it->second->TakeTask();
    // The timer object is inside its own notification: free it afterwards.
    std::shared_ptr<OneShot> done(it->second.release());
    timers_.erase(it);
    CallAfter([done] {});
    if (!IsShut() && task) task();
}

void WxUiDispatcher::Shut() {
    std::lock_guard lock(mutex_);
    shut_ = true;
}

bool WxUiDispatcher::IsShut() const {
    std::lock_guard lock(mutex_);
    return shut_;
}

}  // namespace corvane
