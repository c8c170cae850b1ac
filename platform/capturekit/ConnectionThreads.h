#pragma once
// Threads that serve the proxy's connections, kept for the next connection
// once theirs has ended. A thread per connection stays the model (a handler
// may block for as long as it likes without holding up other connections);
// only the thread's start and end are saved, which under a stream of short
// connections cost more than the connections themselves (each end tells every
// core to forget the thread's stack).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "platform/base/ProcessHeap.h"

namespace corvane::kit {

class ConnectionThreads {
public:
    struct Limits {
        // An idle thread ends after this long without a job.
        std::chrono::milliseconds idleLimit{30000};
        // Threads kept waiting at most; more end after their job.
        size_t maxIdle = 64;
        // Told as each job begins and after it ended (its memory freed);
        // null: nobody is.
        QuietHeapReturn* heapReturn = nullptr;
    };

    ConnectionThreads() : ConnectionThreads(Limits{}) {}
    explicit ConnectionThreads(Limits limits) : limits_(limits) {}
    ~ConnectionThreads() { JoinAll(); }
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Runs `job` at once on an idle thread or a new one; false when no thread
    // could be started (the job has not run and never will).
    bool Run(std::function<void()> job);
    // Ends every thread once its job has returned; the caller has made the
    // jobs end. Later jobs start threads anew.
    void JoinAll();

    size_t ThreadCount() const;
    size_t IdleCount() const;

private:
    void Work(std::list<std::thread>::iterator self, std::function<void()> job);
    void ReapExited(std::unique_lock<std::mutex>& lock);

    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable allExited_;
    std::deque<std::function<void()>> jobs_;  // handed to idle threads, not yet taken
    // Waiting threads less the queued jobs they are about to take.
    size_t idle_ = 0;
    bool stopping_ = false;
    std::list<std::thread> threads_;
    std::list<std::thread> exited_;  // returning from Work; joined by the next caller
};

}  // namespace corvane::kit
