#pragma once
// Reading Fiddler Classic rules: AutoResponder and FARX files (rules that
// answer with a captured response) and filter settings files (one "hide URLs
// containing" filter). Only rules the catalog can express exactly are
// converted, and every one comes in disabled for the user to review.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/transfer/ImportBudget.h"
#include "ui/transfer/ImportDiagnostics.h"
#include "ui/transfer/ImportPlan.h"

namespace corvane {

enum class FiddlerRulesMode : uint32_t { AutoResponder = 0, Farx = 1, FilterSettings = 2 };

struct FiddlerRulesImportOutput {
    std::vector<ImportedAutoResponderRule> AutoResponderRules;
    std::vector<ImportedHttpFilterRule> HttpFilterRules;
    uint32_t SkippedCount = 0;
};

bool ImportFiddlerRulesFile(ImporterContext& context, std::string_view sourcePath, FiddlerRulesMode mode,
                            uint32_t sourceOrdinal, ImportDiagnosticList& diagnostics, FiddlerRulesImportOutput& output,
                            ImportBudget& budget);

// The status code of an action naming a captured response inside a SAZ
// archive ("*200-%USERPROFILE%\...\x.saz#raw/12_s.txt"); false otherwise.
bool ExtractSazResponseStatus(std::string_view action, std::string& status);
bool IsConvertibleHideUrlText(std::string_view text, uint32_t maxBytes);

}  // namespace corvane
