#pragma once
// One import source, opened once and read only through that descriptor. The
// open never blocks (not even on a FIFO), only a regular file is accepted, and
// the size limit is checked on the very descriptor that is read, so nothing can
// swap the file between the check and the read.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/UniqueFd.h"
#include "ui/transfer/ImportDiagnostics.h"

namespace corvane {

enum class ImportSourceOpenError { None, OpenFailed, NotRegularFile, TooLarge };

struct ImportSourceFile {
    UniqueFd Fd;
    uint64_t Size = 0;
};

ImportSourceOpenError OpenImportSourceFile(std::string_view path, uint64_t maxBytes, ImportSourceFile& out);

// Reads `file.Size` bytes from the start (one guarded allocation). Fails when
// the file shrank or grew since it was opened, or a read fails; a failed
// allocation is reported through `allocationFailed`.
bool ReadImportSourceFile(ImporterContext& context, const ImportSourceFile& file, std::string& out,
                          bool& allocationFailed);

// The text after the last "/" or "\", for diagnostics and summaries.
std::string_view ImportSourceLastComponent(std::string_view path);

}  // namespace corvane
