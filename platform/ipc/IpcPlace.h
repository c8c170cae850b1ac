#pragma once
// Where the named objects of the channels live and who may open them. Every
// object name ("Global\CorvaneIpcSettings_mem") becomes a file of the same
// name, without "Global\", in one folder.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/base/Folders.h"
#include "platform/base/Result.h"
#include "platform/base/UniqueFd.h"

namespace corvane {

struct IpcAccess {
    mode_t folderMode = 0700;
    mode_t objectMode = 0600;
    std::string group;        // empty: the creator's own group
    bool rootMayOwn = false;  // the folder and objects may be root's (the installed service's)
};

// How an object file is reached.
enum class IpcObjectOpen {
    Create,        // the creator: a new file, or an existing one of our own taken over
    Open,          // an opener: the file must exist
    OpenOrCreate,  // an opener that makes a missing file itself
};

// System mode shares the objects with the group "corvane" only; the embedded
// mode keeps them to the user.
IpcAccess IpcAccessFor(RunMode mode);

class IpcPlace {
public:
    IpcPlace() = default;
    IpcPlace(std::string folder, IpcAccess access, RunMode mode = RunMode::Embedded)
        : folder_(std::move(folder)), access_(std::move(access)), mode_(mode) {}

    // RuntimeFolder(mode) (CORVANE_IPC_DIR overrides it) with the mode's access.
    static IpcPlace ForMode(RunMode mode);
    // Where a client finds the service: the system folder when a live service
    // created its objects there, otherwise the user's runtime folder.
    static IpcPlace ForClient();

    const std::string& folder() const { return folder_; }
    const IpcAccess& access() const { return access_; }
    // The run mode of the service whose objects are here.
    RunMode mode() const { return mode_; }

    // The file of a named object; empty when the name cannot be a file name.
    std::string PathOf(std::string_view objectName) const;

    // Creates the folder when missing and gives it the folder mode and group.
    // An existing folder must be a folder (not a link) of ours, or root's
    // where root may own it, without mode bits beyond the folder mode;
    // anything else is refused, naming the folder and its owner.
    Status Prepare() const;
    // The same checks without creating or changing anything (openers).
    Status Check() const;

    // Opens the object file at `path` (from PathOf) without following a link
    // and without blocking: a regular file with one link, whose owner may own
    // it here; an existing file of anyone else is refused. A file this call
    // creates is new (O_EXCL) and gets the object mode and group; one the
    // creator takes over gets them too. `accessFlags` is O_RDWR or O_RDONLY.
    Result<UniqueFd> OpenObject(const std::string& path, IpcObjectOpen how, int accessFlags) const;

private:
    std::string folder_;
    IpcAccess access_;
    RunMode mode_ = RunMode::Embedded;
};

}  // namespace corvane
