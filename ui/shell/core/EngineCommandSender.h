#pragma once
// Engine commands leave the desktop program from one thread of their own, in
// the order they were asked for. The command channel holds one message and
// does not wait, so a refused write is tried again for a while before the
// command is given up; the user-interface thread never waits for any of it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "ipc/IpcRecords.h"

namespace corvane {

// Engine commands the desktop program sends around its main frame's life.
// Arg1 switches the per-transaction file dump, Text1 names its folder.
inline constexpr uint32_t kEngineSetDump = 1;
inline constexpr uint32_t kEngineResetBrowserConnections = 2;
inline constexpr uint32_t kEngineApplyRulesWithDesktop = 9;
inline constexpr uint32_t kEngineApplyRulesWithoutDesktop = 10;
inline constexpr uint32_t kEngineReportStatus = 11;
// Clients passed through undecrypted after refusing the root are intercepted again.
inline constexpr uint32_t kEngineEndTlsPassThrough = 12;

// How long one command is retried, and how often.
inline constexpr uint32_t kEngineCommandRetryBudgetMs = 2000;
inline constexpr uint32_t kEngineCommandRetryStepMs = 10;
// Commands waiting beyond this are dropped (and counted): the engine's state
// commands are few, so a longer queue means the service is gone.
inline constexpr size_t kEngineCommandQueueLimit = 64;

class EngineCommandSender {
public:
    using Writer = std::function<bool(const EngineCommand&)>;

    explicit EngineCommandSender(Writer write, uint32_t retryBudgetMs = kEngineCommandRetryBudgetMs);
    // Commands still waiting are dropped; one being retried ends its wait.
    ~EngineCommandSender();
    EngineCommandSender(const EngineCommandSender&) = delete;
    EngineCommandSender& operator=(const EngineCommandSender&) = delete;

    // Any thread; never blocks. False when the queue is full.
    bool Send(const EngineCommand& command);
    // Waits until every queued command was written or given up, at most
    // `limitMs`; true when nothing is left.
    bool Flush(uint32_t limitMs);

    uint64_t Written() const;
    uint64_t GivenUp() const;

private:
    void Run();

    Writer write_;
    const uint32_t retryBudgetMs_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<EngineCommand> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    uint64_t written_ = 0;
    uint64_t givenUp_ = 0;
    std::thread thread_;
};

}  // namespace corvane
