#pragma once
// One import source, opened once and read only through that descriptor. The
// open never blocks (not even on a FIFO), only a regular file is accepted, and
// the size limit is checked on the very descriptor that is read, so nothing can
// swap the file between the check and the read.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/UniqueFd.h"
#include "ui/transfer/ImportBudget.h"
#include "ui/transfer/ImportDiagnostics.h"

namespace corvane {

enum class ImportSourceOpenError { None, OpenFailed, NotRegularFile, TooLarge };

struct ImportSourceFile {
    UniqueFd Fd;
    uint64_t Size = 0;
};

ImportSourceOpenError OpenImportSourceFile(std::string_view path, uint64_t maxBytes, ImportSourceFile& out);

// Opens and reads a whole text source of at most MaxTextSourceBytes, in
// 64 KiB pieces with a budget poll before each. On failure `kind` is
// FileOpenFailed, FileReadFailed, AllocationFailed, or `tooLargeKind` for a
// file over the limit or one that grew while it was read; None after a stop.
bool ReadImportFile(std::string_view path, ImporterContext& context, std::string& out, ImportDiagnosticKind& kind,
                    ImportBudget& budget, ImportDiagnosticKind tooLargeKind);

// The category a failed ReadImportFile is reported in.
ImportCategory ReadFailureCategory(ImportDiagnosticKind kind);

// The text after the last "/" or "\", for diagnostics and summaries.
std::string_view ImportSourceLastComponent(std::string_view path);

}  // namespace corvane
