#pragma once
// What the Fiddler Classic import wizard shows and does, without a window:
// the source list (located and added files), the plan rebuilt after every
// change, the rows and status text, which controls are enabled, and the
// texts of the outcome. The dialog is a thin view over it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rules/RulesCatalog.h"
#include "ui/transfer/FiddlerClassicLocator.h"
#include "ui/transfer/ImportPipeline.h"

namespace corvane {

enum class WizardState { Idle = 0, Applying = 1, Finished = 2 };
// The outcome the frame reports when the commit has finished.
enum class WizardOutcome : uint32_t { AllSucceeded = 0, Partly = 1, Failed = 2 };

inline constexpr char kWizardProfileName[] = "Fiddler Rules";
inline constexpr char kWizardNotDetectedText[] =
    "Fiddler Classic was not detected. Add exported XML, FARX, or FFX files.";

// "%u %s" with the singular for exactly one.
std::string FormatImportCount(uint32_t count, const char* singular, const char* plural);
// Kind of an added file by its extension (".xml", ".farx", ".ffx", case
// ignored); Unsupported for any other.
ImportSourceKind SourceKindFromExtension(const std::string& path);

class FiddlerImportWizardModel {
public:
    struct Row {
        std::string file;
        std::string content;
        std::string count;
    };
    // Hands the prepared import to the frame; false when it refuses.
    using StartApply = std::function<bool(std::shared_ptr<const ImportPlan> plan, ImportResult result)>;

    FiddlerImportWizardModel(ImportDestinationSnapshot snapshot, std::shared_ptr<const RulesCatalog> catalog,
                             ImportLimits limits = DefaultImportLimits());

    // Runs the locator and lists what it found; the plan is rebuilt.
    void Initialise(FiddlerClassicLocatorPlatform& platform);
    const std::string& LocatedRoot() const { return root_; }

    // The files the user chose: refused whole (the returned error text, the
    // list unchanged) when one has another extension or the list would hold
    // more added files than the limit; else merged and the plan rebuilt.
    std::string AddFiles(const std::vector<std::string>& paths);
    void SetDefaultFilterRules(bool on);
    bool DefaultFilterRules() const { return defaultFilterRules_; }

    const std::vector<ImportSource>& Sources() const { return sources_; }
    std::vector<Row> Rows() const;
    const std::string& StatusText() const { return status_; }
    WizardState State() const { return state_; }
    std::shared_ptr<const ImportPlan> Plan() const { return plan_; }

    bool ListEnabled() const { return state_ == WizardState::Idle; }
    bool CheckBoxEnabled() const;
    bool ImportEnabled() const;
    bool CanClose() const { return state_ != WizardState::Applying; }

    // Import: the prepared result goes to `start`; false when nothing was
    // started (then the outcome is already Failed).
    bool Import(const StartApply& start);
    // The frame's report: `count` parts succeeded with `outcome`.
    void ApplyFinished(uint32_t count, WizardOutcome outcome);
    uint32_t ResultCount() const { return resultCount_; }
    WizardOutcome Outcome() const { return outcome_; }
    // The outcome box's text.
    std::string OutcomeText() const;
    std::string BuildSuccessText() const;

private:
    void MergeSources(std::vector<ImportSource> added);
    void RebuildPlan();

    ImportDestinationSnapshot snapshot_;
    std::shared_ptr<const RulesCatalog> catalog_;
    ImportLimits limits_;
    std::vector<ImportSource> sources_;
    std::shared_ptr<const ImportPlan> plan_;
    std::unique_ptr<ImportResult> prepared_;
    uint64_t serial_ = 0;
    bool defaultFilterRules_ = true;
    WizardState state_ = WizardState::Idle;
    WizardOutcome outcome_ = WizardOutcome::Failed;
    uint32_t resultCount_ = 0;
    std::string status_;
    std::string root_;
};

}  // namespace corvane
