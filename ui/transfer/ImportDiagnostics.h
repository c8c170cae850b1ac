#pragma once
// The vocabulary every import stage reports its problems in, the limits every
// import reader checks, and the checked size arithmetic they all share. Stages
// never throw across their boundary: a problem is one ImportDiagnostic, a failed
// allocation the kind allocation-failed in the category internal.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class ImportStage : uint32_t { Intake = 0, Preflight = 1, Parse = 2, Plan = 3, Apply = 4 };

enum class ImportCategory : uint32_t { Format = 0, Security = 1, Limit = 2, Io = 3, Unsupported = 4, Internal = 5 };

// The values are part of the diagnostic log's text form; never renumber.
enum class ImportDiagnosticKind : uint32_t {
    None = 0,
    FileOpenFailed = 1,
    SourceTooLarge = 2,
    InvalidArchive = 3,
    EntryCountExceeded = 4,
    EntryNameTooLong = 5,
    MetadataLimitExceeded = 6,
    UnsafeArchiveEntry = 7,
    DuplicateArchiveEntry = 8,
    EncryptedArchiveEntry = 9,
    UnsupportedArchiveEntry = 10,
    UnsupportedCompression = 11,
    EntryTooLarge = 12,
    ArchiveTooLarge = 13,
    ExpansionRatioExceeded = 14,
    ArchiveReadFailed = 15,
    CrcMismatch = 16,
    DiagnosticsTruncated = 17,
    InvalidJson = 18,
    JsonLimitExceeded = 19,
    InvalidXml = 20,
    XmlLimitExceeded = 21,
    InvalidBase64 = 22,
    DecodedDataTooLarge = 23,
    AllocationFailed = 24,
    InvalidHttpMessage = 25,
    HttpHeaderLimitExceeded = 26,
    HttpLineLimitExceeded = 27,
    HttpFieldCountExceeded = 28,
    HttpContentLengthInvalid = 29,
    HttpContentLengthMismatch = 30,
    InvalidSazEntry = 31,
    UnsupportedSazEntry = 32,
    OrphanSazSession = 33,
    InvalidSazMetadata = 34,
    FileReadFailed = 35,
    InvalidHarSource = 36,
    UnsupportedHarVersion = 37,
    InvalidHarEntry = 38,
    UnsupportedHarEncoding = 39,
    MissingSessionScheme = 40,
    UnsupportedSessionProtocol = 41,
    SessionLimitExceeded = 42,
    InvalidRulesSource = 43,
    UnsupportedRule = 44,
    UnsupportedRuleMatcher = 45,
    UnsupportedRuleAction = 46,
    UnsupportedRuleMode = 47,
    UnsupportedRulePredicate = 48,
    RuleLimitExceeded = 49,
    InvalidSavedRequestsSource = 50,
    InvalidSavedRequest = 51,
    UnsupportedSavedRequest = 52,
    SavedRequestLimitExceeded = 53,
    ExplicitFileLimitExceeded = 54,
    DuplicateSourceOrdinal = 55,
    CandidateLimitExceeded = 56,
    InvalidRulesDestination = 57,
    UnsupportedImportSource = 58,
};
inline constexpr uint32_t kImportDiagnosticKindCount = 59;

struct ImportDiagnostic {
    uint32_t Stage = 0;
    uint32_t Category = 0;
    uint32_t Kind = 0;
    std::string Source;  // already sanitised
    uint32_t Ordinal = 0;  // 1-based item inside the source; 0: the whole source

    bool operator==(const ImportDiagnostic&) const = default;
};

const char* ImportDiagnosticStageName(uint32_t stage);
const char* ImportDiagnosticCategoryName(uint32_t category);
const char* ImportDiagnosticKindName(uint32_t kind);

// "stage|category|kind|source|ordinal\n"
std::string FormatImportDiagnostic(const ImportDiagnostic& diagnostic);

// The last path component, cut to 128 bytes, with everything but ASCII
// letters, digits, space, "-", "." and "_" replaced by "_"; "source" when
// nothing is left. Keeps paths, user names and control bytes out of the log.
std::string SanitiseDiagnosticSource(std::string_view text);

