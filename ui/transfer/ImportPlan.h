#pragma once
// What an import is asked to do, what each source contributed, and the sealed
// plan: every source read under the import-wide limits, sessions and their
// body blocks numbered, the rules' destination resolved, and the whole sealed
// with FNV-1a fingerprints so a later step can refuse a plan that changed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleRecords.h"
#include "ui/transfer/ImportBudget.h"
#include "ui/transfer/ImportDiagnostics.h"

namespace corvane {

enum class ImportSourceKind : uint32_t {
    Saz = 0,
    Har = 1,
    AutoResponderXml = 2,
    AutoResponderFarx = 3,
    FilterFfx = 4,
    FilterSettings = 5,
    ComposerHistoryArchive = 6,
    ComposerScratch = 7,
    Unsupported = 8,
};

struct ImportSource {
    uint32_t Ordinal = 0;  // 1-based, unique within the request
    uint32_t Kind = 0;
    uint32_t Explicit = 0;  // chosen by the user, not found by the locator
    std::string Path;
};

struct ImportProfileSnapshot {
    std::string Id;
    std::string Name;
    uint8_t IsActive = 0;
};

struct ImportRequest {
    uint64_t RequestSerial = 0;
    std::vector<ImportSource> Sources;
    uint32_t RulesDestinationMode = 1;  // 1 a new profile, 2 an existing one
    std::string NewProfileName = "Fiddler Classic";
    std::string TargetProfileId;
    uint8_t AddDefaultFilterRules = 1;
    uint64_t CatalogRevision = 0;
    uint64_t ActiveGeneration = 0;
    std::vector<ImportProfileSnapshot> Profiles;
    std::vector<SavedRequest> SavedRequests;
};

struct PlannedMessage {
    std::string HeadBytes;
    std::string Body;
    uint64_t WireBodyBytes = 0;  // as in ParsedHttpMessage
    std::string Method, Version, StatusCode;
    uint32_t HasBody = 0;
};

enum class TimingForm : uint32_t { None = 0, SazTimers = 1, HarPhases = 2 };

struct PlannedHarPhase {
    uint8_t Present = 0;
    double Milliseconds = 0;
};

struct PlannedSession {
    uint32_t SourceKind = 0;
    uint32_t SourceOrdinal = 0;
    uint32_t SessionOrdinal = 0;
    std::string NumberText;
    uint32_t PlanOrdinal = 0;
    uint32_t RequestBodyId = 0, ResponseBodyId = 0;
    uint8_t IsHttps = 0;
    std::string Url;
    PlannedMessage Request, Response;
    uint32_t Timing = 0;  // TimingForm
    uint8_t SazTimerPresent[4] = {};
    int64_t SazTimers[4] = {};
    PlannedHarPhase HarPhases[7];
    // The program the archive names for the session (none: empty and 0).
    std::string ProcessName;
    uint32_t ProcessId = 0;
};

struct ImportedAutoResponderRule {
    uint32_t SourceOrdinal = 0;
    uint32_t RuleOrdinal = 0;
    AutoResponderRule Rule;
};

struct ImportedHttpFilterRule {
    uint32_t SourceOrdinal = 0;
    uint32_t RuleOrdinal = 0;
    HttpFilterRule Rule;
};

struct PlannedSavedRequest {
    uint32_t SourceOrdinal = 0;
    uint32_t Ordinal = 0;
    std::string EntryName;  // "scratch", or the session number
    SavedRequest Request;
};

struct SavedRequestOutcome {
    uint32_t Index = 0;  // running number over the import, from 0
    int32_t Status = 0;  // the merge's: 0 added, 1 duplicate, other values refused
};

// Counter groups of a summary: sessions, rules, saved requests; each
// {imported, degraded, skipped, duplicates, unused, failed flag}.
inline constexpr size_t kSummaryCounters = 18;
enum SummaryCounter : size_t {
    kSessionsImported = 0, kSessionsDegraded = 1, kSessionsSkipped = 2, kSessionsFailed = 5,
    kRulesImported = 6, kRulesSkipped = 8, kRulesFailed = 11,
    kSavedAdded = 12, kSavedRejected = 14, kSavedDuplicates = 15, kSavedFailed = 17,
};

struct ImportSourceSummary {
    uint32_t Ordinal = 0, Kind = 0, Explicit = 0;
    std::string Name;
    std::string Fingerprint;
    uint32_t Counters[kSummaryCounters] = {};
};

struct PlannedDiagnostic {
    uint32_t SourceOrdinal = 0;
    ImportDiagnostic Diagnostic;
};

struct RulesDestination {
    uint32_t Kind = 0;  // 0 no rules, 1 a new profile, 2 an existing profile
    uint64_t CatalogRevision = 0;
    std::string ProfileId;
    std::string NewProfileName;
    uint8_t ProfileIsActive = 0;
    uint8_t AddDefaultFilterRules = 0;
};

struct SourceParseResult {
    uint32_t Ordinal = 0, Kind = 0;
    std::string Name;
    std::vector<PlannedSession> Sessions;
    std::vector<ImportedAutoResponderRule> AutoResponderRules;
    std::vector<ImportedHttpFilterRule> HttpFilterRules;
    std::vector<PlannedSavedRequest> SavedRequests;
    uint32_t SessionsDegraded = 0, SessionsSkipped = 0, RulesSkipped = 0, SavedRequestsSkipped = 0;
};

struct ImportPlan {
    uint64_t RequestSerial = 0;
    uint64_t CatalogRevision = 0, ActiveGeneration = 0;
    std::string SavedRequestsBaseline;
    std::string Fingerprint;
    std::vector<ImportSourceSummary> Sources;
    std::vector<PlannedDiagnostic> Diagnostics;
    std::vector<PlannedSession> Sessions;
    std::vector<ImportedAutoResponderRule> AutoResponderRules;
    std::vector<ImportedHttpFilterRule> HttpFilterRules;
    std::vector<PlannedSavedRequest> SavedRequests;
    std::vector<SavedRequestOutcome> SavedRequestOutcomes;
    RulesDestination Destination;
    uint32_t Totals[kSummaryCounters] = {};

