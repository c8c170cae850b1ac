#include "ui/transfer/ImportPlan.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "rules/RuleIdentity.h"
#include "ui/transfer/ComposerHistoryImport.h"
#include "ui/transfer/FiddlerRulesImport.h"
#include "ui/transfer/HarImport.h"
#include "ui/transfer/SazImport.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;

constexpr uint32_t kMaxBodyId = 2147483647;

PlannedMessage ToPlanned(ParsedHttpMessage&& m, uint32_t hasBody) {
    PlannedMessage p;
    p.HeadBytes = std::move(m.HeadBytes);
    p.Body = std::move(m.Body);
    p.WireBodyBytes = m.WireBodyBytes;
    p.Method = std::move(m.Method);
    p.Version = std::move(m.Version);
    p.StatusCode = std::move(m.StatusCode);
    p.HasBody = hasBody;
    return p;
}

void HashMessage(ImportFingerprint& f, const PlannedMessage& m) {
    f.Text(m.HeadBytes);
    f.Text(m.Body);
    f.Text(m.Method);
    f.Text(m.Version);
    f.Text(m.StatusCode);
    f.U32(m.HasBody);
}

void HashSessionContent(ImportFingerprint& f, const PlannedSession& s) {
    f.U32(s.SessionOrdinal);
    f.Text(s.NumberText);
    f.Flag(s.IsHttps);
    f.Text(s.Url);
    HashMessage(f, s.Request);
    HashMessage(f, s.Response);
    f.U32(s.Timing);
    f.Text(s.ProcessName);
    f.U32(s.ProcessId);
    if (s.Timing == static_cast<uint32_t>(TimingForm::SazTimers)) {
        for (uint8_t present : s.SazTimerPresent) f.Flag(present);
        for (int64_t t : s.SazTimers) f.I64(t);
    } else if (s.Timing == static_cast<uint32_t>(TimingForm::HarPhases)) {
        for (const auto& phase : s.HarPhases) {
            f.Flag(phase.Present);
            f.Double(phase.Milliseconds);
        }
    }
}

// The fields both imported rule kinds share, in the same order.
template <class Imported>
void HashRuleHead(ImportFingerprint& f, const Imported& r) {
    f.U32(r.SourceOrdinal);
    f.U32(r.RuleOrdinal);
    f.Text(r.Rule.Name);
    f.I32(r.Rule.Enabled);
    f.I32(r.Rule.UrlMatch);
    f.Text(r.Rule.Url);
}

void HashAutoResponder(ImportFingerprint& f, const ImportedAutoResponderRule& r) {
    HashRuleHead(f, r);
    f.Text(r.Rule.ResponseHeader);
    f.Text(r.Rule.ResponseContent);
    f.Text(r.Rule.ResponseFile);
}

void HashHttpFilter(ImportFingerprint& f, const ImportedHttpFilterRule& r) {
    HashRuleHead(f, r);
    f.Text(r.Rule.App);
    f.Text(r.Rule.Method);
    f.Text(r.Rule.IpAddr);
    f.I32(r.Rule.CaptureOnly);
}

void HashSavedRequestFields(ImportFingerprint& f, const SavedRequest& r) {
    f.Text(r.Name);
    f.I32(r.Enabled);
    f.Text(r.Method);
    f.Text(r.Url);
    f.Text(r.Header);
    f.Text(r.Content);
    f.Text(r.File);
}

void HashPlannedSavedRequest(ImportFingerprint& f, const PlannedSavedRequest& p) {
    f.U32(p.SourceOrdinal);
    f.U32(p.Ordinal);
    f.Text(p.EntryName);
    HashSavedRequestFields(f, p.Request);
}

bool AddLength(uint64_t& sum, size_t length, uint64_t limit) { return CheckedAddWithin(sum, sum, length, limit); }

