#pragma once
// Reading Fiddler Classic's composer history: an archive laid out like a SAZ
// archive with one raw request per session, or the scratch file holding one
// raw request. Each request the composer can store becomes a saved request.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleRecords.h"
#include "ui/transfer/ImportBudget.h"
#include "ui/transfer/ImportDiagnostics.h"
#include "ui/transfer/ImportPlan.h"
#include "ui/transfer/ImportedHttpMessage.h"
#include "ui/tools/core/SavedRequests.h"

namespace corvane {

struct ComposerHistoryOutput {
    std::vector<PlannedSavedRequest> Requests;
    uint32_t Rejected = 0;
};

enum class ComposerEntryClass : uint32_t {
    Request = 0,
    Response = 1,
    Metadata = 2,
    ContentTypes = 3,
    Unrecognised = 4,
    InvalidNumber = 5,
};

bool ImportComposerHistory(ImporterContext& context, std::string_view sourcePath, bool plainText,
                           uint32_t sourceOrdinal, ImportDiagnosticList& diagnostics, ComposerHistoryOutput& output,
                           ImportBudget& budget);

// Session numbers are taken by their value, as in SAZ archives.
ComposerEntryClass ClassifyComposerEntry(std::string_view name, std::string& number);
bool IsValidComposerContentTypes(std::string_view bytes);
bool IsValidComposerMetadata(std::string_view bytes);
bool ValidateComposerUrl(std::string_view target, size_t& schemeLength);
// The saved-request limits of an import, taken from its limits.
SavedRequestLimits ImportSavedRequestLimits(const ImportLimits& limits);
bool BuildSavedRequestFromMessage(const ParsedHttpMessage& message, std::string_view name, const ImportLimits& limits,
                                  SavedRequest& out, ImportCategory& category, ImportDiagnosticKind& kind);

}  // namespace corvane