    bool HasRules() const { return !AutoResponderRules.empty() || !HttpFilterRules.empty(); }
    // What a commit publishes: rules or saved requests.
    bool HasRulesPart() const { return HasRules() || !SavedRequests.empty(); }
    bool HasItems() const { return !Sessions.empty() || HasRulesPart(); }
};

// Reads one source for the planner; tests put fakes behind it.
class FiddlerImportSourceParser {
public:
    virtual ~FiddlerImportSourceParser() = default;
    virtual bool Parse(const ImportSource& source, const ImportLimits& limits, ImportBudget& budget,
                       ImportDiagnosticList& diagnostics, SourceParseResult& out) = 0;
};

class DefaultFiddlerImportSourceParser : public FiddlerImportSourceParser {
public:
    DefaultFiddlerImportSourceParser() = default;
    // Readers on exactly `workers` threads (0: each reader's own choice); the
    // transfer benchmark holds one thread against the chosen count with it.
    explicit DefaultFiddlerImportSourceParser(uint32_t workers) : workers_(workers) {}
    bool Parse(const ImportSource& source, const ImportLimits& limits, ImportBudget& budget,
               ImportDiagnosticList& diagnostics, SourceParseResult& out) override;

private:
    uint32_t workers_ = 0;
};

// FNV-1a 64 over the canonical bytes of a record; polls the budget once per
// 65536 bytes and fails after a stop.
class ImportFingerprint {
public:
    explicit ImportFingerprint(ImportBudget& budget) : budget_(budget) {}
    // Started from another state than the offset basis, so two kinds of seal
    // never agree by construction.
    ImportFingerprint(ImportBudget& budget, uint64_t start) : budget_(budget), hash_(start) {}
    uint64_t Value() const { return hash_; }
    void U32(uint32_t v) { U64(v); }
    void I32(int32_t v) { U64(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void U64(uint64_t v);
    void Flag(bool v);
    void Double(double v);
    void Text(std::string_view text);
    bool Finish(std::string& hex) const;

private:
    void Bytes(const unsigned char* data, size_t size);

    ImportBudget& budget_;
    uint64_t hash_ = 0xcbf29ce484222325ull;
    uint32_t untilPoll_ = 65536;
    bool stopped_ = false;
};

struct ImportPlanner {
    ImportLimits Limits;
    FiddlerImportSourceParser* Parser = nullptr;  // null: the default parser
};

enum class PlanStatus : int { Planned = 0, Cancelled = 1, Failed = 2 };

PlanStatus PlanImport(const ImportPlanner& planner, const ImportRequest& request, ImportBudget& budget,
                      ImportDiagnosticList& diagnostics, ImportPlan& out);
bool ResolveRulesDestination(const ImportRequest& request, ImportDiagnosticList& diagnostics, ImportPlan& plan);
bool FingerprintSourceResult(const SourceParseResult& result, ImportBudget& budget, std::string& hex);
bool FingerprintPlan(const ImportPlan& plan, ImportBudget& budget, std::string& hex);
bool FingerprintSavedRequests(const std::vector<SavedRequest>& requests, ImportBudget& budget, std::string& hex);
bool VerifyImportPlan(const ImportPlan& plan, ImportBudget& budget);
bool VerifyImportPlan(const ImportPlan& plan);

}  // namespace corvane