bool SessionBytes(const std::vector<PlannedSession>& sessions, uint64_t limit, uint64_t& sum) {
    sum = 0;
    for (const auto& s : sessions) {
        for (size_t n : {s.NumberText.size(), s.Url.size()})
            if (!AddLength(sum, n, limit)) return false;
        for (const PlannedMessage* m : {&s.Request, &s.Response})
            for (size_t n : {m->HeadBytes.size(), m->Body.size(), m->Method.size(), m->Version.size(),
                             m->StatusCode.size()})
                if (!AddLength(sum, n, limit)) return false;
    }
    return true;
}

bool RuleBytes(const SourceParseResult& r, uint64_t limit, uint64_t& sum) {
    sum = 0;
    for (const auto& a : r.AutoResponderRules)
        for (const std::string* t : {&a.Rule.Name, &a.Rule.Url, &a.Rule.ResponseHeader, &a.Rule.ResponseContent,
                                     &a.Rule.ResponseFile})
            if (!AddLength(sum, t->size(), limit)) return false;
    for (const auto& h : r.HttpFilterRules)
        for (const std::string* t : {&h.Rule.Name, &h.Rule.Url, &h.Rule.App, &h.Rule.Method, &h.Rule.IpAddr})
            if (!AddLength(sum, t->size(), limit)) return false;
    return true;
}

enum class MergeStep { Merged, Failed, Stopped };

// Merges one source's saved requests into the plan against the snapshot's
// list, the way the apply step will merge them into the live catalog.
MergeStep MergeSourceSavedRequests(const ImportLimits& limits, const ImportRequest& request, SourceParseResult& result,
                                   ImportSourceSummary& summary, ImportBudget& budget,
                                   ImportDiagnosticList& diagnostics, ImportPlan& plan) {
    if (result.SavedRequests.empty()) return MergeStep::Merged;
    uint32_t* c = summary.Counters;
    auto refuse = [&] {
        AddImportDiagnostic(diagnostics, ImportStage::Plan, ImportCategory::Limit, Kind::CandidateLimitExceeded,
                            summary.Name, 0);
        c[kSavedFailed] = 1;
        return MergeStep::Failed;
    };
    if (result.SavedRequests.size() + plan.SavedRequestOutcomes.size() > limits.MaxSavedRequests) return refuse();
    std::vector<SavedRequest> incoming;
    incoming.reserve(plan.SavedRequests.size() + result.SavedRequests.size());
    for (const auto& p : plan.SavedRequests) incoming.push_back(p.Request);
    for (const auto& p : result.SavedRequests) incoming.push_back(p.Request);
    if (budget.Poll()) return MergeStep::Stopped;
    SavedRequestMerge merge;
    if (!MergeSavedRequests(ImportSavedRequestLimits(limits), request.SavedRequests, incoming, merge)) return refuse();
    std::string baseline = plan.SavedRequestsBaseline;
    if (baseline.empty() && !FingerprintSavedRequests(request.SavedRequests, budget, baseline))
        return budget.StopRequested() ? MergeStep::Stopped : MergeStep::Failed;
    if (budget.Poll()) return MergeStep::Stopped;
    const size_t earlier = plan.SavedRequests.size();
    if (merge.Outcomes.size() != incoming.size()) return MergeStep::Failed;
    size_t cursor = request.SavedRequests.size();
    for (size_t i = 0; i < earlier; ++i)
        if (merge.Outcomes[i].second == SavedRequestStatus::Added) ++cursor;
    std::vector<PlannedSavedRequest> added;
    std::vector<SavedRequestOutcome> outcomes;
    uint32_t addedCount = 0, duplicates = 0, rejected = 0;
    for (size_t j = 0; j < result.SavedRequests.size(); ++j) {
        const auto& [index, status] = merge.Outcomes[earlier + j];
        if (index != earlier + j) return MergeStep::Failed;
        outcomes.push_back({static_cast<uint32_t>(plan.SavedRequestOutcomes.size() + j), static_cast<int32_t>(status)});
        if (status == SavedRequestStatus::Added) {
            if (cursor >= merge.Merged.size()) return MergeStep::Failed;
            PlannedSavedRequest planned = result.SavedRequests[j];
            planned.Request = merge.Merged[cursor++];
            added.push_back(std::move(planned));
            ++addedCount;
        } else if (status == SavedRequestStatus::Duplicate) {
            ++duplicates;
        } else {
            ++rejected;
        }
    }
    plan.SavedRequestsBaseline = baseline;
    for (auto& p : added) plan.SavedRequests.push_back(std::move(p));
    for (auto& o : outcomes) plan.SavedRequestOutcomes.push_back(o);
    c[kSavedAdded] += addedCount;
    c[kSavedDuplicates] += duplicates;
    c[kSavedRejected] += rejected;
    return MergeStep::Merged;
}

}  // namespace

