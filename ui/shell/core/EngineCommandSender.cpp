#include "ui/shell/core/EngineCommandSender.h"

#include <chrono>

namespace corvane {

EngineCommandSender::EngineCommandSender(Writer write, uint32_t retryBudgetMs)
    : write_(std::move(write)), retryBudgetMs_(retryBudgetMs), thread_([this] { Run(); }) {}

EngineCommandSender::~EngineCommandSender() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

bool EngineCommandSender::Send(const EngineCommand& command) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= kEngineCommandQueueLimit) {
            ++givenUp_;
            return false;
        }
        queue_.push_back(command);
    }
    wake_.notify_one();
    return true;
}

bool EngineCommandSender::Flush(uint32_t limitMs) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return queue_.empty() && !busy_; });
}

uint64_t EngineCommandSender::Written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

uint64_t EngineCommandSender::GivenUp() const {
    std::lock_guard lock(mutex_);
    return givenUp_;
}

void EngineCommandSender::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        EngineCommand command = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryBudgetMs_);
        bool sent = false;
        for (;;) {
            lock.unlock();
            sent = write_(command);
            lock.lock();
            if (sent || stopping_ || std::chrono::steady_clock::now() >= until) break;
            // The slot frees when the service takes the message before it.
            wake_.wait_for(lock, std::chrono::milliseconds(kEngineCommandRetryStepMs), [this] { return stopping_; });
        }
        ++(sent ? written_ : givenUp_);
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
}

}  // namespace corvane
