#pragma once
// Removes driver instances that are no longer wanted: every "CorvaneSdk*"
// table (also those a crashed service left behind, so the machine's traffic is
// never left redirected to a listener that is gone) and every installed
// template without a table. Runs at install, remove and service start.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/Clock.h"

namespace corvane::kit {

class RedirectionDriver;

// All stop attempts of one cleanup share this budget; once spent, the
// remaining instances are deleted without a stop attempt.
inline constexpr uint32_t kCleanupStopBudgetMs = 60000;
// One instance's stop is polled every 500 ms and given up after 10 s of polling.
inline constexpr uint32_t kStopPollIntervalMs = 500;
inline constexpr uint32_t kStopPollLimitMs = 9999;

struct CleanupContext {
    RedirectionDriver& driver;
    std::string installFolder;               // where instance templates are installed
    std::optional<std::string> currentName;  // the packaged template's instance; none when unreadable
    const Clock& clock;
    std::function<void(uint32_t ms)> sleep;  // real sleep, or a fake clock's advance
};

// Sleeps for real; for CleanupContext::sleep.
void SleepMs(uint32_t ms);

// Removes every instance except `keep` (compared ignoring case; empty keeps
// none). Returns how many instances it handled. Never stops early: every
// failure is logged and the next candidate handled.
unsigned CleanUpDriverInstances(const std::string& keep, const CleanupContext& context);

// Stops one instance (removes every rule of its table) and waits until the
// table shows no rule, within the shared deadline. True when stopped.
bool StopDriverInstance(const std::string& name, uint32_t budgetStartTick, const CleanupContext& context);

// Deletes the instance's installed template; a missing file is fine.
void DeleteDriverFile(const std::string& name, const CleanupContext& context);

}  // namespace corvane::kit
