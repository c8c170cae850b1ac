#pragma once
// Reading ZIP archives that come from other machines (SAZ and composer history
// archives) entirely into memory. The central directory is walked first and
// anything that could escape a folder, hide behind encryption or an unknown
// method, collide under case-insensitive names or expand past the limits is
// refused before a byte is inflated. Nothing of an archive is ever written to
// disk.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/transfer/ImportBudget.h"
#include "ui/transfer/ImportDiagnostics.h"

namespace corvane {

struct ArchiveEntry {
    std::string Name;  // exactly as stored
    std::string Bytes;
};

// True with the file entries in central-directory order; false with `out`
// empty and exactly one diagnostic (none for a budget stop). Every diagnostic
// has the stage intake.
bool ExtractArchiveSafely(ImporterContext& context, std::string_view archivePath, ImportDiagnosticList& diagnostics,
                          std::vector<ArchiveEntry>& out, ImportBudget& budget);

// `key` is the name in lower case (one code point for one), used to find
// names that collide on a case-insensitive file system.
bool IsSafeArchivePath(std::string_view name, std::string& normalised, std::u32string& key);

bool IsReservedDeviceName(std::string_view segment);

// Uncompressed size over compressed size above `ratio`: a size of 0 never
// exceeds, a compressed size of 0 always does, and a product that would not
// fit in 64 bits does not.
bool ExceedsExpansionRatio(uint64_t uncompressed, uint64_t compressed, uint32_t ratio);

}  // namespace corvane
