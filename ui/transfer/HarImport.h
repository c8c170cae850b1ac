#pragma once
// Reading HAR files (HTTP Archive 1.1 and 1.2): the whole document is read by
// a strict scanner of our own (RFC 8259 grammar, duplicate keys found even
// when spelled with \u escapes) that records its values as views of the file's
// bytes, and every entry is rebuilt as an HTTP/1-style request and response
// with decoded bodies.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/transfer/ImportBudget.h"
#include "ui/transfer/ImportDiagnostics.h"
#include "ui/transfer/ImportedHttpMessage.h"

namespace corvane {

struct HarTiming {
    uint8_t Present = 0;
    double Value = 0;
};

enum class HarContentKind : uint32_t { None = 0, Base64 = 1, Text = 2 };

// Timing order: blocked, dns, connect, ssl, send, wait, receive.
inline constexpr size_t kHarTimingCount = 7;

struct ImportedHarSession {
    uint32_t SourceOrdinal = 0;
    uint32_t EntryOrdinal = 0;
    uint8_t IsHttps = 0;
    std::string Url;
    ParsedHttpMessage Request;
    ParsedHttpMessage Response;
    HarContentKind RequestContent = HarContentKind::None;
    HarContentKind ResponseContent = HarContentKind::None;
    HarTiming Timings[kHarTimingCount];
};

struct HarImportOutput {
    std::vector<ImportedHarSession> Sessions;
    uint32_t SkippedCount = 0;
};

struct HarEntryError {
    ImportCategory Category = ImportCategory::Format;
    ImportDiagnosticKind Kind = ImportDiagnosticKind::InvalidHarEntry;
    bool Fatal = false;
};

bool ImportHarFile(ImporterContext& context, std::string_view sourcePath, uint32_t sourceOrdinal,
                   ImportDiagnosticList& diagnostics, HarImportOutput& output, ImportBudget& budget);

// The grammar check of the whole document: one value, nothing but white
// space after it.
bool ScanStrictJsonDocument(std::string_view document);

bool NormalizeHarHttpVersion(std::string_view text, std::string& version);
bool IsValidHarAuthority(std::string_view text);

}  // namespace corvane