struct ImportLimits {
    uint32_t MaxExplicitSources = 0;
    uint64_t MaxTextSourceBytes = 0;
    uint64_t MaxArchiveBytes = 0;
    uint32_t MaxArchiveEntries = 0;
    uint32_t MaxEntryNameBytes = 0;
    uint32_t MaxEntryMetadataBytes = 0;
    uint64_t MaxArchiveMetadataBytes = 0;
    uint64_t MaxEntryBytes = 0;
    uint64_t MaxArchiveExpandedBytes = 0;
    uint32_t MaxExpansionRatio = 0;
    uint32_t MaxSessions = 0;
    uint64_t MaxSessionBytes = 0;
    uint32_t MaxHttpHeadBytes = 0;
    uint32_t MaxHttpLineBytes = 0;
    uint32_t MaxHttpHeaderFields = 0;
    uint32_t MaxRules = 0;
    uint32_t MaxRuleBytes = 0;
    uint32_t MaxRuleMatchBytes = 0;
    uint32_t MaxRuleActionBytes = 0;
    uint32_t MaxRuleResponseBytes = 0;
    uint32_t MaxSavedRequests = 0;
    uint32_t MaxSavedRequestNameChars = 0;
    uint32_t MaxSavedRequestUrlBytes = 0;
    uint32_t MaxSavedRequestHeaderBytes = 0;
    uint32_t MaxSavedRequestTotalBytes = 0;
    uint32_t MaxDiagnostics = 0;
    uint32_t MaxDiagnosticBytes = 0;
    uint32_t MaxXmlDepth = 0;
    uint32_t MaxXmlElements = 0;
    uint32_t MaxXmlAttributes = 0;
    uint32_t MaxXmlNameBytes = 0;
    uint32_t MaxXmlTextBytes = 0;
    uint64_t MaxXmlNamespaceSteps = 0;
    uint32_t MaxJsonDepth = 0;
    uint32_t MaxJsonValues = 0;
    uint32_t MaxJsonMembers = 0;
    uint32_t MaxJsonKeyBytes = 0;
    uint32_t MaxJsonStringBytes = 0;
    uint32_t MaxJsonNumberChars = 0;
    uint32_t MaxSavedRequestContentBytes = 0;
};

void DefaultImportLimits(ImportLimits& limits);

// A limit's figure as the user reads it: a count with thousands separators
// ("524,288"), a size in whole KiB or MiB where it is one ("64 MiB"), else in
// bytes ("4,096 bytes").
std::string ImportLimitCount(uint64_t count);
std::string ImportLimitBytes(uint64_t bytes);
inline ImportLimits DefaultImportLimits() {
    ImportLimits limits;
    DefaultImportLimits(limits);
    return limits;
}

// What every reader receives. The countdown lets a test fail the i-th guarded
// allocation of a reader and prove the failure comes back as a value without
// a leak; the program always runs with it off (negative).
struct ImporterContext {
    ImportLimits Limits;
    int32_t AllocationCountdown = -1;
    // Threads an archive reader may use; 0: one per processor (see
    // ImportWorkerCount). Tests set it to compare one thread with several.
    uint32_t Workers = 0;

    // One guarded allocation point: false when this allocation is to fail.
    [[nodiscard]] bool TakeAllocation();
    // The same for code that reports failed allocations as std::bad_alloc.
    void GuardAllocation();
};

// The bounded per-import sink. At most MaxEntries entries (the marker
// included) and ByteBudget bytes of text form; the first overflow closes the
// list with a diagnostics-truncated marker and every later add is ignored.
class ImportDiagnosticList {
public:
    ImportDiagnosticList() = default;
    ImportDiagnosticList(uint32_t maxEntries, uint64_t byteBudget) : MaxEntries(maxEntries), ByteBudget(byteBudget) {}
    explicit ImportDiagnosticList(const ImportLimits& limits)
        : MaxEntries(limits.MaxDiagnostics), ByteBudget(limits.MaxDiagnosticBytes) {}

    uint32_t MaxEntries = 20000;
    uint64_t ByteBudget = 4ull << 20;
    uint64_t BytesUsed = 0;
    bool Truncated = false;
    std::vector<ImportDiagnostic> Entries;
    // Why a whole source could not be read, in words for the user (the
    // file's display name and where in it), when the reader knows; the
    // first one noted. Not part of the log's text form.
    std::string FailureDetail;
};

void AddImportDiagnostic(ImportDiagnosticList& list, ImportStage stage, ImportCategory category,
                         ImportDiagnosticKind kind, std::string_view source, uint32_t ordinal) noexcept;
void TruncateImportDiagnostics(ImportDiagnosticList& list) noexcept;
// Keeps `text` (cut to 512 bytes) as the list's failure detail unless one
// was noted before.
void NoteFailureDetail(ImportDiagnosticList& list, std::string_view text) noexcept;

// sum = a + b when b <= limit and a <= limit - b; otherwise false and sum is
// left alone. A limit of all ones is a plain overflow check.
[[nodiscard]] inline bool CheckedAddWithin(uint64_t& sum, uint64_t a, uint64_t b, uint64_t limit) {
    if (b > limit || a > limit - b) return false;
    sum = a + b;
    return true;
}

}  // namespace corvane