void ImportFingerprint::Bytes(const unsigned char* data, size_t size) {
    // Runs up to the next poll go through a loop with nothing but the hash in
    // it; a plan hashes every body byte more than once.
    while (size > 0 && !stopped_) {
        const size_t run = std::min<size_t>(size, untilPoll_);
        uint64_t h = hash_;
        for (size_t i = 0; i < run; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
        hash_ = h;
        data += run;
        size -= run;
        untilPoll_ -= static_cast<uint32_t>(run);
        if (untilPoll_ == 0) {
            untilPoll_ = 65536;
            if (budget_.Poll()) stopped_ = true;
        }
    }
}

void ImportFingerprint::U64(uint64_t v) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    Bytes(bytes, 8);
}

void ImportFingerprint::Flag(bool v) {
    const unsigned char b = v ? 1 : 0;
    Bytes(&b, 1);
}

void ImportFingerprint::Double(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
}

void ImportFingerprint::Text(std::string_view text) {
    U64(text.size());
    Bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

bool ImportFingerprint::Finish(std::string& hex) const {
    if (stopped_) return false;
    static constexpr char kDigits[] = "0123456789abcdef";
    hex.assign(16, '0');
    for (int i = 0; i < 16; ++i) hex[15 - i] = kDigits[(hash_ >> (4 * i)) & 0xF];
    return true;
}

bool DefaultFiddlerImportSourceParser::Parse(const ImportSource& source, const ImportLimits& limits,
                                             ImportBudget& budget, ImportDiagnosticList& diagnostics,
                                             SourceParseResult& out) {
    out = SourceParseResult{};
    out.Ordinal = source.Ordinal;
    out.Kind = source.Kind;
    out.Name = ImportSourceDisplayName(source.Path);
    if (budget.Poll()) return false;
    ImporterContext context{limits, -1, workers_};
    switch (static_cast<ImportSourceKind>(source.Kind)) {
        case ImportSourceKind::Saz: {
            SazImportOutput saz;
            if (!ImportSazArchive(context, source.Path, source.Ordinal, diagnostics, saz, budget)) return false;
            out.SessionsDegraded = saz.DegradedCount;
            out.SessionsSkipped = saz.SkippedCount;
            out.Sessions.reserve(saz.Sessions.size());
            for (ImportedSession& s : saz.Sessions) {
                if (budget.Poll()) return false;
                PlannedSession p;
                p.SourceKind = source.Kind;
                p.SourceOrdinal = source.Ordinal;
                p.SessionOrdinal = s.SessionOrdinal;
                p.NumberText = std::move(s.NumberText);
                p.IsHttps = s.IsHttps;
                p.Url = std::move(s.Url);
                const uint32_t requestHasBody = !s.Request.Body.empty();
                const uint32_t responseHasBody = !s.Response.Body.empty();
                p.Request = ToPlanned(std::move(s.Request), requestHasBody);
                p.Response = ToPlanned(std::move(s.Response), responseHasBody);
                p.Timing = static_cast<uint32_t>(TimingForm::SazTimers);
                for (size_t i = 0; i < kSazTimerCount; ++i) {
                    p.SazTimerPresent[i] = s.TimerPresent[i];
                    p.SazTimers[i] = s.Timers[i];
                }
                p.ProcessName = std::move(s.ProcessName);
                p.ProcessId = s.ProcessId;
                out.Sessions.push_back(std::move(p));
            }
            break;
        }
        case ImportSourceKind::Har: {
            HarImportOutput har;
            if (!ImportHarFile(context, source.Path, source.Ordinal, diagnostics, har, budget)) return false;
            out.SessionsSkipped = har.SkippedCount;
            out.Sessions.reserve(har.Sessions.size());
            for (ImportedHarSession& s : har.Sessions) {
                if (budget.Poll()) return false;
                PlannedSession p;
                p.SourceKind = source.Kind;
                p.SourceOrdinal = source.Ordinal;
                p.SessionOrdinal = s.EntryOrdinal;
                p.IsHttps = s.IsHttps;
                p.Url = std::move(s.Url);
                // An empty "text" (browsers write one for every empty body)
                // is no body: a body block cannot be empty.
                const uint32_t requestHasBody = s.RequestContent != HarContentKind::None && !s.Request.Body.empty();
                const uint32_t responseHasBody = s.ResponseContent != HarContentKind::None && !s.Response.Body.empty();
                p.Request = ToPlanned(std::move(s.Request), requestHasBody);
                p.Response = ToPlanned(std::move(s.Response), responseHasBody);
                p.Timing = static_cast<uint32_t>(TimingForm::HarPhases);
                for (size_t i = 0; i < kHarTimingCount; ++i)
                    p.HarPhases[i] = {s.Timings[i].Present, s.Timings[i].Value};
                out.Sessions.push_back(std::move(p));
            }
            break;
        }
        case ImportSourceKind::Unsupported:
            AddImportDiagnostic(diagnostics, ImportStage::Plan, ImportCategory::Unsupported,
                                Kind::UnsupportedImportSource, out.Name, 0);
            out.RulesSkipped = 1;
            break;
        case ImportSourceKind::AutoResponderXml:
        case ImportSourceKind::AutoResponderFarx:
        case ImportSourceKind::FilterFfx:
        case ImportSourceKind::FilterSettings: {
            const FiddlerRulesMode mode = source.Kind == 2   ? FiddlerRulesMode::AutoResponder
                                          : source.Kind == 3 ? FiddlerRulesMode::Farx
                                                             : FiddlerRulesMode::FilterSettings;
            FiddlerRulesImportOutput rules;
            if (!ImportFiddlerRulesFile(context, source.Path, mode, source.Ordinal, diagnostics, rules, budget))
                return false;
            out.AutoResponderRules = std::move(rules.AutoResponderRules);
            out.HttpFilterRules = std::move(rules.HttpFilterRules);
            out.RulesSkipped = rules.SkippedCount;
            break;
        }
        case ImportSourceKind::ComposerHistoryArchive:
        case ImportSourceKind::ComposerScratch: {
            ComposerHistoryOutput history;
            if (!ImportComposerHistory(context, source.Path, source.Kind == 7, source.Ordinal, diagnostics, history,
                                       budget))
                return false;
            out.SavedRequests = std::move(history.Requests);
            out.SavedRequestsSkipped = history.Rejected;
            break;
        }
        default:
            return false;
    }
    return !budget.Poll();
}

bool FingerprintSourceResult(const SourceParseResult& r, ImportBudget& budget, std::string& hex) {
    ImportFingerprint f(budget);
    f.U32(r.Ordinal);
    f.U32(r.Kind);
    for (const auto& s : r.Sessions) HashSessionContent(f, s);
    for (const auto& a : r.AutoResponderRules) HashAutoResponder(f, a);
    for (const auto& h : r.HttpFilterRules) HashHttpFilter(f, h);
    for (const auto& p : r.SavedRequests) HashPlannedSavedRequest(f, p);
    f.U32(r.SessionsDegraded);
    f.U32(r.SessionsSkipped);
    f.U32(r.RulesSkipped);
    f.U32(r.SavedRequestsSkipped);
    return f.Finish(hex);
}

bool FingerprintPlan(const ImportPlan& plan, ImportBudget& budget, std::string& hex) {
    ImportFingerprint f(budget);
    f.U64(plan.RequestSerial);
    f.U64(plan.CatalogRevision);
    f.U64(plan.ActiveGeneration);
    f.Text(plan.SavedRequestsBaseline);
    for (const auto& s : plan.Sources) {
        f.U32(s.Ordinal);
        f.U32(s.Kind);
        f.U32(s.Explicit);
        f.Text(s.Name);
        f.Text(s.Fingerprint);
        for (uint32_t c : s.Counters) f.U32(c);
    }
    for (const auto& s : plan.Sessions) {
        HashSessionContent(f, s);
        f.U32(s.SourceKind);
        f.U32(s.PlanOrdinal);
        f.U32(s.RequestBodyId);
        f.U32(s.ResponseBodyId);
        f.U32(s.SourceOrdinal);
    }
    for (const auto& a : plan.AutoResponderRules) HashAutoResponder(f, a);
    for (const auto& h : plan.HttpFilterRules) HashHttpFilter(f, h);
    for (const auto& p : plan.SavedRequests) HashPlannedSavedRequest(f, p);
    for (const auto& o : plan.SavedRequestOutcomes) {
        f.U32(o.Index);
        f.I32(o.Status);
    }
    const RulesDestination& d = plan.Destination;
    f.U32(d.Kind);
    f.U64(d.CatalogRevision);
    f.Text(d.ProfileId);
    f.Text(d.NewProfileName);
    f.Flag(d.ProfileIsActive);
    f.Flag(d.AddDefaultFilterRules);
    for (const auto& p : plan.Diagnostics) {
        f.U32(p.SourceOrdinal);
        f.U32(p.Diagnostic.Stage);
        f.U32(p.Diagnostic.Category);
        f.U32(p.Diagnostic.Kind);
        f.Text(p.Diagnostic.Source);
        f.U32(p.Diagnostic.Ordinal);
    }
    return f.Finish(hex);
}

bool FingerprintSavedRequests(const std::vector<SavedRequest>& requests, ImportBudget& budget, std::string& hex) {
    ImportFingerprint f(budget);
    for (const auto& r : requests) HashSavedRequestFields(f, r);
    return f.Finish(hex);
}

bool VerifyImportPlan(const ImportPlan& plan, ImportBudget& budget) {
    if (plan.Fingerprint.empty()) return false;
    uint32_t totals[kSummaryCounters] = {};
    for (const auto& s : plan.Sources)
        for (size_t i = 0; i < kSummaryCounters; ++i) totals[i] += s.Counters[i];
    for (size_t i = 0; i < kSummaryCounters; ++i)
        if (totals[i] != plan.Totals[i]) return false;
    std::string hex;
    return FingerprintPlan(plan, budget, hex) && hex == plan.Fingerprint;
}

bool VerifyImportPlan(const ImportPlan& plan) {
    ImportBudget unlimited;
    return VerifyImportPlan(plan, unlimited);
}

bool ResolveRulesDestination(const ImportRequest& request, ImportDiagnosticList& diagnostics, ImportPlan& plan) {
    RulesDestination& d = plan.Destination;
    d = RulesDestination{};
    if (!plan.HasRules()) return true;
    d.CatalogRevision = request.CatalogRevision;
    if (request.RulesDestinationMode == 2) {
        for (const auto& p : request.Profiles) {
            if (p.Id == request.TargetProfileId) {
                d.Kind = 2;
                d.ProfileId = p.Id;
                d.ProfileIsActive = p.IsActive;
                return true;
            }
        }
    } else if (request.RulesDestinationMode == 1) {
        std::vector<RulesProfile> profiles;
        profiles.reserve(request.Profiles.size());
        for (const auto& p : request.Profiles) profiles.emplace_back(p.Id, p.Name);
        const std::string wanted = request.NewProfileName.empty() ? "Fiddler Classic" : request.NewProfileName;
        std::string unique;
        if (MakeUniqueRulesProfileName(profiles, wanted, unique)) {
            d.Kind = 1;
            d.NewProfileName = unique;
            d.AddDefaultFilterRules = request.AddDefaultFilterRules;
            return true;
        }
    }
    d = RulesDestination{};
    AddImportDiagnostic(diagnostics, ImportStage::Plan, ImportCategory::Format, Kind::InvalidRulesDestination, "rules",
                        0);
    return false;
}

PlanStatus PlanImport(const ImportPlanner& planner, const ImportRequest& request, ImportBudget& budget,
                      ImportDiagnosticList& diagnostics, ImportPlan& out) {
    out = ImportPlan{};
    if (budget.Poll()) return PlanStatus::Cancelled;
    const ImportLimits& limits = planner.Limits;
    try {
        uint32_t explicitCount = 0;
        std::set<uint32_t> ordinals;
        for (const auto& s : request.Sources) explicitCount += s.Explicit == 1;
        if (explicitCount > limits.MaxExplicitSources) {
            AddImportDiagnostic(diagnostics, ImportStage::Plan, ImportCategory::Limit,
                                Kind::ExplicitFileLimitExceeded, "sources", 0);
            return PlanStatus::Failed;
        }
        for (const auto& s : request.Sources) {
            if (s.Ordinal == 0 || !ordinals.insert(s.Ordinal).second) {
                AddImportDiagnostic(diagnostics, ImportStage::Plan, ImportCategory::Format,
                                    Kind::DuplicateSourceOrdinal, "sources", s.Ordinal);
                return PlanStatus::Failed;
            }
        }
        DefaultFiddlerImportSourceParser defaultParser;
        FiddlerImportSourceParser& parser = planner.Parser ? *planner.Parser : defaultParser;
        ImportPlan plan;
        plan.RequestSerial = request.RequestSerial;
        plan.CatalogRevision = request.CatalogRevision;
        plan.ActiveGeneration = request.ActiveGeneration;
        uint64_t sessions = 0, sessionBytes = 0, rules = 0, ruleBytes = 0;

        for (const ImportSource& source : request.Sources) {
            if (budget.Poll()) return PlanStatus::Cancelled;
            ImportLimits sourceLimits = limits;
            sourceLimits.MaxSessions = static_cast<uint32_t>(limits.MaxSessions - sessions);
            sourceLimits.MaxSessionBytes = limits.MaxSessionBytes - sessionBytes;
            if (source.Kind == static_cast<uint32_t>(ImportSourceKind::Saz))
                sourceLimits.MaxArchiveExpandedBytes =
                    std::min(sourceLimits.MaxArchiveExpandedBytes, sourceLimits.MaxSessionBytes);
            const size_t diagnosticsBefore = diagnostics.Entries.size();
            SourceParseResult result;
            const bool parsed = parser.Parse(source, sourceLimits, budget, diagnostics, result);
            if (budget.StopRequested()) return PlanStatus::Cancelled;

            ImportSourceSummary summary;
            summary.Ordinal = source.Ordinal;
            summary.Kind = source.Kind;
            summary.Explicit = source.Explicit;
            summary.Name = result.Name.empty() ? ImportSourceDisplayName(source.Path) : result.Name;
            uint32_t* c = summary.Counters;
            bool fingerprinted = false;
            if (parsed) {
                fingerprinted = FingerprintSourceResult(result, budget, summary.Fingerprint);
                if (!fingerprinted && budget.StopRequested()) return PlanStatus::Cancelled;
            }
            if (parsed && fingerprinted) {
                const uint32_t count = static_cast<uint32_t>(result.Sessions.size());
                c[kSessionsImported] = count > result.SessionsDegraded ? count - result.SessionsDegraded : 0;
                c[kSessionsDegraded] = result.SessionsDegraded;
                c[kSessionsSkipped] = result.SessionsSkipped;
                const uint64_t ruleCount = result.AutoResponderRules.size() + result.HttpFilterRules.size();
                c[kRulesImported] = static_cast<uint32_t>(ruleCount);
                c[kRulesSkipped] = result.RulesSkipped;
                c[kSavedRejected] = result.SavedRequestsSkipped;
                uint64_t ownSessionBytes = 0, ownRuleBytes = 0, next = 0;
                const bool fits = SessionBytes(result.Sessions, limits.MaxSessionBytes, ownSessionBytes) &&
                                  RuleBytes(result, limits.MaxRuleBytes, ownRuleBytes) &&
                                  sessions + result.Sessions.size() <= limits.MaxSessions &&
                                  rules + ruleCount <= limits.MaxRules &&
                                  CheckedAddWithin(next, sessionBytes, ownSessionBytes, limits.MaxSessionBytes) &&
                                  CheckedAddWithin(next, ruleBytes, ownRuleBytes, limits.MaxRuleBytes);
                if (!fits) {
                    c[kSessionsImported] = c[kSessionsDegraded] = c[kRulesImported] = c[kSavedAdded] = 0;
                    if (!result.Sessions.empty()) c[kSessionsFailed] = 1;
                    if (ruleCount) c[kRulesFailed] = 1;
                    AddImportDiagnostic(diagnostics, ImportStage::Plan, ImportCategory::Limit,
                                        Kind::CandidateLimitExceeded, summary.Name, 0);
                    NoteFailureDetail(diagnostics,
                                      summary.Name + " was not imported: with the files before it, the import would "
                                                     "hold more than " + ImportLimitCount(limits.MaxSessions) +
                                          " sessions or " + ImportLimitBytes(limits.MaxSessionBytes) +
                                          " of session data, or more than " + ImportLimitCount(limits.MaxRules) +
                                          " rules or " + ImportLimitBytes(limits.MaxRuleBytes) +
                                          " of rules, the most one import takes.");
                    if (!result.SavedRequests.empty()) c[kSavedFailed] = 1;
                } else {
                    const MergeStep merged = MergeSourceSavedRequests(limits, request, result, summary, budget,
                                                                      diagnostics, plan);
                    if (merged == MergeStep::Stopped) return PlanStatus::Cancelled;
                    if (merged == MergeStep::Merged) {
                        sessions += result.Sessions.size();
                        sessionBytes += ownSessionBytes;
                        rules += ruleCount;
                        ruleBytes += ownRuleBytes;
                        plan.Sessions.reserve(plan.Sessions.size() + result.Sessions.size());
                        for (auto& s : result.Sessions) plan.Sessions.push_back(std::move(s));
                        for (auto& a : result.AutoResponderRules) plan.AutoResponderRules.push_back(std::move(a));
                        for (auto& h : result.HttpFilterRules) plan.HttpFilterRules.push_back(std::move(h));
                    }
                }
            } else if (!parsed) {
                const uint32_t kind = source.Kind;
                if (kind <= 1) c[kSessionsFailed] = 1;
                else if (kind == 6 || kind == 7) c[kSavedFailed] = 1;
                else c[kRulesFailed] = 1;
            }
            plan.Sources.push_back(std::move(summary));
            for (size_t i = diagnosticsBefore; i < diagnostics.Entries.size(); ++i)
                plan.Diagnostics.push_back({source.Ordinal, diagnostics.Entries[i]});
        }
        if (budget.Poll()) return PlanStatus::Cancelled;
        if (!ResolveRulesDestination(request, diagnostics, plan)) return PlanStatus::Failed;
        uint32_t bodyId = 0;
        for (size_t i = 0; i < plan.Sessions.size(); ++i) {
            PlannedSession& s = plan.Sessions[i];
            s.PlanOrdinal = static_cast<uint32_t>(i + 1);
            for (auto [message, id] : {std::pair{&s.Request, &s.RequestBodyId}, {&s.Response, &s.ResponseBodyId}}) {
                if (!message->HasBody) continue;
                if (bodyId == kMaxBodyId) return PlanStatus::Failed;
                *id = ++bodyId;
            }
        }
        for (const auto& s : plan.Sources)
            for (size_t i = 0; i < kSummaryCounters; ++i) plan.Totals[i] += s.Counters[i];
        if (!FingerprintPlan(plan, budget, plan.Fingerprint)) return PlanStatus::Cancelled;
        out = std::move(plan);
        return PlanStatus::Planned;
    } catch (const std::bad_alloc&) {
        out = ImportPlan{};
        AddImportDiagnostic(diagnostics, ImportStage::Plan, ImportCategory::Internal, Kind::AllocationFailed,
                            "planner", 0);
        return PlanStatus::Failed;
    }
}

}  // namespace corvane
