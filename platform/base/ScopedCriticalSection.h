#pragma once

#include <mutex>

namespace corvane {

// A recursive lock, as the engine's handlers may re-enter a section they hold.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// Enters the section when made and leaves it when destroyed, also while an
// exception unwinds. A null section makes it a no-op.
class ScopedCriticalSection {
public:
    explicit ScopedCriticalSection(CriticalSection* section) : section_(section) {
        if (section_) section_->Enter();
    }
    ~ScopedCriticalSection() {
        if (section_) section_->Leave();
    }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

private:
    CriticalSection* section_;
};

}  // namespace corvane
