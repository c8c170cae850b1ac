#pragma once
// Where the catalog lives on disk and with which rights. The file holds header
// values and saved requests, so it is never readable by every user.

#include <sys/types.h>

#include <cstdint>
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

// What keeps the settings file from loading, in a person's words: the
// system's reason when it cannot be opened ("Permission denied"), the
// parser's with its line when it is no well-formed XML, or that it holds no
// rules this program reads. Empty when it loads or does not exist.
std::string SettingsFileProblem(const std::string& path);

// Which file is at the path, and which version of it: an edit, a copy or a
// rename over it changes the stamp. Missing: all zero.
struct SettingsFileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const SettingsFileStamp&) const = default;
};
SettingsFileStamp StampSettingsFile(const std::string& path);

// Gives the system mode's data folder and the settings file in it to the
// group (the file also gets the mode the service saves with): only the
// folder's owner does, and only through no link. Run by GetSettingsFolder.
void ShareSettingsWithGroup(const std::string& folder, const std::string& groupName);

// Why a settings file of the mode cannot be saved whatever it holds (the
// group it is saved for is missing), for the log; empty when nothing is known.
std::string SettingsSaveObstacle(RunMode mode);

}  // namespace corvane
