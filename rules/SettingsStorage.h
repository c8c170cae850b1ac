#pragma once
// Where the catalog lives on disk and with which rights. The file holds header
// values and saved requests, so it is never readable by every user.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/base/Folders.h"

namespace corvane {

inline constexpr char kSettingsFileName[] = "settings.xml";
inline constexpr char kSettingsGroupName[] = "corvane";
inline constexpr char kRootCertificateFileName[] = "CORVANE CA for DEBUG ONLY 3.cer";
// A settings file larger than this is refused unread.
inline constexpr size_t kMaxSettingsFileBytes = 64u << 20;

// The product data folder, created when missing; "" when it cannot be made,
// in which case nothing is read from or written to any other place.
std::string GetSettingsFolder(RunMode mode = CurrentRunMode());
// "<settings folder>/settings.xml", or "" when there is no folder.
std::string GetSettingsFilePath(RunMode mode = CurrentRunMode());
// "<settings folder>/Cert/SSL/CORVANE CA for DEBUG ONLY 3.cer", or "".
// By default the certificate of the service this process works with.
std::string GetRootCertificateFilePath(RunMode mode = ServiceRunMode());
bool RootCertificateFileExists(RunMode mode = ServiceRunMode());

// Mode and group of a saved settings file: 0600 for the user running the
// embedded service; 0640 with the group "corvane" in system mode, so that
// only the desktop program's group can read it.
struct SettingsFileAccess {
    mode_t mode = 0600;
    std::optional<std::string> groupName;
    // Test hook: runs after the temporary file is complete, before the rename.
    std::function<void(const std::string&)> beforeRename;
};
SettingsFileAccess SettingsFileAccessFor(RunMode mode);

// Why a settings file of the mode cannot be saved whatever it holds (the
// group it is saved for is missing), for the log; empty when nothing is known.
std::string SettingsSaveObstacle(RunMode mode);

}  // namespace corvane
