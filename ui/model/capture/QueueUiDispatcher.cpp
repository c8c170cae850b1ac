#include "ui/model/capture/QueueUiDispatcher.h"

#include <chrono>

namespace corvane {

bool QueueUiDispatcher::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (shut_ || postFails_) return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    return true;
}

UiTimerId QueueUiDispatcher::StartTimer(uint32_t ms, std::function<void()> task) {
    UiTimerId id = 0;
    {
        std::lock_guard lock(mutex_);
        if (shut_ || timerFails_) return 0;
        id = nextId_++;
        timers_.emplace(id, Timer{clock_.CounterMs() + ms, std::move(task)});
    }
    wake_.notify_all();
    return id;
}

void QueueUiDispatcher::CancelTimer(UiTimerId id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

size_t QueueUiDispatcher::RunDueTimers() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            int64_t now = clock_.CounterMs();
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.due <= now && (due == timers_.end() || it->second.due < due->second.due)) due = it;
            if (due == timers_.end()) return ran;
            task = std::move(due->second.task);
            timers_.erase(due);
        }
        task();
        ++ran;
    }
}

size_t QueueUiDispatcher::RunPending() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
        }
        if (task) {
            task();
            ++ran;
            continue;
        }
        size_t timers = RunDueTimers();
        ran += timers;
        if (timers == 0) return ran;
    }
}

size_t QueueUiDispatcher::RunOnce(uint32_t maxWaitMs) {
    {
        std::unique_lock lock(mutex_);
        if (tasks_.empty() && !shut_) {
            int64_t wait = maxWaitMs;
            if (!timers_.empty()) {
                int64_t now = clock_.CounterMs();
                for (const auto& [id, t] : timers_) wait = std::min(wait, std::max<int64_t>(0, t.due - now));
            }
            if (wait > 0)
                wake_.wait_for(lock, std::chrono::milliseconds(wait), [&] { return !tasks_.empty() || shut_; });
        }
    }
    return RunPending();
}

void QueueUiDispatcher::Shut() {
    {
        std::lock_guard lock(mutex_);
        shut_ = true;
    }
    wake_.notify_all();
}

size_t QueueUiDispatcher::PendingTasks() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

size_t QueueUiDispatcher::PendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

int64_t QueueUiDispatcher::NextTimerInMs() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return -1;
    int64_t now = clock_.CounterMs();
    int64_t best = INT64_MAX;
    for (const auto& [id, t] : timers_) best = std::min(best, std::max<int64_t>(0, t.due - now));
    return best;
}

void QueueUiDispatcher::SetPostFails(bool fails) {
    std::lock_guard lock(mutex_);
    postFails_ = fails;
}

void QueueUiDispatcher::SetTimerFails(bool fails) {
    std::lock_guard lock(mutex_);
    timerFails_ = fails;
}

}  // namespace corvane
