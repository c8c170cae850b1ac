#include "platform/capturekit/ConnectionThreads.h"

#include <system_error>

namespace corvane::kit {

bool ConnectionThreads::Run(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    ReapExited(lock);
    if (idle_ > 0) {
        --idle_;
        jobs_.push_back(std::move(job));
        lock.unlock();
        wake_.notify_one();
        return true;
    }
    // The new thread is handed its job directly, so no waiting thread can
    // take it from the queue first.
    threads_.emplace_back();
    auto self = std::prev(threads_.end());
    try {
        *self = std::thread([this, self, job = std::move(job)]() mutable { Work(self, std::move(job)); });
    } catch (const std::system_error&) {
        threads_.erase(self);
        return false;
    }
    return true;
}

void ConnectionThreads::Work(std::list<std::thread>::iterator self, std::function<void()> job) {
    for (;;) {
        if (limits_.heapReturn) limits_.heapReturn->WorkBegan();
        job();
        job = nullptr;  // what the job held goes before the thread waits
        if (limits_.heapReturn) limits_.heapReturn->WorkEnded();
        std::unique_lock lock(mutex_);
        if (stopping_ || idle_ >= limits_.maxIdle) break;
        ++idle_;
        wake_.wait_for(lock, limits_.idleLimit, [&] { return !jobs_.empty() || stopping_; });
        if (!jobs_.empty()) {
            // Run counted this thread off the idle ones when it queued the job.
            job = std::move(jobs_.front());
            jobs_.pop_front();
            continue;
        }
        --idle_;
        break;
    }
    {
        std::unique_lock lock(mutex_);
        exited_.splice(exited_.end(), threads_, self);
    }
    allExited_.notify_all();
}

void ConnectionThreads::ReapExited(std::unique_lock<std::mutex>& lock) {
    if (exited_.empty()) return;
    std::list<std::thread> done;
    done.swap(exited_);
    lock.unlock();
    for (auto& t : done)
        if (t.joinable()) t.join();
    lock.lock();
}

void ConnectionThreads::JoinAll() {
    std::list<std::thread> all;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        // Threads still in a job finish it and then leave.
        allExited_.wait(lock, [&] { return threads_.empty(); });
        all.swap(exited_);
        stopping_ = false;
    }
    for (auto& t : all)
        if (t.joinable()) t.join();
}

size_t ConnectionThreads::ThreadCount() const {
    std::scoped_lock lock(mutex_);
    return threads_.size();
}

size_t ConnectionThreads::IdleCount() const {
    std::scoped_lock lock(mutex_);
    return idle_;
}

}  // namespace corvane::kit
