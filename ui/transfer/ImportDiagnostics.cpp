#include "ui/transfer/ImportDiagnostics.h"

#include <array>
#include <charconv>
#include <new>

#include "ui/model/TextUtil.h"

namespace corvane {
namespace {

constexpr std::array<const char*, 5> kStageNames = {"intake", "preflight", "parse", "plan", "apply"};
constexpr std::array<const char*, 6> kCategoryNames = {"format", "security", "limit", "io", "unsupported", "internal"};
constexpr std::array<const char*, kImportDiagnosticKindCount> kKindNames = {
    "none", "file-open-failed", "source-too-large", "invalid-archive", "entry-count-exceeded",
    "entry-name-too-long", "metadata-limit-exceeded", "unsafe-archive-entry", "duplicate-archive-entry",
    "encrypted-archive-entry", "unsupported-archive-entry", "unsupported-compression", "entry-too-large",
    "archive-too-large", "expansion-ratio-exceeded", "archive-read-failed", "crc-mismatch",
    "diagnostics-truncated", "invalid-json", "json-limit-exceeded", "invalid-xml", "xml-limit-exceeded",
    "invalid-base64", "decoded-data-too-large", "allocation-failed", "invalid-http-message",
    "http-header-limit-exceeded", "http-line-limit-exceeded", "http-field-count-exceeded",
    "http-content-length-invalid", "http-content-length-mismatch", "invalid-saz-entry",
    "unsupported-saz-entry", "orphan-saz-session", "invalid-saz-metadata", "file-read-failed",
    "invalid-har-source", "unsupported-har-version", "invalid-har-entry", "unsupported-har-encoding",
    "missing-session-scheme", "unsupported-session-protocol", "session-limit-exceeded",
    "invalid-rules-source", "unsupported-rule", "unsupported-rule-matcher", "unsupported-rule-action",
    "unsupported-rule-mode", "unsupported-rule-predicate", "rule-limit-exceeded",
    "invalid-saved-requests-source", "invalid-saved-request", "unsupported-saved-request",
    "saved-request-limit-exceeded", "explicit-file-limit-exceeded", "duplicate-source-ordinal",
    "candidate-limit-exceeded", "invalid-rules-destination", "unsupported-import-source",
};

constexpr size_t kMaxSanitisedSourceBytes = 128;

size_t DecimalDigits(uint32_t value) {
    size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Length of the text form without building it, so the cap check of every add
// costs no allocation.
uint64_t FormattedLength(const ImportDiagnostic& d) {
    return std::char_traits<char>::length(ImportDiagnosticStageName(d.Stage)) +
           std::char_traits<char>::length(ImportDiagnosticCategoryName(d.Category)) +
           std::char_traits<char>::length(ImportDiagnosticKindName(d.Kind)) + d.Source.size() +
           DecimalDigits(d.Ordinal) + 5;  // four separators and the line feed
}

const ImportDiagnostic& Marker() {
    static const ImportDiagnostic marker{static_cast<uint32_t>(ImportStage::Intake),
                                         static_cast<uint32_t>(ImportCategory::Limit),
                                         static_cast<uint32_t>(ImportDiagnosticKind::DiagnosticsTruncated), {}, 0};
    return marker;
}

bool IsKeptSourceByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

const char* ImportDiagnosticStageName(uint32_t stage) {
    return stage < kStageNames.size() ? kStageNames[stage] : "unknown";
}

const char* ImportDiagnosticCategoryName(uint32_t category) {
    return category < kCategoryNames.size() ? kCategoryNames[category] : "unknown";
}

const char* ImportDiagnosticKindName(uint32_t kind) {
    return kind < kKindNames.size() ? kKindNames[kind] : "unknown";
}

std::string FormatImportDiagnostic(const ImportDiagnostic& d) {
    std::string text;
    text.reserve(FormattedLength(d));
    text += ImportDiagnosticStageName(d.Stage);
    text += '|';
    text += ImportDiagnosticCategoryName(d.Category);
    text += '|';
    text += ImportDiagnosticKindName(d.Kind);
    text += '|';
    text += d.Source;
    text += '|';
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, d.Ordinal).ptr;
    text.append(digits, end);
    text += '\n';
    return text;
}

std::string SanitiseDiagnosticSource(std::string_view text) {
    try {
        size_t cut = text.find_last_of("/\\");
        if (cut != std::string_view::npos) text.remove_prefix(cut + 1);
        std::string result;
        for (size_t i = 0; i < text.size() && result.size() < kMaxSanitisedSourceBytes; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            result += IsKeptSourceByte(c) ? static_cast<char>(c) : '_';
        }
        if (result.empty()) return "source";
        return result;
    } catch (...) {
        return "source";
    }
}

// No HAR entry is shorter than this: the members it must have, with their
// names, take more. The counts of a text source follow from its size, so a
// file the size limit lets in is never refused for holding many small items.
constexpr uint64_t kLeastHarEntryBytes = 128;

std::string ImportLimitCount(uint64_t count) { return modeltext::WithThousands(count); }

std::string ImportLimitBytes(uint64_t bytes) {
    constexpr uint64_t KiB = 1024, MiB = KiB * 1024;
    if (bytes >= MiB && bytes % MiB == 0) return ImportLimitCount(bytes / MiB) + " MiB";
    if (bytes >= KiB && bytes % KiB == 0) return ImportLimitCount(bytes / KiB) + " KiB";
    return ImportLimitCount(bytes) + (bytes == 1 ? " byte" : " bytes");
}

void DefaultImportLimits(ImportLimits& l) {
    constexpr uint64_t MiB = 1ull << 20;
    l.MaxExplicitSources = 32;
    l.MaxTextSourceBytes = 64 * MiB;
    l.MaxArchiveBytes = 512 * MiB;
    l.MaxArchiveEntries = 50000;
    l.MaxEntryNameBytes = 512;
    l.MaxEntryMetadataBytes = 65536;
    l.MaxArchiveMetadataBytes = 16 * MiB;
    l.MaxEntryBytes = 64 * MiB;
    l.MaxArchiveExpandedBytes = 256 * MiB;
    l.MaxExpansionRatio = 200;
    l.MaxSessions = static_cast<uint32_t>(l.MaxTextSourceBytes / kLeastHarEntryBytes);
    l.MaxSessionBytes = 256 * MiB;
    l.MaxHttpHeadBytes = 1 * MiB;
    l.MaxHttpLineBytes = 64 * 1024;
    l.MaxHttpHeaderFields = 2000;
    l.MaxRules = 10000;
    l.MaxRuleBytes = 32 * MiB;
    l.MaxRuleMatchBytes = 65536;
    l.MaxRuleActionBytes = 65536;
    l.MaxRuleResponseBytes = 4 * MiB;
    l.MaxSavedRequests = 10000;
    l.MaxSavedRequestNameChars = 128;
    l.MaxSavedRequestUrlBytes = 16384;
    l.MaxSavedRequestHeaderBytes = 1 * MiB;
    l.MaxSavedRequestTotalBytes = 32 * MiB;
    l.MaxDiagnostics = 20000;
    l.MaxDiagnosticBytes = 4 * MiB;
    l.MaxXmlDepth = 64;
    l.MaxXmlElements = 100000;
    l.MaxXmlAttributes = 256;
    l.MaxXmlNameBytes = 4096;
    l.MaxXmlTextBytes = 4 * MiB;
    l.MaxXmlNamespaceSteps = 16 * MiB;
    l.MaxJsonDepth = 64;
    // Every value but the last takes two bytes at least ("0,"), and so does
    // every element of an array or member of an object.
    l.MaxJsonValues = static_cast<uint32_t>(l.MaxTextSourceBytes / 2 + 1);
    l.MaxJsonMembers = static_cast<uint32_t>(l.MaxTextSourceBytes / 2 + 1);
    l.MaxJsonKeyBytes = 4096;
    l.MaxJsonStringBytes = 16 * MiB;
    l.MaxJsonNumberChars = 128;
    l.MaxSavedRequestContentBytes = 4096;
}

bool ImporterContext::TakeAllocation() {
    if (AllocationCountdown < 0) return true;
    if (AllocationCountdown == 0) return false;
    --AllocationCountdown;
    return true;
}

void ImporterContext::GuardAllocation() {
    if (!TakeAllocation()) throw std::bad_alloc();
}

void AddImportDiagnostic(ImportDiagnosticList& list, ImportStage stage, ImportCategory category,
                         ImportDiagnosticKind kind, std::string_view source, uint32_t ordinal) noexcept {
    if (list.Truncated) return;
    try {
        ImportDiagnostic entry{static_cast<uint32_t>(stage), static_cast<uint32_t>(category),
                               static_cast<uint32_t>(kind), SanitiseDiagnosticSource(source), ordinal};
        const uint64_t length = FormattedLength(entry);
        const uint64_t markerLength = FormattedLength(Marker());
        uint64_t needed = 0;
        if (list.Entries.size() + 1 < list.MaxEntries &&
            CheckedAddWithin(needed, length, markerLength, UINT64_MAX) &&
            CheckedAddWithin(needed, list.BytesUsed, needed, list.ByteBudget)) {
            list.Entries.push_back(std::move(entry));
            list.BytesUsed += length;
            return;
        }
    } catch (...) {
    }
    TruncateImportDiagnostics(list);
}

void NoteFailureDetail(ImportDiagnosticList& list, std::string_view text) noexcept {
    if (!list.FailureDetail.empty()) return;
    try {
        list.FailureDetail.assign(text.substr(0, 512));
    } catch (...) {
        list.FailureDetail.clear();  // the plain failure is still reported
    }
}

void TruncateImportDiagnostics(ImportDiagnosticList& list) noexcept {
    if (list.Truncated) return;
    list.Truncated = true;
    if (list.MaxEntries == 0) return;
    try {
        const uint64_t markerLength = FormattedLength(Marker());
        auto fits = [&] {
            uint64_t sum = 0;
            return list.Entries.size() < list.MaxEntries &&
                   CheckedAddWithin(sum, list.BytesUsed, markerLength, list.ByteBudget);
        };
        while (!list.Entries.empty() && !fits()) {
            list.BytesUsed -= FormattedLength(list.Entries.back());
            list.Entries.pop_back();
        }
        if (markerLength <= list.ByteBudget && list.Entries.size() < list.MaxEntries) {
            list.Entries.push_back(Marker());
            list.BytesUsed += markerLength;
        }
    } catch (...) {
    }
}

}  // namespace corvane
