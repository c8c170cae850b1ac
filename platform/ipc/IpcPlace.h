#pragma once
// Where the named objects of the channels live and who may open them. Every
// object name ("Global\CorvaneIpcSettings_mem") becomes a file of the same
// name, without "Global\", in one folder.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/base/Folders.h"
#include "platform/base/Result.h"

namespace corvane {

struct IpcAccess {
    mode_t folderMode = 0700;
    mode_t objectMode = 0600;
    std::string group;  // empty: the creator's own group
};

// System mode shares the objects with the group "corvane" only; the embedded
// mode keeps them to the user.
IpcAccess IpcAccessFor(RunMode mode);

class IpcPlace {
public:
    IpcPlace() = default;
    IpcPlace(std::string folder, IpcAccess access) : folder_(std::move(folder)), access_(std::move(access)) {}

    // RuntimeFolder(mode) (CORVANE_IPC_DIR overrides it) with the mode's access.
    static IpcPlace ForMode(RunMode mode);
    // Where a client finds the service: the system folder when a live service
    // created its objects there, otherwise the user's runtime folder.
    static IpcPlace ForClient();

    const std::string& folder() const { return folder_; }
    const IpcAccess& access() const { return access_; }

    // The file of a named object; empty when the name cannot be a file name.
    std::string PathOf(std::string_view objectName) const;

    // Creates the folder when missing and gives it the folder mode and group.
    Status Prepare() const;

    // Gives a freshly created object file its mode and group.
    Status ApplyObjectAccess(int fd) const;

private:
    std::string folder_;
    IpcAccess access_;
};

}  // namespace corvane
