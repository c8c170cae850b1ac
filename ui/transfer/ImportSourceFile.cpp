#include "ui/transfer/ImportSourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace corvane {

ImportSourceOpenError OpenImportSourceFile(std::string_view path, uint64_t maxBytes, ImportSourceFile& out) {
    const std::string cpath(path);
    if (cpath.empty() || cpath.find('\0') != std::string::npos) return ImportSourceOpenError::OpenFailed;
    UniqueFd fd(::open(cpath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return ImportSourceOpenError::OpenFailed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return ImportSourceOpenError::OpenFailed;
    // A FIFO, socket or device would block the UI thread or never end.
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return ImportSourceOpenError::NotRegularFile;
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return ImportSourceOpenError::TooLarge;
    out.Fd = std::move(fd);
    out.Size = static_cast<uint64_t>(st.st_size);
    return ImportSourceOpenError::None;
}

bool ReadImportSourceFile(ImporterContext& context, const ImportSourceFile& file, std::string& out,
                          bool& allocationFailed) {
    allocationFailed = false;
    out.clear();
    try {
        context.GuardAllocation();
        out.resize(file.Size);
    } catch (const std::bad_alloc&) {
        out.clear();
        allocationFailed = true;
        return false;
    }
    uint64_t done = 0;
    while (done < file.Size) {
        const ssize_t n = ::pread(file.Fd.get(), out.data() + done, file.Size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.clear();
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    // A file that grew since the size was taken is not what was checked.
    char probe;
    ssize_t extra;
    do {
        extra = ::pread(file.Fd.get(), &probe, 1, static_cast<off_t>(file.Size));
    } while (extra < 0 && errno == EINTR);
    if (extra != 0) {
        out.clear();
        return false;
    }
    return true;
}

std::string_view ImportSourceLastComponent(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace corvane
