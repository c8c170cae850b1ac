#include "platform/capturekit/driver/DriverCleanup.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/capturekit/driver/DriverInstance.h"
#include "platform/capturekit/driver/DriverLog.h"
#include "platform/capturekit/driver/RedirectionDriver.h"

namespace corvane::kit {
namespace {

struct LessIgnoringCase {
    bool operator()(const std::string& a, const std::string& b) const {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            int x = lower(static_cast<unsigned char>(a[i]));
            int y = lower(static_cast<unsigned char>(b[i]));
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};
using NameSet = std::set<std::string, LessIgnoringCase>;

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    LessIgnoringCase less;
    return !less(a, b) && !less(b, a);
}

uint32_t Elapsed(const CleanupContext& c, uint32_t since) { return c.clock.TickCount() - since; }

uint32_t Remaining(const CleanupContext& c, uint32_t since) {
    uint32_t elapsed = Elapsed(c, since);
    return elapsed >= kCleanupStopBudgetMs ? 0 : kCleanupStopBudgetMs - elapsed;
}

}  // namespace

void SleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool StopDriverInstance(const std::string& name, uint32_t budgetStart, const CleanupContext& c) {
    RedirectionDriver& driver = c.driver;
    if (Remaining(c, budgetStart) == 0) {
        driver.Log(FormatLine("Driver cleanup: the stop budget is spent, %s is removed without stopping it.",
                              name.c_str()));
        return false;
    }
    // Every nft call of a stop is bounded by what is left of both budgets.
    auto callBudget = [&](uint32_t slept) {
        uint32_t own = slept >= kStopPollLimitMs ? 1 : kStopPollLimitMs + 1 - slept;
        return std::max<uint32_t>(1, std::min(own, Remaining(c, budgetStart)));
    };

    auto state = driver.ReadInstanceState(name, callBudget(0));
    if (!state) {
        driver.Log(FormatLine("Driver cleanup: cannot open the SCM. error=%lu (%s)", 1UL, state.error().c_str()));
        return false;
    }
    if (!state.value().exists) {
        driver.Log(FormatLine("Driver cleanup: cannot open the service %s. error=%lu", name.c_str(),
                              static_cast<unsigned long>(ENOENT)));
        return false;
    }
    if (state.value().hasRules) {
        auto flushed = driver.FlushInstance(name, callBudget(0));
        if (!flushed) {
            driver.Log(FormatLine("Driver cleanup: cannot stop %s. error=%lu (%s)", name.c_str(), 1UL,
                                  flushed.error().c_str()));
            return false;
        }
    } else {
        return true;  // already stopped: nothing redirects through it
    }

    uint32_t slept = 0;
    while (Remaining(c, budgetStart) > 0) {
        auto now = driver.ReadInstanceState(name, callBudget(slept));
        if (!now) {
            driver.Log(FormatLine("Driver cleanup: cannot read the status of %s while stopping it. error=%lu (%s)",
                                  name.c_str(), 1UL, now.error().c_str()));
            break;
        }
        if (!now.value().exists || !now.value().hasRules) return true;
        c.sleep(kStopPollIntervalMs);
        slept += kStopPollIntervalMs;
        if (slept > kStopPollLimitMs) break;
    }
    driver.Log(FormatLine("Driver cleanup: %s did not reach the stopped state in time.", name.c_str()));
    return false;
}

void DeleteDriverFile(const std::string& name, const CleanupContext& c) {
    auto path = InstalledDriverPath(c.installFolder, name);
    if (name.empty() || !path) {
        c.driver.Log(FormatLine("Driver cleanup: cannot resolve the system file path of %s.", name.c_str()));
        return;
    }
    if (::unlink(path->c_str()) == 0) {
        c.driver.Log(FormatLine("Driver cleanup: deleted %s.", path->c_str()));
        return;
    }
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return;
    // No file here is held open the way a loaded driver is, and there is no
    // delete-at-boot: the file stays and says so.
    c.driver.Log(FormatLine("Driver cleanup: %s is in use (error=%lu) and could not be scheduled for delete. error=%lu",
                            path->c_str(), static_cast<unsigned long>(error), static_cast<unsigned long>(error)));
}

unsigned CleanUpDriverInstances(const std::string& keep, const CleanupContext& c) {
    RedirectionDriver& driver = c.driver;
    const uint32_t listTimeout = driver.settings().commandTimeoutMs;

    NameSet registered;
    auto tables = driver.ListInstances(listTimeout);
    if (!tables) {
        driver.Log(FormatLine("Driver cleanup: cannot open the services key. error=%ld (%s)", 1L,
                              tables.error().c_str()));
    } else {
        for (const auto& name : tables.value()) registered.insert(name);
    }
    registered.insert(kDriverInstancePrefix);
    if (c.currentName && IsDriverInstanceName(*c.currentName)) {
        registered.insert(*c.currentName);
    } else {
        driver.Log("Driver cleanup: the current driver instance name is unknown, working from what the machine shows.");
    }

    NameSet files;
    if (DIR* dir = ::opendir(c.installFolder.c_str())) {
        const size_t extension = sizeof(kDriverFileExtension) - 1;
        while (dirent* entry = ::readdir(dir)) {
            std::string file = entry->d_name;
            if (file.size() <= extension || file.compare(file.size() - extension, extension, kDriverFileExtension) != 0)
                continue;
            std::string name = file.substr(0, file.size() - extension);
            if (IsDriverInstanceName(name)) files.insert(name);
        }
        ::closedir(dir);
    } else if (errno != ENOENT) {
        driver.Log(FormatLine("Driver cleanup: cannot resolve the system directory. error=%lu",
                              static_cast<unsigned long>(errno)));
    }

    const uint32_t budgetStart = c.clock.TickCount();
    auto isKept = [&](const std::string& name) { return !keep.empty() && EqualIgnoringCase(name, keep); };
    unsigned handled = 0;
    for (const auto& name : registered) {
        if (isKept(name)) continue;
        const bool stopped = StopDriverInstance(name, budgetStart, c);
        const int result = driver.Unregister(name);
        if (result != kDriverOk) {
            driver.Log(FormatLine("Driver cleanup: nf_unRegisterDriver returned %d for %s. error=%lu", result,
                                  name.c_str(), 0UL));
        } else {
            auto after = driver.ReadInstanceState(name, listTimeout);
            if (after && after.value().exists)
                driver.Log(FormatLine("Driver cleanup: %s is marked for deletion, its record goes at the next boot "
                                      "(stopped=%d).",
                                      name.c_str(), stopped ? 1 : 0));
            else
                driver.Log(FormatLine("Driver cleanup: removed the service record of %s (stopped=%d).", name.c_str(),
                                      stopped ? 1 : 0));
        }
        DeleteDriverFile(name, c);
        ++handled;
    }
    for (const auto& name : files) {
        if (isKept(name) || registered.count(name)) continue;
        driver.Log(FormatLine("Driver cleanup: %s has no service record, deleting its file only.", name.c_str()));
        DeleteDriverFile(name, c);
        ++handled;
    }
    driver.Log(FormatLine("Driver cleanup: handled %u instance(s).", handled));
    return handled;
}

}  // namespace corvane::kit
