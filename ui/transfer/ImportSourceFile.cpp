#include "ui/transfer/ImportSourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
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

bool ReadImportFile(std::string_view path, ImporterContext& context, std::string& out, ImportDiagnosticKind& kind,
                    ImportBudget& budget, ImportDiagnosticKind tooLargeKind) {
    constexpr uint64_t kPiece = 65536;
    out.clear();
    kind = ImportDiagnosticKind::None;
    ImportSourceFile file;
    switch (OpenImportSourceFile(path, context.Limits.MaxTextSourceBytes, file)) {
        case ImportSourceOpenError::None: break;
        case ImportSourceOpenError::TooLarge: kind = tooLargeKind; return false;
        default: kind = ImportDiagnosticKind::FileOpenFailed; return false;
    }
    try {
        context.GuardAllocation();
        out.resize(file.Size);
    } catch (const std::bad_alloc&) {
        out.clear();
        kind = ImportDiagnosticKind::AllocationFailed;
        return false;
    }
    auto readAt = [&](char* buffer, uint64_t size, uint64_t offset) {
        ssize_t n;
        do {
            n = ::pread(file.Fd.get(), buffer, size, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        return n;
    };
    uint64_t done = 0;
    while (done < file.Size) {
        if (budget.Poll()) {
            out.clear();
            return false;
        }
        const uint64_t piece = std::min(kPiece, file.Size - done);
        const ssize_t n = readAt(out.data() + done, piece, done);
        if (n < 0) {
            out.clear();
            kind = ImportDiagnosticKind::FileReadFailed;
            return false;
        }
        if (n == 0) break;  // the file shrank: what was there is all there is
        done += static_cast<uint64_t>(n);
    }
    out.resize(done);
    // A file that grew since its size was checked is not what was checked.
    char probe;
    const ssize_t extra = readAt(&probe, 1, done);
    if (extra != 0) {
        out.clear();
        kind = extra < 0 ? ImportDiagnosticKind::FileReadFailed : tooLargeKind;
        return false;
    }
    return true;
}

ImportCategory ReadFailureCategory(ImportDiagnosticKind kind) {
    if (kind == ImportDiagnosticKind::FileOpenFailed || kind == ImportDiagnosticKind::FileReadFailed)
        return ImportCategory::Io;
    return kind == ImportDiagnosticKind::AllocationFailed ? ImportCategory::Internal : ImportCategory::Limit;
}

std::string_view ImportSourceLastComponent(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace corvane
