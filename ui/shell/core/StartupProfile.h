#pragma once
// The registry profile steps of the program's start: the first-run writes and
// the reset that a new program version brings. They work on the user's
// registry directly, so they run before any window exists.

#include <string>

#include "platform/base/Result.h"

namespace corvane {

class Registry;

// The text "AppVer" holds before any start wrote it; it never equals a
// version text, so a fresh profile always takes the version step.
inline constexpr char kDefaultAppVersion[] = "1.0.0.1";
inline constexpr int kFirstRunTheme = 2;
inline constexpr int kFirstRunLayout = 0;

struct StartupPlan {
    bool firstRun = true;
    // "AppVer" differs from the running version (byte for byte).
    bool versionChanged = true;
};

class StartupProfile {
public:
    explicit StartupProfile(Registry& user) : user_(user) {}

    // Reads "FirstRun" (default 1) and "AppVer" against `versionText`.
    StartupPlan Read(const std::string& versionText) const;
    // First run: the dark theme and the default layout, as values.
    Status WriteFirstRunValues();
    // The new version's reset: the docking layouts, the "Layout" and
    // "Settings" keys go with their subtrees (each on its own; a failure is
    // ignored). The explicit proxy's port lives in "Settings" but is the
    // service's, stored when its proxy listens, so it stays; so does
    // "McpServerEnabled" on the first start (no "AppVer" yet), when it can
    // only have been set for this installation. The values directly under
    // the profile key stay.
    void ResetForNewVersion();
    Status WriteAppVersion(const std::string& versionText);
    Status MarkFirstRunDone();

private:
    Registry& user_;
};

}  // namespace corvane
