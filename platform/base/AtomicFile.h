#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/base/UniqueFd.h"

namespace corvane {

struct AtomicWriteOptions {
    mode_t mode = 0600;
    std::optional<gid_t> group;  // chown to this group when set
    // Called after the temporary file is complete and before it replaces the
    // target; lets tests stand for a crash at the worst moment.
    std::function<void(const std::string& tempPath)> beforeRename;
};

// Writes `content` to a "QVZ" temporary file in the target's folder, flushes
// and fsyncs it, renames it over the target and fsyncs the folder. On any
// failure the temporary file is removed, the old target stays as it was and
// the error says what failed.
Status ReplaceFileAtomically(const std::string& target, std::string_view content,
                             const AtomicWriteOptions& options = {});
// The same for content too large to hold at once: `write` streams it into the
// temporary file's descriptor; a failure it returns is passed on as it is.
Status ReplaceFileAtomicallyWith(const std::string& target, const std::function<Status(int fd)>& write,
                                 const AtomicWriteOptions& options = {});

struct ReadFileOptions {
    size_t maxBytes = 64u << 20;
    bool noFollow = false;        // refuse a symbolic link as the last component
    bool regularOnly = true;      // refuse fifos, devices, folders
};

// Opens a file for reading and checks it against the options, before any
// byte is read; `size` is its size.
Result<UniqueFd> OpenFileForReading(const std::string& path, const ReadFileOptions& options, uint64_t& size);

// Reads a whole file, refusing one larger than maxBytes before reading it.
Result<std::string> ReadWholeFile(const std::string& path, const ReadFileOptions& options = {});

// Writes all bytes, retrying short writes and EINTR.
bool WriteAll(int fd, const void* data, size_t size);

// A write past the file-size limit (ulimit -f) then fails with EFBIG, which
// every writer reports and cleans up after as it does a full disk, instead
// of the signal ending the program with its unsaved work. A program calls
// it at its start; programs it starts get the default back.
void IgnoreFileSizeLimitSignal();

}  // namespace corvane
