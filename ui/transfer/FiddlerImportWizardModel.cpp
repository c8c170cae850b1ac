#include "ui/transfer/FiddlerImportWizardModel.h"

#include <algorithm>

namespace corvane {
namespace {

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const char* ContentText(uint32_t kind) {
    switch (static_cast<ImportSourceKind>(kind)) {
        case ImportSourceKind::AutoResponderXml:
        case ImportSourceKind::AutoResponderFarx: return "AutoResponder rules";
        case ImportSourceKind::FilterFfx:
        case ImportSourceKind::FilterSettings: return "Filter rules";
        case ImportSourceKind::ComposerHistoryArchive:
        case ImportSourceKind::ComposerScratch: return "Composer requests";
        default: return "";
    }
}

}  // namespace

std::string FormatImportCount(uint32_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

ImportSourceKind SourceKindFromExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ImportSourceKind::Unsupported;
    const std::string extension = LowerAscii(path.substr(dot));
    if (extension == ".xml") return ImportSourceKind::AutoResponderXml;
    if (extension == ".farx") return ImportSourceKind::AutoResponderFarx;
    if (extension == ".ffx") return ImportSourceKind::FilterFfx;
    return ImportSourceKind::Unsupported;
}

FiddlerImportWizardModel::FiddlerImportWizardModel(ImportDestinationSnapshot snapshot,
                                                   std::shared_ptr<const RulesCatalog> catalog, ImportLimits limits)
    : snapshot_(std::move(snapshot)), catalog_(std::move(catalog)), limits_(limits) {}

void FiddlerImportWizardModel::Initialise(FiddlerClassicLocatorPlatform& platform) {
    FiddlerClassicLocation location;
    if (ListFiddlerClassicCandidates(platform, location)) {
        root_ = location.Root;
        MergeSources(std::move(location.Candidates));
    }
    RebuildPlan();
}

void FiddlerImportWizardModel::MergeSources(std::vector<ImportSource> added) {
    for (ImportSource& source : added) {
        // Linux file names are case-sensitive: paths compare byte for byte.
        const bool listed = std::any_of(sources_.begin(), sources_.end(), [&](const ImportSource& s) {
            return s.Kind == source.Kind && s.Path == source.Path;
        });
        if (!listed) sources_.push_back(std::move(source));
    }
    for (size_t i = 0; i < sources_.size(); ++i) sources_[i].Ordinal = static_cast<uint32_t>(i + 1);
}

std::string FiddlerImportWizardModel::AddFiles(const std::vector<std::string>& paths) {
    if (state_ != WizardState::Idle) return {};
    size_t explicitCount = static_cast<size_t>(
        std::count_if(sources_.begin(), sources_.end(), [](const ImportSource& s) { return s.Explicit != 0; }));
    std::vector<ImportSource> accepted;
    for (const std::string& path : paths) {
        if (explicitCount + accepted.size() >= limits_.MaxExplicitSources)
            return "The list can hold at most " + std::to_string(limits_.MaxExplicitSources) + " added files.";
        const ImportSourceKind kind = SourceKindFromExtension(path);
        if (kind == ImportSourceKind::Unsupported)
            return "The selection holds an unsupported file type. Choose XML, FARX, or FFX files.";
        accepted.push_back({0, static_cast<uint32_t>(kind), 1, path});
    }
    if (accepted.empty()) return {};
    MergeSources(std::move(accepted));
    RebuildPlan();
    return {};
}

void FiddlerImportWizardModel::SetDefaultFilterRules(bool on) {
    if (state_ != WizardState::Idle || defaultFilterRules_ == on) return;
    defaultFilterRules_ = on;
    RebuildPlan();
}

void FiddlerImportWizardModel::RebuildPlan() {
    plan_.reset();
    prepared_.reset();
    status_.clear();
    if (sources_.empty()) {
        status_ = kWizardNotDetectedText;
        return;
    }
    ImportRequest request;
    request.RequestSerial = ++serial_;
    request.Sources = sources_;
    request.RulesDestinationMode = 1;
    request.NewProfileName = kWizardProfileName;
    request.AddDefaultFilterRules = defaultFilterRules_ ? 1 : 0;
    request.CatalogRevision = snapshot_.CatalogRevision;
    request.ActiveGeneration = snapshot_.ActiveGeneration;
    request.Profiles = snapshot_.Profiles;
    request.SavedRequests = snapshot_.SavedRequests;
    auto result = std::make_unique<ImportResult>();
    ImportBudget budget;
    RunImportPipeline(*result, request, *catalog_, budget);
    if (result->Status != ImportStatus::Ok || !result->Plan) {
        status_ = "The selected data could not be read.";
        if (!result->FailureDetail.empty()) status_ += " " + result->FailureDetail;
        return;
    }
    plan_ = result->Plan;
    const std::string detail = std::move(result->FailureDetail);
    prepared_ = std::move(result);
    if (!plan_->HasItems()) status_ = "No supported data was found. Nothing will change.";
    // The other files can still be imported; the user learns what to fix.
    else if (!detail.empty()) status_ = "Part of the selected data could not be read. " + detail;
}

std::vector<FiddlerImportWizardModel::Row> FiddlerImportWizardModel::Rows() const {
    std::vector<Row> rows;
    for (const ImportSource& source : sources_) {
        Row row;
        row.file = source.Path.empty() ? "(unnamed source)" : source.Path;
        row.content = ContentText(source.Kind);
        uint32_t imported = 0, left = 0;
        if (plan_) {
            for (const ImportSourceSummary& s : plan_->Sources) {
                if (s.Ordinal != source.Ordinal) continue;
                const uint32_t* c = s.Counters;
                imported = c[kSessionsImported] + c[kRulesImported] + c[kSavedAdded];
                left = c[kSessionsSkipped] + c[kRulesSkipped] + c[kSavedRejected] + c[kSavedDuplicates];
            }
        }
        // "%u", or "%u/%u" (imported, found) when some items stay out.
        row.count = std::to_string(imported);
        if (left > 0) row.count.append(1, '/').append(std::to_string(imported + left));
        rows.push_back(std::move(row));
    }
    return rows;
}

bool FiddlerImportWizardModel::CheckBoxEnabled() const {
    return state_ == WizardState::Idle && plan_ && plan_->Destination.Kind == 1;
}

bool FiddlerImportWizardModel::ImportEnabled() const {
    return state_ == WizardState::Idle && plan_ && plan_->HasItems() && prepared_;
}

bool FiddlerImportWizardModel::Import(const StartApply& start) {
    if (!ImportEnabled()) return false;
    state_ = WizardState::Applying;
    status_ = "Applying the import...";
    std::unique_ptr<ImportResult> prepared = std::move(prepared_);
    if (!start || !start(plan_, std::move(*prepared))) {
        ApplyFinished(0, WizardOutcome::Failed);
        return false;
    }
    return true;
}

void FiddlerImportWizardModel::ApplyFinished(uint32_t count, WizardOutcome outcome) {
    resultCount_ = count;
    outcome_ = outcome;
    state_ = WizardState::Finished;
}

std::string FiddlerImportWizardModel::BuildSuccessText() const {
    const uint32_t rules =
        plan_ ? static_cast<uint32_t>(plan_->AutoResponderRules.size() + plan_->HttpFilterRules.size()) : 0;
    const uint32_t requests = plan_ ? static_cast<uint32_t>(plan_->SavedRequests.size()) : 0;
    if (rules == 0 && requests == 0) return "The Fiddler Classic data was imported.";
    std::string what;
    if (rules > 0) what = FormatImportCount(rules, "rule", "rules");
    if (requests > 0) {
        if (!what.empty()) what += " and ";
        what += FormatImportCount(requests, "request", "requests");
    }
    return "Imported " + what + " from Fiddler Classic.";
}

std::string FiddlerImportWizardModel::OutcomeText() const {
    switch (outcome_) {
        case WizardOutcome::AllSucceeded: return BuildSuccessText();
        case WizardOutcome::Partly:
            return "The import was partly completed. The changes already committed were kept.";
        default: return "The import failed. The existing data was kept.";
    }
}

}  // namespace corvane
